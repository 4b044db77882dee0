// The intro's platform on Windows: starting the library, the program's own
// path, the pack loaded from the program itself, message boxes, and Ctrl+C
// or the closing of the console it was started from, which end it through
// the ordinary shut-down.
#include "platform.h"

#include <allegro.h>
#include <winalleg.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Set once main has shut everything down; the console's close waits for it.
static HANDLE shut_down_done = nullptr;

static void note_shut_down_done() { SetEvent(shut_down_done); }

// Ctrl+C and Ctrl+Break count as SIGINT; closing the console, logging off
// and shutting down as SIGTERM. For those three Windows ends the process as
// soon as the handler returns (and 5 s after the event at the latest), so the
// handler waits for the ordinary shut-down to finish.
static BOOL WINAPI note_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stop_signal = SIGINT;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stop_signal = SIGTERM;
        WaitForSingleObject(shut_down_done, 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

void guard_process_start() {
    // A window program gets no console of its own, so Explorer opens none;
    // started from a console it joins that one, for Ctrl+C and its lines on
    // stderr, unless stderr already goes somewhere.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (AttachConsole(ATTACH_PARENT_PROCESS) && (err == nullptr || err == INVALID_HANDLE_VALUE))
        std::freopen("CONOUT$", "w", stderr);
    shut_down_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Registered before the library's own exit handler, so it runs after it.
    std::atexit(note_shut_down_done);
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

// The library installs no signal or console handlers of its own on Windows.
void guard_library_start() {}

// The library names the program by its ANSI name, in which letters beyond
// the code page (日本 on a Western Windows) turn into '?': the pack, "#",
// and the configuration file beside the program could not be opened. It
// gets the name the pack check reads the program by.
static void name_the_program(char *output, int size) {
    do_uconvert(own_program_file().c_str(), U_ASCII, output, U_CURRENT, size);
}

std::string start_allegro() {
    errno = 0;
    if (allegro_init() == 0) {
        system_driver->get_executable_name = name_the_program;
        return "";
    }
    if (allegro_error[0])
        return allegro_error;
    return errno == ENOMEM ? "not enough memory" : "the library cannot start";
}

void use_bundled_modules() {}
void register_bundled_sound_driver() {}

void show_message_box(const char *caption, const std::string &text) {
    MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR);
}

// A Windows user sees no stderr, and Windows' own box needs neither the
// library nor much memory: every failure is shown.
bool failure_shown_at_once(const std::string &what) {
    show_message_box("CRACKED BY VORNHOLT", what);
    return true;
}

// Windows has no in-memory file the library's loader could open by name:
// the block, once checked whole, is loaded from the program itself, which
// the library finds as "#"; the unpacked bytes are not kept.
int open_unpacked_pack() { return open("NUL", O_WRONLY | O_BINARY); }
std::string unpacked_pack_path(int) { return "#"; }
void unpacked_pack_loaded() {}

bool memory_can_be_had(size_t bytes) {
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        return false;
    VirtualFree(p, 0, MEM_RELEASE);
    return true;
}

// Windows' limits on handles and threads are far beyond what the intro uses.
std::string limit_reached(int) { return ""; }

// Nothing on Windows writes to a stderr a user could be bothered by.
void quiet_library_output() {}

// The ALSA driver's and the X keyboard's settings mean nothing to
// DirectSound and DirectInput.
std::string setting_repairs() { return ""; }

// DirectSound mixes on a thread of its own and the window thread reads the
// input, so sound that blocks never holds the keys: nothing to watch.
void watch_input_thread() {}
void handle_input_if_stalled() {}
void bound_shut_down() {}

// Seen on the console the intro was started from; the intro runs on.
void report_silence(const char *why) {
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    std::fprintf(stderr, "intro: %s; the intro runs silently\n", why);
    std::fflush(stderr);
}

static bool is_ascii(const std::wstring &s) {
    for (wchar_t c : s)
        if (c < 32 || c > 126)
            return false;
    return true;
}

// The library's file names are in the intro's text format, ASCII: a path
// with other characters is taken by its short (8.3) form, which is ASCII
// where the volume keeps short names. Empty when there is no ASCII name.
std::string own_program_file() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring name(path.begin(), path.end());
    if (!is_ascii(name)) {
        const DWORD n = GetShortPathNameW(name.c_str(), nullptr, 0);
        std::vector<wchar_t> short_name(n + 1);
        if (n == 0 || GetShortPathNameW(name.c_str(), short_name.data(), n + 1) == 0)
            return "";
        name = short_name.data();
        if (!is_ascii(name))
            return "";
    }
    return std::string(name.begin(), name.end());
}

// The icon is a resource of the program, under the name the library's
// window class loads it by.
void give_window_icon() {}

// Windows names a window's program from its file.
void name_window() {}
