// What the Linux side's files share among themselves, beyond the
// program's interface in platform.h.
#pragma once

#include <string>

// Empty when the X display can be reached; otherwise why not, as the server
// or the system tells it. *busy when the server did not answer, so that
// another try may get through.
std::string display_trouble(bool *busy);

// Why allegro_init failed on a display that can be reached, given the errno
// it left.
std::string why_library_failed(int error);

// The file system's path of the running program, of any length; empty when
// the system does not tell.
std::string executable_path();

// Whether sig was ignored when the program was launched (nohup, trap '').
bool ignored_at_launch(int sig);

// A line on the standard error the program was started with, written at
// once and whatever the stream stderr is at the moment.
void say_now(const char *line);

// Whether the address space is nearly all used under its limit: the
// failure at hand is then for want of memory.
bool memory_nearly_used_up();
