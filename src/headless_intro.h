// The intro drawn without a display, pass by pass, exactly as its main loop
// and exit transition draw it: the part shared by the tools that render it
// (intro-frames, intro-capture) and the page.
#pragma once

#include <allegro.h>

#include <functional>
#include <vector>

struct space_range {
    long first;
    long last;
};

// How the passes are drawn: the colour depth and when Space is held.
struct drawing_options {
    int depth = 32;
    std::vector<space_range> space;
};

// Called after each pass with buffer holding the picture it presents. pass
// counts the main loop's passes from 1; outro_pass is 0 there and k on the
// exit transition's k-th pass. Returning false stops the run.
struct shown_pass {
    long pass;
    int outro_pass;
};
using pass_handler = std::function<bool(const shown_pass &)>;

// Starts the library without a display, loads the pack appended to the file
// pack_path (by default this program; its module loaded as the intro's
// player loads it) at the depth and makes the back buffer. On failure says
// why, as program, and returns false.
bool start_headless_intro(const char *program, const drawing_options &opt, const char *pack_path = "/proc/self/exe");

// One pass of the main loop, with Space held or not.
void headless_pass(bool space);
// Begins the exit transition on the picture the last pass drew.
void headless_outro_begin();
// One pass of the exit transition; false after its last.
bool headless_outro_pass();

// Runs passes 1 to last, then the exit transition when quit is set, calling
// shown after each. False when shown stopped it.
bool run_headless_passes(const drawing_options &opt, long last, bool quit, const pass_handler &shown);

// The picture in buffer as a 24-bit bitmap, whatever depth it was drawn at;
// valid until the next call.
BITMAP *frame_at_24_bits();

void stop_headless_intro();
