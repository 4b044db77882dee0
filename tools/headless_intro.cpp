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

bool parse_pass(const char *text, long *pass) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 1 || value > 100000000)
        return false;
    *pass = value;
    return true;
}

static bool parse_range(const char *text, space_range *range) {
    const char *dash = std::strchr(text, '-');
    if (!dash)
        return false;
    std::string first(text, dash);
    return parse_pass(first.c_str(), &range->first) && parse_pass(dash + 1, &range->last) &&
           range->first <= range->last;
}

bool parse_drawing_option(int argc, char **argv, int *i, drawing_options *opt, void (*usage)(const char *why)) {
    const std::string arg = argv[*i];
    const bool has_value = *i + 1 < argc;
    if (arg == "--depth") {
        if (!has_value)
            usage("--depth needs a value");
        const std::string d = argv[++*i];
        if (d != "15" && d != "16" && d != "24" && d != "32")
            usage("the depth must be 15, 16, 24 or 32");
        opt->depth = std::atoi(d.c_str());
        return true;
    }
    if (arg == "--space") {
        space_range range;
        if (!has_value || !parse_range(argv[++*i], &range))
            usage("--space needs a range of passes A-B with 1 <= A <= B");
        opt->space.push_back(range);
        return true;
    }
    return false;
}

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

bool start_headless_intro(const char *program, const drawing_options &opt) {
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
    const char *why = unpack_appended_pack("/proc/self/exe", &unpacked);
    data = why ? nullptr : load_unpacked_pack(unpacked);
    if (!data) {
        std::fprintf(stderr, "%s: cannot load the asset pack: %s\n", program, why ? why : "the library refused it");
        return false;
    }
    set_headless_screen(640, 480);
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    copy_24 = create_bitmap_ex(24, SCREEN_W, SCREEN_H);
    snapshot = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer || !copy_24 || !snapshot) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return false;
    }
    clear_to_color(buffer, makecol(0, 0, 0));
    for (int i = 0; i < 6; i++) {
        spring_pos[i] = 0;
        spring_vel[i] = 0;
    }
    return true;
}

bool run_headless_passes(const drawing_options &opt, long last, bool quit, const pass_handler &shown) {
    for (long pass = 1; pass <= last; pass++) {
        key[KEY_SPACE] = space_held(opt, pass) ? 1 : 0;
        draw_intro_pass();
        if (!shown({pass, 0}))
            return false;
    }
    if (!quit)
        return true;
    outro_begin(snapshot);
    // The transition decides when it ends; the bound only guards against
    // one that never would.
    for (int k = 1; k <= 10000; k++) {
        const bool more = outro_pass(snapshot);
        release_bitmap(buffer);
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
