// The intro drawn without a display, pass by pass, for the tools that render it.
#include "headless_intro.h"
#include "headless.h"
#include "intro.h"
#include "pack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static BITMAP *copy_24 = nullptr;
static BITMAP *snapshot = nullptr;

static bool space_held(const drawing_options &opt, long pass) {
    for (const space_range &range : opt.space) {
        if (pass >= range.first && pass <= range.last)
            return true;
    }
    return false;
}

// The channel layout the library's X driver gives the intro on a standard
// desktop (TrueColor, red in the high bits). The library's default without a
// display puts red low; its translucent blends work on red and blue in one
// word, so the layout decides which channel a rounding step lands in.
static void use_desktop_layout() {
    _rgb_r_shift_15 = 10;
    _rgb_g_shift_15 = 5;
    _rgb_b_shift_15 = 0;
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
    _rgb_r_shift_24 = 16;
    _rgb_g_shift_24 = 8;
    _rgb_b_shift_24 = 0;
    _rgb_r_shift_32 = 16;
    _rgb_g_shift_32 = 8;
    _rgb_b_shift_32 = 0;
}

bool start_headless_intro(const char *program, const drawing_options &opt, const char *pack_path) {
    // As in the intro: the library's UTF-8 reader spins on some bytes of a
    // configuration file; its 8-bit format reads any byte. The texts are ASCII.
    set_uformat(U_ASCII);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "%s: cannot start the library\n", program);
        return false;
    }
    use_desktop_layout();
    set_color_depth(opt.depth);
    dumb_register_dat_xm(DUMB_DAT_XM);
    int unpacked = -1;
    const std::string why = unpack_appended_pack(pack_path, &unpacked);
    data = why.empty() ? load_unpacked_pack(unpacked) : nullptr;
    if (!data) {
        std::fprintf(stderr, "%s: cannot load the asset pack: %s\n", program,
                     why.empty() ? "the library refused it" : why.c_str());
        return false;
    }
    set_headless_screen(window_w, window_h);
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    copy_24 = create_bitmap_ex(24, SCREEN_W, SCREEN_H);
    snapshot = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer || !copy_24 || !snapshot) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return false;
    }
    clear_to_color(buffer, makecol(0, 0, 0));
    reset_layers();
    return true;
}

void headless_pass(bool space) {
    key[KEY_SPACE] = space ? 1 : 0;
    draw_intro_pass();
}

void headless_outro_begin() { outro_begin(snapshot); }

bool headless_outro_pass() { return outro_pass(snapshot); }

bool run_headless_passes(const drawing_options &opt, long last, bool quit, const pass_handler &shown) {
    for (long pass = 1; pass <= last; pass++) {
        headless_pass(space_held(opt, pass));
        if (!shown({pass, 0}))
            return false;
    }
    if (!quit)
        return true;
    headless_outro_begin();
    // The transition decides when it ends; the bound only guards against
    // one that never would.
    for (int k = 1; k <= 10000; k++) {
        const bool more = headless_outro_pass();
        if (!shown({last, k}))
            return false;
        if (!more)
            break;
    }
    return true;
}

BITMAP *frame_at_24_bits() {
    blit(buffer, copy_24, 0, 0, 0, 0, buffer->w, buffer->h);
    return copy_24;
}

void stop_headless_intro() {
    destroy_bitmap(snapshot);
    destroy_bitmap(copy_24);
    destroy_bitmap(buffer);
    unload_datafile(data);
    snapshot = copy_24 = buffer = nullptr;
    data = nullptr;
}
