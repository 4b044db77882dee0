// What the process does on Linux about the world around it: closed standard
// descriptors, dead pipes, stop signals, a lost display and library threads
// that hang. None of them may crash the intro, leave it running or end it
// without a word.
#include "linux.h"
#include "platform.h"

#include <X11/Xlib.h>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xalleg.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

// An orderly shut-down that takes longer than this is not waited for.
static const int shut_down_bound_ms = 2000;
// The start-up, up to the library's handlers, in which the display must
// answer: the probe's own wait and then the library's connection.
static const int start_up_bound_ms = 10000;
// The input thread runs every 10 ms; a beat older than this means it is held.
static const long stalled_after_ms = 300;

static int launch_stderr = STDERR_FILENO;
static int watch_pipe[2] = {-1, -1};
static sigset_t launch_ignored;
static std::atomic<long> input_beat_ms{0};
static std::atomic<bool> starting{false};
static long start_up_deadline_ms = 0;
static char silent_display_line[512] = "intro: cannot start: the X display does not answer\n";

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

void say_now(const char *line) {
    [[maybe_unused]] const ssize_t written = write(launch_stderr, line, std::strlen(line));
}

// Wakes the watch on the shut-down; safe in a signal handler.
static void start_watch() {
    if (watch_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = write(watch_pipe[1], "!", 1);
    }
}

static void note_stop_signal(int sig) {
    stop_signal = sig;
    start_watch();
}

bool ignored_at_launch(int sig) { return sigismember(&launch_ignored, sig) == 1; }

static void note_launch_ignores() {
    sigemptyset(&launch_ignored);
    for (int sig : stop_signals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            sigaddset(&launch_ignored, sig);
    }
}

// The library's own handlers shut it down under the running loop, or abort
// when they run while it connects to the display; ours only ask the loops
// to stop, so the ordinary shut-down runs. A signal ignored at launch
// (nohup, trap '') is meant to be, and stays ignored.
static void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : stop_signals)
        sigaction(sig, ignored_at_launch(sig) ? &ignore : &action, nullptr);
}

static void hold_stop_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
    pthread_sigmask(how, &set, nullptr);
}

// Async-signal-safe: the size of the address space from /proc against its
// limit. Within this margin a thread's stack or a library's buffer no
// longer fits.
bool memory_nearly_used_up() {
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    unsigned long pages = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++)
        pages = pages * 10 + static_cast<unsigned long>(*p - '0');
    const unsigned long margin = 12ul << 20;
    return pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + margin > limit.rlim_cur;
}

// Xlib's default calls exit() from whichever thread noticed, the library's
// input thread most often, which tears the library down under the main loop;
// and it writes to descriptor 2, which may be a pipe of ours at the moment.
static int display_lost(Display *) {
    say_now(memory_nearly_used_up() ? "intro: not enough memory (the connection to the display broke for want of it)\n"
                                    : "intro: the connection to the display was lost\n");
    _exit(1);
}

// Xlib and the C++ runtime abort when an allocation they cannot do without
// fails. Any other abort is a fault and keeps its signal.
static void aborted(int sig) {
    if (memory_nearly_used_up()) {
        say_now("intro: not enough memory\n");
        _exit(1);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static long now_ms() {
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The stop signals are held back while the library starts, and its
// connection to a display that takes it and never answers waits for ever:
// a stop signal that waits meanwhile ends the program, and so does the
// start-up's bound.
static void watch_start_up() {
    sigset_t pending;
    if (sigpending(&pending) == 0)
        for (int sig : stop_signals)
            if (sigismember(&pending, sig) && starting.load())
                _exit(128 + sig);
    if (now_ms() > start_up_deadline_ms && starting.load()) {
        say_now(silent_display_line);
        _exit(1);
    }
}

// Watches the start-up till the library's handlers are in, then sleeps
// till woken and gives the shut-down its bound; the program has ended by
// then unless something in it hangs.
static void *watch_process(void *) {
    for (;;) {
        const bool in_start_up = starting.load();
        pollfd woken = {watch_pipe[0], POLLIN, 0};
        if (poll(&woken, 1, in_start_up ? 20 : -1) > 0)
            break;
        if (in_start_up)
            watch_start_up();
    }
    const long end = now_ms() + shut_down_bound_ms;
    for (long left; (left = end - now_ms()) > 0;)
        poll(nullptr, 0, static_cast<int>(left));
    say_now("intro: the shut-down did not finish within 2 s; ending without it\n");
    _exit(stop_signal ? 128 + stop_signal : 0);
}

// The watch on the start-up and the shut-down runs on a thread of its own
// with every signal held back, so that signals still come to the main
// thread.
static void start_process_watch() {
    if (pipe2(watch_pipe, O_CLOEXEC) != 0)
        return;
    fcntl(watch_pipe[1], F_SETFL, O_NONBLOCK);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    // A small stack: the default's 8 MB of address space would move the
    // least memory the intro runs in.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 64 * 1024);
    pthread_attr_setdetachstate(&small, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &small, watch_process, nullptr) != 0)
        starting.store(false);
    pthread_attr_destroy(&small);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void guard_process_start() {
    // Held back until the library's start is over and its handlers are
    // ours again; the threads it starts meanwhile keep them held back, so
    // they come to the main thread.
    hold_stop_signals(SIG_BLOCK);
    open_closed_stdio();
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0)
        launch_stderr = saved;
    signal(SIGPIPE, SIG_IGN);
    note_launch_ignores();
    if (const char *display = std::getenv("DISPLAY"))
        snprintf(silent_display_line, sizeof silent_display_line,
                 "intro: cannot start: the X display %s does not answer\n", display);
    start_up_deadline_ms = now_ms() + start_up_bound_ms;
    starting.store(true);
    // Caught before allegro_init as well: allegro_exit puts back what it
    // found, so a signal during the last of the shut-down is still ours.
    catch_stop_signals();
    // In place before any connection to the display, the probe's included.
    XSetIOErrorHandler(display_lost);
    start_process_watch();
}

void guard_library_start() {
    starting.store(false);
    catch_stop_signals();
    signal(SIGABRT, aborted);
    XSetIOErrorHandler(display_lost);
    // One that came meanwhile is handled here and now.
    hold_stop_signals(SIG_UNBLOCK);
}

void bound_shut_down() { start_watch(); }

static void input_beat(int) { input_beat_ms.store(now_ms()); }

void watch_input_thread() {
    input_beat(0);
    _unix_bg_man->register_func(input_beat);
}

void handle_input_if_stalled() {
    const long beat = input_beat_ms.load();
    if (beat != 0 && now_ms() - beat > stalled_after_ms)
        _xwin_handle_input();
}
