// What the intro does about the libraries beneath it at start-up: their
// noise on stderr, the reasons they give for failing, and settings of
// theirs that would bring the program down.
#include "startup.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <allegro.h>
#include <xalleg.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Opens the display the way the library does. A server that turns the
// connection away gives its reason, which Xlib writes straight to the
// descriptor of stderr; it is caught through a pipe instead.
static Display *open_display(std::string *refusal, int *error) {
    int p[2] = {-1, -1};
    const int saved = pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0 ? dup(STDERR_FILENO) : -1;
    if (saved < 0) {
        if (p[0] >= 0) {
            close(p[0]);
            close(p[1]);
        }
        errno = 0;
        Display *d = XOpenDisplay(nullptr);
        *error = errno;
        return d;
    }
    std::fflush(stderr);
    dup2(p[1], STDERR_FILENO);
    errno = 0;
    Display *d = XOpenDisplay(nullptr);
    *error = errno;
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

std::string display_trouble(bool *busy) {
    *busy = false;
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "no display (DISPLAY is not set: run it on an X desktop)";
    const std::string display = std::string("the X display ") + name;
    std::string refusal;
    int error = 0;
    if (Display *d = open_display(&refusal, &error)) {
        XCloseDisplay(d);
        return "";
    }
    if (!refusal.empty())
        return display + " refused the connection: " + refusal;
    if (error == ENOMEM)
        return "not enough memory to connect to " + display;
    // A busy server turns new connections away for a moment, unanswered.
    *busy = true;
    return "no X server answers on " + display;
}

std::string why_library_failed(int error) {
    if (allegro_error[0])
        return allegro_error;
    const int chosen = get_config_id("system", "system", SYSTEM_AUTODETECT);
    if (chosen != SYSTEM_AUTODETECT && chosen != SYSTEM_XWINDOWS)
        return std::string(
                   "the library's configuration chooses a system that does not start here ([system] system = ") +
               get_config_string("system", "system", "") + ")";
    if (error == ENOMEM || error == EAGAIN)
        return "not enough memory";
    return std::string("the library cannot start on this display (") + std::strerror(error) + ")";
}

std::string sound_setting_repairs() {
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
    return repairs.empty() ? repairs : "[sound]\n" + repairs;
}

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
