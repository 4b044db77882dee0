// The Linux start-up: the library started on an X display that has been
// tried first, the sound driver modules a release carries, and what the
// intro does about the libraries beneath it: their noise on stderr, the
// reasons they give for failing, and settings of theirs that would bring
// the program down; the window's name and icon, message boxes.
#include "linux.h"
#include "platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <allegro.h>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xalleg.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "icon.xpm"

// The library's X window takes its icon from here (the library's own unless
// set); its headers leave it to the programs its icon tool writes.
extern "C" char **allegro_icon;

static ssize_t write_all(const char *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(STDERR_FILENO, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return done ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

static std::atomic<bool> silence_reported{false};

// Also called from inside the stderr filter, so it writes to the
// descriptor rather than to the stream.
void report_silence(const char *why) {
    if (silence_reported.exchange(true))
        return;
    const std::string line = std::string("intro: ") + why + "; the intro runs silently\n";
    write_all(line.data(), line.size());
}

static void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

// The library's ALSA driver prints one of these on every failed write to
// the sound device: many lines a second for as long as the device fails.
static bool is_sound_driver_complaint(const std::string &line) {
    static const char *const starts[] = {"Write error: ", "Can't recovery from underrun", "Wait for poll failed"};
    for (const char *s : starts)
        if (line.compare(0, std::strlen(s), s) == 0)
            return true;
    return false;
}

// The stream is line buffered, so complaints arrive as whole lines.
static ssize_t filter_stderr(void *, const char *buf, size_t size) {
    size_t start = 0;
    while (start < size) {
        const char *nl = static_cast<const char *>(std::memchr(buf + start, '\n', size - start));
        const size_t end = nl ? static_cast<size_t>(nl - buf) + 1 : size;
        const std::string line(buf + start, end - start);
        if (is_sound_driver_complaint(line)) {
            const std::string why = "the sound device failed (" + line.substr(0, line.find('\n')) + ")";
            report_silence(why.c_str());
        } else if (write_all(line.data(), line.size()) < 0) {
            return start ? static_cast<ssize_t>(start) : -1;
        }
        start = end;
    }
    return static_cast<ssize_t>(size);
}

void quiet_library_output() {
    snd_lib_error_set_handler(ignore_alsa_error);
    static char buffer[4096];
    const cookie_io_functions_t io = {nullptr, filter_stderr, nullptr, nullptr};
    FILE *filtered = fopencookie(nullptr, "w", io);
    if (!filtered)
        return;
    setvbuf(filtered, buffer, _IOLBF, sizeof buffer);
    // glibc lets a program replace its stderr; the library's code writes
    // through this variable too. No other thread runs yet.
    std::fflush(stderr);
    stderr = filtered;
}

static std::string trimmed(std::string s) {
    while (!s.empty() && std::strchr(" \r\n.", s.back()))
        s.pop_back();
    return s;
}

// How long a display that takes the connection may take to answer it.
static const int answer_wait_ms = 5000;

// The probe's connection, made on a thread of its own: a server that takes
// the connection and never answers holds XOpenDisplay for ever.
struct display_probe {
    const char *name = nullptr;
    std::atomic<bool> done{false};
    Display *display = nullptr;
    int error = 0;
};

static void *probe_display(void *arg) {
    auto *probe = static_cast<display_probe *>(arg);
    errno = 0;
    probe->display = XOpenDisplay(probe->name);
    probe->error = errno;
    probe->done.store(true);
    return nullptr;
}

// The probe's answer, waited for while the stop signals, still held back,
// are watched: one of them ends the program at once, as nothing is started
// yet. Null, with *silent, when the server does not answer in time; the
// probe is then left hanging.
static Display *open_display_in_time(const char *name, int *error, bool *silent) {
    auto *probe = new display_probe;
    probe->name = name;
    // A stack of its own, given back after: glibc keeps the stacks it makes
    // for later threads, and the least memory the intro runs in would have
    // to hold it.
    const size_t stack_size = 512 * 1024;
    void *stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    const bool started = stack != MAP_FAILED && pthread_attr_setstack(&attr, stack, stack_size) == 0 &&
                         pthread_create(&thread, &attr, probe_display, probe) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        probe_display(probe);
    } else {
        sigset_t stops;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            if (!ignored_at_launch(sig))
                sigaddset(&stops, sig);
        const timespec step = {0, 20 * 1000 * 1000};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_wait_ms);
        while (!probe->done.load()) {
            if (std::chrono::steady_clock::now() >= end) {
                *silent = true;
                return nullptr;
            }
            const int sig = sigtimedwait(&stops, nullptr, &step);
            if (sig > 0)
                _exit(128 + sig);
        }
        pthread_join(thread, nullptr);
    }
    if (stack != MAP_FAILED)
        munmap(stack, stack_size);
    *error = probe->error;
    Display *d = probe->display;
    delete probe;
    return d;
}

// Opens the display the way the library does. A server that turns the
// connection away gives its reason, which Xlib writes straight to the
// descriptor of stderr; it is caught through a pipe instead.
static Display *open_display(const char *name, std::string *refusal, int *error, bool *silent) {
    int p[2] = {-1, -1};
    const int saved = pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0 ? dup(STDERR_FILENO) : -1;
    if (saved < 0) {
        if (p[0] >= 0) {
            close(p[0]);
            close(p[1]);
        }
        return open_display_in_time(name, error, silent);
    }
    std::fflush(stderr);
    dup2(p[1], STDERR_FILENO);
    Display *d = open_display_in_time(name, error, silent);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(p[1]);
    char text[512];
    ssize_t n;
    while ((n = read(p[0], text, sizeof text)) > 0)
        refusal->append(text, static_cast<size_t>(n));
    close(p[0]);
    *refusal = trimmed(*refusal);
    return d;
}

// A display name, host:number.screen, without its screen number.
static std::string without_screen(const std::string &name) {
    const size_t colon = name.rfind(':');
    const size_t dot = colon == std::string::npos ? colon : name.find('.', colon);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

static std::string missing_screen(const std::string &display, int screen, int screens) {
    const std::string has =
        screens == 1 ? "its only screen is 0" : "its screens are 0 to " + std::to_string(screens - 1);
    return display + " has no screen " + std::to_string(screen) + " (" + has + ")";
}

// The number of tasks, threads included, of the real user the program runs
// as: what the kernel holds against the limit on processes.
static unsigned long tasks_of_user() {
    const uid_t user = getuid();
    unsigned long tasks = 0;
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    while (const dirent *e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        FILE *f = std::fopen((std::string("/proc/") + e->d_name + "/status").c_str(), "r");
        if (!f)
            continue;
        char line[256];
        long real_uid = -1, threads = 0;
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "Uid: %ld", &real_uid);
            std::sscanf(line, "Threads: %ld", &threads);
        }
        std::fclose(f);
        if (real_uid == static_cast<long>(user))
            tasks += static_cast<unsigned long>(threads);
    }
    closedir(proc);
    return tasks;
}

std::string limit_reached(int error) {
    rlimit limit = {};
    if (error == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return "too many open files: the limit on them, ulimit -n, is " + std::to_string(limit.rlim_cur);
    if (error == ENFILE)
        return "too many open files on the system";
    // A thread or process that cannot be made gives EAGAIN for want of
    // memory as well; the count of the user's tasks tells them apart.
    if (error == EAGAIN && getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        tasks_of_user() >= limit.rlim_cur)
        return "too many processes: the limit on them, ulimit -u, is " + std::to_string(limit.rlim_cur);
    return "";
}

std::string display_trouble(bool *busy) {
    *busy = false;
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "no display (DISPLAY is not set: run it on an X desktop)";
    const std::string display = std::string("the X display ") + name;
    std::string refusal;
    int error = 0;
    bool silent = false;
    if (Display *d = open_display(nullptr, &refusal, &error, &silent)) {
        // Xlib takes a negative screen number and hands it on; the
        // library's window on it is refused with Xlib's own report.
        const int screen = DefaultScreen(d), screens = ScreenCount(d);
        XCloseDisplay(d);
        return screen < 0 || screen >= screens ? missing_screen(display, screen, screens) : "";
    }
    if (silent)
        return display + " does not answer";
    if (!refusal.empty())
        return display + " refused the connection: " + refusal;
    // Xlib turns a screen the server does not have away as it would a
    // server that is not there: the server without the screen number says.
    const std::string name_only = without_screen(name);
    if (name_only != name) {
        std::string ignored;
        if (Display *d = open_display(name_only.c_str(), &ignored, &error, &silent)) {
            const int screens = ScreenCount(d);
            XCloseDisplay(d);
            return missing_screen(display, std::atoi(name + name_only.size() + 1), screens);
        }
    }
    const std::string limit = limit_reached(error);
    if (!limit.empty())
        return limit;
    if (error == ENOMEM)
        return "not enough memory to connect to " + display;
    // A busy server turns new connections away for a moment, unanswered.
    *busy = true;
    return "no X server answers on " + display;
}

// A setting's value as a message quotes it: the start of one too long for
// a line, and its length.
static std::string quoted_setting(const char *value) {
    const size_t shown = 40, length = std::strlen(value);
    if (length <= shown)
        return value;
    return std::string(value, shown) + "... (" + std::to_string(length) + " characters)";
}

std::string why_library_failed(int error) {
    if (allegro_error[0])
        return allegro_error;
    const int chosen = get_config_id("system", "system", SYSTEM_AUTODETECT);
    if (chosen != SYSTEM_AUTODETECT && chosen != SYSTEM_XWINDOWS)
        return "the library's configuration chooses a system that does not start here ([system] system = " +
               quoted_setting(get_config_string("system", "system", "")) + ")";
    const std::string limit = limit_reached(error);
    if (!limit.empty())
        return limit;
    if (error == ENOMEM || error == EAGAIN)
        return "not enough memory";
    return std::string("the library cannot start on this display (") + std::strerror(error) + ")";
}

static std::string sound_setting_repairs() {
    std::string repairs;
    // The ALSA driver divides by the number of fragments (its default is 5);
    // a value that does not read as a number reads as 0.
    if (get_config_int("sound", "alsa_numfrags", 5) == 0)
        repairs += "alsa_numfrags = 5\n";
    // It mixes a whole fragment at a time; a negative size turns into an
    // enormous fragment whose mixing never ends (2^28 frames froze it for
    // good). Its default, 0, sizes the fragments from their number.
    const int fragsize = get_config_int("sound", "alsa_fragsize", 0);
    if (fragsize < 0 || fragsize > 65536)
        repairs += "alsa_fragsize = 0\n";
    // The mixer overruns its buffer when it mixes for mono output at any
    // quality but the lowest; the default lets the driver choose stereo.
    if (get_config_int("sound", "sound_stereo", -1) == 0 && get_config_int("sound", "quality", 2) != 0)
        repairs += "sound_stereo = -1\n";
    // The fragments are sized from the rate: a device that takes any rate
    // (plug into null) got fragments whose mixing never ended. -1 is the
    // library's own default, 44100 Hz.
    const int freq = get_config_int("sound", "sound_freq", -1);
    if (freq != -1 && (freq < 8000 || freq > 192000))
        repairs += "sound_freq = -1\n";
    return repairs.empty() ? repairs : "[sound]\n" + repairs;
}

// The X keyboard driver indexes the key table with every keycodeN of this
// section greater than 0, unchecked: a value beyond the table wrote past it
// or crashed the input thread on that key. -1 there is what an absent entry
// reads as: the key keeps the driver's own mapping.
static std::string key_setting_repairs() {
    std::string repairs;
    int count = 0;
    const char **names = nullptr;
    count = list_config_entries("xkeymap", &names);
    for (int i = 0; i < count; i++) {
        const int scancode = get_config_int("xkeymap", names[i], -1);
        if (scancode >= KEY_MAX)
            repairs += std::string(names[i]) + " = -1\n";
    }
    free_config_entries(&names);
    return repairs.empty() ? repairs : "[xkeymap]\n" + repairs;
}

std::string setting_repairs() { return sound_setting_repairs() + key_setting_repairs(); }

std::string executable_path() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
        if (n <= 0)
            return "";
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void give_window_icon() {
    // XPM text, which the library only reads.
    allegro_icon = const_cast<char **>(vornholt_icon);
}

void name_window() {
    static char name[] = "vornholt-intro", window_class[] = "VornholtIntro";
    XLOCK();
    const Window w = _xwin.wm_window;
    if (_xwin.display && w != None) {
        XClassHint hint = {name, window_class};
        XSetClassHint(_xwin.display, w, &hint);
        // _NET_WM_PID is a process on the machine WM_CLIENT_MACHINE names.
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
            char *names[] = {host};
            XTextProperty text;
            if (XStringListToTextProperty(names, 1, &text)) {
                XSetWMClientMachine(_xwin.display, w, &text);
                XFree(text.value);
            }
        }
        const long pid = getpid();
        XChangeProperty(_xwin.display, w, XInternAtom(_xwin.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
    }
    XUNLOCK();
}

// xmessage, with every font it lacks for the locale, warns of it on stderr.
static bool is_box_noise(const std::string &line) {
    return line.find("Missing charsets in String to FontSet conversion") != std::string::npos;
}

static void pass_on_box_output(std::string *pending, bool at_end) {
    size_t nl;
    while ((nl = pending->find('\n')) != std::string::npos || (at_end && !pending->empty())) {
        const size_t end = nl == std::string::npos ? pending->size() : nl + 1;
        const std::string line = pending->substr(0, end);
        pending->erase(0, end);
        if (!is_box_noise(line))
            write_all(line.data(), line.size());
    }
}

// xmessage neither wraps its text nor grows wider than about 70 % of the
// screen: a longer line is cut there. Lines of at most this many
// characters fit a 640-pixel screen in its default font.
static const size_t box_line_length = 48;

static std::string wrapped(const std::string &text) {
    std::string out, line, word;
    const auto end_word = [&] {
        if (!line.empty() && line.size() + 1 + word.size() > box_line_length) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text + "\n") {
        if (c != ' ' && c != '\n') {
            word += c;
            continue;
        }
        if (!word.empty())
            end_word();
        if (c == '\n') {
            out += line + "\n";
            line.clear();
        }
    }
    out.pop_back();
    return out;
}

// The library's box runs xmessage and waits for it with the stop signals
// unheard, and leaves it on screen when the program dies. This one is the
// same xmessage, captioned, closed by a stop signal and by the program's
// death, its noise kept off stderr.
void show_message_box(const char *caption, const std::string &text) {
    if (memory_nearly_used_up())
        return;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return;
    // Ended by a newline, as the library does, so that a text starting with
    // '-' is not taken for an option.
    const std::string body = wrapped(text) + "\n";
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        dup2(p[1], STDERR_FILENO);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            if (!ignored_at_launch(sig))
                signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execlp("xmessage", "xmessage", "-title", caption, "-buttons", "OK:101", "-default", "OK", "-center",
               body.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return;
    }
    std::string pending;
    bool open = true;
    while (open) {
        if (stop_signal) {
            kill(pid, SIGTERM);
            break;
        }
        pollfd fd = {p[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = read(p[0], chunk, sizeof chunk);
        if (n > 0)
            pending.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            open = false;
        pass_on_box_output(&pending, !open);
    }
    close(p[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A release unpacked anywhere carries Allegro's sound driver module in
// lib/allegro beside the real executable; the library looks in a fixed
// system folder unless ALLEGRO_MODULES names another.
static std::string bundled_modules;

void use_bundled_modules() {
    if (std::getenv("ALLEGRO_MODULES"))
        return;
    const std::string path = executable_path();
    if (path.empty())
        return;
    const std::string dir = path.substr(0, path.rfind('/')) + "/lib/allegro";
    if (access((dir + "/modules.lst").c_str(), R_OK) == 0 && setenv("ALLEGRO_MODULES", dir.c_str(), 0) == 0)
        bundled_modules = dir;
}

// The library takes ALLEGRO_MODULES from ordinary users only. When it has
// no ALSA driver of its own after all (run as root on a system without
// Allegro), the bundled one registers itself as the library's loader would
// have it do.
void register_bundled_sound_driver() {
    if (bundled_modules.empty() || !system_driver->digi_drivers)
        return;
    for (const _DRIVER_INFO *d = system_driver->digi_drivers(); d && d->id; d++)
        if (d->id == DIGI_ALSA)
            return;
    void *module = dlopen((bundled_modules + "/alleg-alsadigi.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!module)
        return;
    if (auto init = reinterpret_cast<void (*)(int)>(dlsym(module, "_module_init")))
        init(system_driver->id);
}

// Empty once the library runs, else why it cannot. The display is tried
// first: the library reports nothing of why it cannot have it, and a server
// that says no would say it on every try. A busy X server can turn a new
// connection away for a moment (EAGAIN), so a display that is there gets a
// few tries.
std::string start_allegro() {
    const int tries = std::getenv("DISPLAY") ? 5 : 1;
    std::string why;
    for (int i = 0; i < tries; i++) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bool busy = false;
        why = display_trouble(&busy);
        if (!why.empty()) {
            if (busy)
                continue;
            return why;
        }
        errno = 0;
        if (allegro_init() == 0)
            return "";
        why = why_library_failed(errno);
    }
    return why;
}

// The library's own name for the program is in its text format and cut at
// 1023 bytes; the kernel's is neither.
std::string own_program_file() { return "/proc/self/exe"; }

// On Linux the line on stderr is seen, and the box waits for the library.
bool failure_shown_at_once(const std::string &) { return false; }
