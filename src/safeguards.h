// What the process does about the world around it: closed standard
// descriptors, dead pipes, signals asking it to stop and a display that goes
// away under it.
#pragma once

#include <csignal>

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that asked the program
// to stop, or 0. Set by the signal handler only; the loops end on it.
extern volatile std::sig_atomic_t stop_signal;

// First thing in main: the stop signals are held back, descriptors 0-2
// that are closed are opened on /dev/null, SIGPIPE is ignored and the stop
// signals are caught.
void guard_process_start();

// Right after allegro_init, which installs signal handlers of its own: ours
// replace them, and a stop signal held back till then sets stop_signal.
void guard_library_start();
