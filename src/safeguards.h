// What the process does about the world around it: closed standard
// descriptors, dead pipes, signals asking it to stop, a display that goes
// away under it and library threads that stop answering.
#pragma once

#include <csignal>

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that asked the program
// to stop, or 0. Set by the signal handler only; the loops end on it.
extern volatile std::sig_atomic_t stop_signal;

// First thing in main: the stop signals are held back, descriptors 0-2
// that are closed are opened on /dev/null, SIGPIPE is ignored, the stop
// signals are caught (those ignored at launch stay ignored), a lost display
// is reported in one line, and the watch on the start-up and shut-down is
// started: until guard_library_start, a stop signal held back ends the
// program at once, and a start-up that takes over 10 s (a display that does
// not answer) ends it with one line.
void guard_process_start();

// Right after allegro_init, which installs signal handlers of its own: ours
// replace them, and a stop signal held back till then sets stop_signal.
void guard_library_start();

// Whether sig was ignored when the program was launched (nohup, trap '').
bool ignored_at_launch(int sig);

// The shut-down after the quit key: if it has not finished within the
// bound, the program says so and ends with status 0 all the same. A stop
// signal starts the same watch by itself.
void bound_shut_down();

// A line on the standard error the program was started with, written at
// once and whatever the stream stderr is at the moment.
void say_now(const char *line);

// Whether the address space is nearly all used under its limit: the
// failure at hand is then for want of memory.
bool memory_nearly_used_up();

// Once the library's input thread runs: keeps a beat of it, so that
// handle_input_if_stalled knows when sound work holds it up.
void watch_input_thread();

// Called on every pass of the main loop: while the library's input thread
// is held up (a sound device that blocks), the keyboard and mouse are read
// on this thread instead, so the quit key still works.
void handle_input_if_stalled();
