// Start-up and shut-down: brings the libraries up, refuses a desktop it
// cannot draw on, runs the intro and its exit transition, tears down. What
// the platform does for it is behind platform.h.
#include "datastuffs.h"
#include "intro.h"
#include "pack.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

static const char refusal_text[] =
    "Skeltie! Skeltie! Help! There's a wooden spoon lodged up my nose! Aunt Pelmira, get me my tweezers at once!";

static void tick_handler() { ticks.fetch_add(1); }

// Ends the program in an orderly way when something it needs cannot be had.
static void fail(const std::string &what, bool can_show) {
    std::fprintf(stderr, "intro: %s\n", what.c_str());
    if (failure_shown_at_once(what))
        can_show = false;
    // With memory gone, a box and the library's tear-down need more of it
    // (an abort in the C library after this line was seen under a memory
    // limit); the line has said it and the system frees everything.
    if (what.find("memory") != std::string::npos) {
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (can_show)
        show_message_box("CRACKED BY VORNHOLT", what);
    exit(stop_signal ? 128 + stop_signal : 1);
}

// The box's text is the intro's own joke; the line on stderr says what is
// wrong, for a desktop without xmessage to show the box.
static void refuse(int depth) {
    if (depth == 0)
        std::fprintf(stderr, "intro: the display's colour depth cannot be told; ");
    else
        std::fprintf(stderr, "intro: the display has %d bits per pixel; ", depth);
    std::fprintf(stderr, "the intro needs 15, 16, 24 or 32: switch the desktop to one of those\n");
    set_window_title("URGENT NOTICE");
    show_message_box("URGENT NOTICE", refusal_text);
    exit(stop_signal ? 128 + stop_signal : 1);
}

// What failed, and why when the failed call says: a limit of the
// process's that it ran into, or memory.
static std::string noting_cause(const std::string &what, int error) {
    const std::string limit = limit_reached(error);
    if (!limit.empty())
        return what + " (" + limit + ")";
    return error == ENOMEM || error == EAGAIN ? what + " (not enough memory)" : what;
}

static void start_sound() {
    register_bundled_sound_driver();
    set_volume_per_voice(0);
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
        report_silence((std::string("no sound: ") + allegro_error).c_str());
    else if (digi_card == DIGI_NONE)
        report_silence("no sound device can be opened");
}

// A stop signal that came during the start-up ends the program before it
// opens or loads anything more.
static void stop_if_asked() {
    if (!stop_signal)
        return;
    allegro_exit();
    dumb_exit();
    exit(128 + stop_signal);
}

int main(int, char **) {
    guard_process_start();
    use_bundled_modules();
    three_finger_flag = FALSE;
    // The library reads its configuration files as UTF-8 into its own text
    // format. Its UTF-8 code never finishes a character of 2^30 or above,
    // which a few stray bytes spell; its 8-bit format takes each byte as a
    // character and replaces what it cannot hold. The intro's texts are ASCII.
    set_uformat(U_ASCII);
    quiet_library_output();
    give_window_icon();
    const std::string trouble = start_allegro();
    if (!trouble.empty())
        fail("cannot start: " + trouble, false);
    if (system_driver->id == SYSTEM_NONE)
        fail("cannot start: no display (the library's configuration sets [system] system to a driver without one)",
             false);
    guard_library_start();
    stop_if_asked();
    name_window();
    set_config_file("allegro.ini");
    // In place before the keyboard and sound drivers read their settings,
    // and before the window opens, for the display driver reads that key
    // when the mode is set.
    const std::string overrides = "[graphics]\ndisable_direct_updating=yes\n" + setting_repairs();
    override_config_data(overrides.c_str(), ustrsize(overrides.c_str()));
    install_keyboard();
    errno = 0;
    if (install_timer() != 0)
        fail(noting_cause("cannot start the timer", errno), true);
    if (install_int_ex(tick_handler, BPS_TO_TIMER(pass_rate)) != 0)
        fail(noting_cause("cannot install the 60 Hz timer handler", errno), true);

    const int depth = desktop_color_depth();
    if (depth == 8 || depth == 0)
        refuse(depth);

    // Unpacked and checked once, before any window opens; loaded when the
    // screen's depth is set.
    int unpacked_pack = -1;
    const std::string unpacking = unpack_appended_pack(own_program_file().c_str(), &unpacked_pack);
    if (!unpacking.empty()) {
        // A limit on files fails the reading as if the pack or memory were at fault.
        const std::string limit = limit_reached(errno);
        fail(limit.empty() ? unpacking : "cannot read the asset pack appended to the program (" + limit + ")", true);
    }

    stop_if_asked();
    set_window_title("CRACKED BY VORNHOLT");
    set_color_depth(depth);
    errno = 0;
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, window_w, window_h, 0, 0) != 0)
        fail(noting_cause(std::string("cannot open a 640x480 window: ") + allegro_error, errno), true);
    set_display_switch_mode(SWITCH_BACKGROUND);
    install_mouse();
    watch_input_thread();
    show_os_cursor(MOUSE_CURSOR_ARROW);
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer)
        fail("not enough memory for the frame buffer", true);
    clear_to_color(buffer, makecol(0, 0, 0));
    BITMAP *snapshot = create_bitmap(SCREEN_W, SCREEN_H);
    if (!snapshot)
        fail("not enough memory for the exit transition", true);

    start_sound();
    dumb_register_dat_xm(DUMB_DAT_XM);
    const std::string memory = check_pack_memory(depth);
    if (!memory.empty())
        fail(memory, true);
    errno = 0;
    data = load_unpacked_pack(unpacked_pack);
    if (!data)
        fail(noting_cause("cannot load the asset pack appended to the program", errno), true);
    player = al_start_duh(static_cast<DUH *>(data[DS_DEMOSONG].dat), 2, 0, 1.0f, 2048, sample_rate);
    if (!player)
        report_silence("the music cannot be started");

    reset_layers();
    start_intro();
    if (!stop_signal)
        run_outro(snapshot);
    bound_shut_down();

    al_stop_duh(player);
    unload_datafile(data);
    destroy_bitmap(snapshot);
    destroy_bitmap(buffer);
    allegro_exit();
    dumb_exit();
    return stop_signal ? 128 + stop_signal : 0;
}
END_OF_MAIN()
