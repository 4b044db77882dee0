// Shared by the C++ tests: files read whole, the library started without a
// display, the real asset pack loaded at a colour depth, pixels read as 8-bit
// channels, and runs of the intro-frames renderer.
#pragma once

#include "headless.h"
#include "intro.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

namespace pixels {

struct rgb {
    int r;
    int g;
    int b;
};

inline bool operator==(const rgb &a, const rgb &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

inline std::ostream &operator<<(std::ostream &os, const rgb &c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A whole file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything a command writes to its standard output.
inline std::string output_of(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char piece[1 << 16];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, p)) > 0)
        out.append(piece, n);
    pclose(p);
    return out;
}

// The channel layout the library's X driver sets on a standard TrueColor
// desktop (red in the high bits), which the intro-frames renderer draws in
// too; without a display the library would put red in the low bits.
inline void use_desktop_layout() {
    _rgb_r_shift_15 = 10, _rgb_g_shift_15 = 5, _rgb_b_shift_15 = 0;
    _rgb_r_shift_16 = 11, _rgb_g_shift_16 = 5, _rgb_b_shift_16 = 0;
    _rgb_r_shift_24 = 16, _rgb_g_shift_24 = 8, _rgb_b_shift_24 = 0;
    _rgb_r_shift_32 = 16, _rgb_g_shift_32 = 8, _rgb_b_shift_32 = 0;
}

// The library without a display, screen-sized, once per test program.
inline void start_library() {
    static bool started = false;
    if (started)
        return;
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    use_desktop_layout();
    set_headless_screen(window_w, window_h);
    started = true;
}

// The pack from the build, its bitmaps converted to depth as the intro
// converts them on loading; kept for the whole test program.
inline DATAFILE *pack_at(int depth) {
    static std::map<int, DATAFILE *> packs;
    start_library();
    set_color_depth(depth);
    DATAFILE *&pack = packs[depth];
    if (!pack)
        pack = load_datafile(PACK_FILE);
    return pack;
}

inline BITMAP *pack_bitmap(int index) { return static_cast<BITMAP *>(data[index].dat); }

inline rgb pixel(BITMAP *bmp, int x, int y) {
    int depth = bitmap_color_depth(bmp);
    int c = getpixel(bmp, x, y);
    return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)};
}

// A colour that no layer draws, for a layer and its expected picture to be
// drawn over.
inline int blank_colour(BITMAP *b) { return makecol_depth(bitmap_color_depth(b), 1, 2, 3); }

inline void clear_blank(BITMAP *b) { clear_to_color(b, blank_colour(b)); }

// A screen-sized bitmap at the current depth, cleared to the blank colour.
inline BITMAP *blank_screen() {
    BITMAP *b = create_bitmap(window_w, window_h);
    clear_blank(b);
    return b;
}

inline long differing_pixels(BITMAP *a, BITMAP *b) {
    long n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

// Pixels drawn over the blank colour.
inline long drawn_pixels(BITMAP *b) {
    long n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            n += getpixel(b, x, y) != blank_colour(b);
    return n;
}

inline int channel_gap(const rgb &a, const rgb &b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// This test program's own directory for the frames it renders: ctest runs
// each test case as a program of its own, several at once. Removed at exit.
inline const std::string &scratch_root() {
    static const std::string root = std::string(BUILD_DIR) + "/test-frames/" + std::to_string(getpid());
    static bool removed_at_exit = false;
    if (!removed_at_exit) {
        removed_at_exit = true;
        std::atexit([] { std::system(("rm -rf '" + scratch_root() + "'").c_str()); });
    }
    return root;
}

// A fresh directory for one run of intro-frames.
inline std::string scratch_dir(const std::string &name) {
    std::string dir = scratch_root() + "/" + name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir;
}

// Exit status of intro-frames run with args; its stderr goes to err_file.
inline int run_frames(const std::string &args, const std::string &err_file = "/dev/null") {
    std::string cmd = std::string("'") + INTRO_FRAMES_EXE + "' " + args + " 2> '" + err_file + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A frame written by intro-frames, read back at 32 bits.
inline BITMAP *load_frame(const std::string &path) {
    start_library();
    set_color_depth(32);
    return load_bmp(path.c_str(), nullptr);
}

} // namespace pixels
