// Closed standard descriptors, dead pipes, stop signals and a lost display:
// none of them may crash the intro or leave it running.
#include "safeguards.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

volatile std::sig_atomic_t stop_signal = 0;

// A closed descriptor below 3 would be handed to the next file opened, the
// X connection among them, and the library's diagnostics on stderr would
// then go into the X stream.
static void open_closed_stdio() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0)
            close(opened);
    }
}

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void note_stop_signal(int sig) { stop_signal = sig; }

// The library's own handlers shut it down under the running loop, or abort
// when they run while it connects to the display; ours only ask the loops
// to stop, so the ordinary shut-down runs.
static void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : stop_signals)
        sigaction(sig, &action, nullptr);
}

static void hold_stop_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
    pthread_sigmask(how, &set, nullptr);
}

// Xlib's default calls exit() from whichever thread noticed, the library's
// input thread most often, which tears the library down under the main loop.
static int display_lost(Display *) {
    static const char line[] = "intro: the connection to the display was lost\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

void guard_process_start() {
    // Held back until the library's start is over and its handlers are
    // ours again; the threads it starts meanwhile keep them held back, so
    // they come to the main thread.
    hold_stop_signals(SIG_BLOCK);
    open_closed_stdio();
    signal(SIGPIPE, SIG_IGN);
    // Caught before allegro_init as well: allegro_exit puts back what it
    // found, so a signal during the last of the shut-down is still ours.
    catch_stop_signals();
}

void guard_library_start() {
    catch_stop_signals();
    XSetIOErrorHandler(display_lost);
    // One that came meanwhile is handled here and now.
    hold_stop_signals(SIG_UNBLOCK);
}
