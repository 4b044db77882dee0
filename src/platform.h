// What the intro needs from the platform it runs on, and nothing else:
// starting the library, the program's own file and the memory its pack
// unpacks into, showing a failure, the stop signals and the bounded
// shut-down, and the safeguards of every pass. One implementation each:
// src/platform/linux_*.cpp, src/platform/windows.cpp and, for the page,
// web/page_platform.cpp.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT; on Windows Ctrl+C or the
// console's closing as one of them) that asked the program to stop, or 0.
// Set by the platform's handler only; the loops end on it.
extern volatile std::sig_atomic_t stop_signal;

// Start-up, in the order main calls them.

// First thing in main: the stop signals are held back, descriptors 0-2
// that are closed are opened on /dev/null, SIGPIPE is ignored, the stop
// signals are caught (those ignored at launch stay ignored), a lost display
// is reported in one line, and the watch on the start-up and shut-down is
// started: until guard_library_start, a stop signal held back ends the
// program at once, and a start-up that takes over 10 s (a display that does
// not answer) ends it with one line. On Windows: Ctrl+C and the console's
// closing are caught, and a program started from a console writes to it.
void guard_process_start();

// The Linux release's bundled sound driver modules, found beside the real
// executable: named to the library before it starts, registered by hand
// when the library would not take them (run as root).
void use_bundled_modules();
void register_bundled_sound_driver();

// Silences ALSA's own error lines and keeps the sound driver's repeated
// complaints about a failing device down to one line of ours.
void quiet_library_output();

// Before the library starts, which makes the window: the intro's own icon
// for it.
void give_window_icon();

// Starts the library: empty once it runs, else why it cannot.
std::string start_allegro();

// Right after the library's start, which installs signal handlers of its
// own: ours replace them, and a stop signal held back till then sets
// stop_signal.
void guard_library_start();

// After the library's start: the window's own class ("vornholt-intro",
// "VornholtIntro"), its machine and process, so that window lists name it
// and a desktop can end it.
void name_window();

// Configuration text that gives each setting that would crash or freeze
// the library's sound or keyboard code that setting's default; empty when
// none needs it.
std::string setting_repairs();

// Which of the process's limits a call that failed with this errno ran
// into, with the limit's value; empty when none.
std::string limit_reached(int error);

// The program's own file, by the name the pack is read from it by.
std::string own_program_file();

// Tells the user, once, that the music will not be heard.
void report_silence(const char *why);

// Failures and boxes.

// A message box on the display, captioned, until it is dismissed or a stop
// signal comes; none once memory has run out.
void show_message_box(const char *caption, const std::string &text);

// Where the user sees no stderr (Windows), the failure the line on stderr
// has told is shown in a box at once, before the program tries anything
// else; true then. False elsewhere: the box is the library's to show, once
// it runs and memory is left.
bool failure_shown_at_once(const std::string &what);

// The unpacked pack.

// A file the library's loader can open by name for the unpacked pack:
// open for writing, or -1. The loader reads it by unpacked_pack_path(fd);
// after loading, the file is closed and unpacked_pack_loaded called.
int open_unpacked_pack();
std::string unpacked_pack_path(int fd);
void unpacked_pack_loaded();

// Whether this many bytes of memory can be had at the moment (tried for,
// then given back).
bool memory_can_be_had(size_t bytes);

// The main loop and the shut-down.

// Once the library's input thread runs: keeps a beat of it, so that
// handle_input_if_stalled knows when sound work holds it up.
void watch_input_thread();

// Called on every pass of the main loop: while the library's input thread
// is held up (a sound device that blocks), the keyboard and mouse are read
// on this thread instead, so the quit key still works.
void handle_input_if_stalled();

// The shut-down after the quit key: if it has not finished within the
// bound, the program says so and ends with status 0 all the same. A stop
// signal starts the same watch by itself.
void bound_shut_down();
