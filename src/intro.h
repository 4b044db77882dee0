// Shared state and entry points of the intro: the tick clock, the back
// buffer, the asset pack, the music player and the four effect layers.
#pragma once

#include <aldumb.h>
#include <allegro.h>

#include <atomic>
#include <cstdint>

// The intro's window; the programs that draw it without a display draw at
// the same size.
constexpr int window_w = 640;
constexpr int window_h = 480;

// Passes a second: the rate of the clock that every effect runs by, and of
// the frames of the tools that render the intro.
constexpr int pass_rate = 60;

// Frames a second of the music, as the intro's player renders it and the
// tools and the page play it.
constexpr int sample_rate = 44100;

// Logic ticks owed, counted up by the pass_rate timer and taken by the loops.
extern std::atomic<uint32_t> ticks;
// Pass counter of the main loop, the clock of every effect; 1 on the first pass.
extern uint32_t frame;
extern BITMAP *buffer;
extern DATAFILE *data;
extern AL_DUH_PLAYER *player;

// Waits (calling idle) until a tick is owed, clamps the debt to 9 and takes
// one. False, without taking a tick, once a stop signal has come.
bool consume_tick(std::atomic<uint32_t> &owed, void (*idle)());

// Back to before the first pass: the pass counter and every layer's own
// state (backdrop_phase, the springs, scroll_x).
void reset_layers();
// One pass of the main loop without the clock, the screen or the input:
// advances frame and draws every layer into buffer.
void draw_intro_pass();
// The main loop: returns the key's scancode or the mouse buttons that ended
// it, or 0 when a stop signal did.
int run_intro();
// Forgets the ticks owed so far, then runs the intro.
int start_intro();
void present_frame();

// The exit transition. outro_begin snapshots buffer; each outro_pass
// darkens buffer, draws the turning, shrinking snapshot and sets the volume,
// and returns false after the last of its outro_length passes. run_outro
// runs them all on the clock, on a snapshot made before the main loop so the
// transition cannot fail for memory; a stop signal cuts it short.

// The zoom falls by outro_zoom_step a pass from 1; the pass that takes it
// below outro_zoom_end is the last.
constexpr fixed outro_zoom_step = 1966;
constexpr fixed outro_zoom_end = -52428;
constexpr int outro_length = 61;
static_assert(0x10000 - outro_zoom_step * (outro_length - 1) >= outro_zoom_end &&
                  0x10000 - outro_zoom_step * outro_length < outro_zoom_end,
              "the transition's length follows from its step and end");
extern fixed outro_angle;
extern fixed outro_zoom;
// The music's volume as the transition has set it; 1 before it begins.
extern float outro_volume;
void outro_begin(BITMAP *snapshot);
bool outro_pass(BITMAP *snapshot);
void outro_corner(int w, int h, fixed zoom, int *x, int *y);
float outro_volume_after(int n);
void run_outro(BITMAP *snapshot);

// Each layer draws its next pass into buffer; reset_* puts its state back
// to before the first.
void draw_backdrop();
void reset_backdrop();
void draw_hurdler_ring();
void draw_spring_letters();
void reset_spring_letters();
void draw_scroller();
void reset_scroller();

// The layers, bottom first: each pass of the main loop draws them in this
// order, and reset_layers resets those that keep state of their own. The
// pixel tests and the layer bench go through the same table.
struct layer {
    const char *name;
    void (*draw)();
    void (*reset)(); // null for a layer without state
};
inline constexpr layer layers[] = {
    {"backdrop", draw_backdrop, reset_backdrop},
    {"hurdler_ring", draw_hurdler_ring, nullptr},
    {"spring_letters", draw_spring_letters, reset_spring_letters},
    {"scroller", draw_scroller, reset_scroller},
};
