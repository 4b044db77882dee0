// What the intro does about the libraries beneath it at start-up: their
// noise on stderr, the reasons they give for failing, and settings of
// theirs that would bring the program down.
#pragma once

#include <string>

// Silences ALSA's own error lines and keeps the sound driver's repeated
// complaints about a failing device down to one line of ours.
void quiet_library_output();

// Empty when the X display can be reached; otherwise why not, as the server
// or the system tells it. *busy when the server did not answer, so that
// another try may get through.
std::string display_trouble(bool *busy);

// Why allegro_init failed on a display that can be reached, given the errno
// it left.
std::string why_library_failed(int error);

// Which of the process's limits a call that failed with this errno ran
// into, with the limit's value; empty when none.
std::string limit_reached(int error);

// Configuration text that gives each setting that would crash or freeze
// the library's sound or keyboard code that setting's default; empty when
// none needs it.
std::string setting_repairs();

// Tells the user, once, that the music will not be heard.
void report_silence(const char *why);

// The file system's path of the running program, of any length; empty when
// the system does not tell.
std::string executable_path();

// Before allegro_init, which makes the window: the intro's own icon for it.
void give_window_icon();

// After allegro_init: the window's own class ("vornholt-intro",
// "VornholtIntro"), its machine and process, so that window lists name it
// and a desktop can end it.
void name_window();

// A message box on the display, captioned, until it is dismissed or a stop
// signal comes; none once memory has run out.
void show_message_box(const char *caption, const std::string &text);
