// The arithmetic of the four effect layers, kept apart from the drawing so
// that the tests can check every offset, angle and scale the layers use.
#pragma once

#include <allegro.h>

#include <cstdint>

// itofix(n) for an angle in units of 1/256 turn, computed in unsigned
// arithmetic: the value is the same while n fits in 15 bits and wraps (by
// whole turns) instead of overflowing once frame counts run past that.
inline fixed angle_units(uint32_t n) { return static_cast<fixed>(n << 16); }

// Raster backdrop and gradient strip.

// The change of backdrop_phase on the pass numbered frame: 8 × sin(frame/2).
fixed backdrop_step(uint32_t frame);
// Where row i takes the backdrop's top-left corner, and the row's hue in
// degrees (formed in double, handed to hsv_to_rgb as float).
int backdrop_dx(fixed phase, int row);
int backdrop_dy(fixed phase, int row);
float backdrop_hue(fixed phase, int row);
// The scanlines for a given phase and the strip over them; the clip of
// buffer covers the whole of it afterwards.
void draw_raster_rows(fixed phase);
void draw_gradient_strip();

// Hurdler ring and pulsing logo.

// The two oscillator angles, in units of 1/256 turn.
uint32_t ring_t1(uint32_t frame);
uint32_t ring_t2(uint32_t frame);
fixed ring_sine(uint32_t frame);
fixed ring_cosine(uint32_t frame);
// The ring's scale F: hypot(s, c) + 0.5.
fixed ring_scale(fixed s, fixed c);
// Pack index of figure k's image.
int hurdler_image(uint32_t frame, int k);

struct figure_place {
    int x;
    int y;
    fixed angle;
};
// Top-left corner and rotation of figure k, whose image is w × h, in a ring
// of scale f on a screen screen_w wide.
figure_place place_hurdler(uint32_t frame, int k, fixed f, int w, int h, int screen_w);

struct logo_place {
    int x;
    int y;
    int w;
    int h;
};
// The logo (natural size w × h) stretched by (3 + s)/2 across and (3 + c)/2
// down, centred on (screen_w/2, 150).
logo_place place_logo(fixed s, fixed c, int w, int h, int screen_w);

// Spring letters.

// a ⊗ b: the product rounded to the nearest 1/65536, halves away from zero.
fixed spring_product(fixed a, fixed b);
// One tick of one spring towards its rest point 2.0.
void spring_step(fixed *pos, fixed *vel);
// The springs that have started by pass frame, each stepped once.
void advance_springs(uint32_t frame, fixed pos[6], fixed vel[6]);

struct letter_place {
    int x;
    int y;
    fixed tilt;
    int sway;
    int bob;
};
// Top-left corner and tilt of letter i (w × h) at scale pos.
letter_place place_letter(uint32_t frame, int i, fixed pos, int w, int h, int screen_w);

// Sine scroller.

extern const char scroll_text[];

struct scroll_step {
    int scroll_x;
    int first;
    int amp;
};
// One tick of the scroller: the new scroll_x (0 once the message has gone),
// the first character to draw and the bounce amplitude.
scroll_step advance_scroll(int pos, bool space, int len, int screen_w);
// Whether character i is still drawn in the pass that left scroll_x.
bool scroll_draws(int i, int pos, int len);
int scroll_cell_x(int i, int pos, int screen_w);
// Hue in degrees of character i's mirror copy.
float scroll_hue(int i, int pos);
// Signed bounce of character i in pixels, −amp … amp.
int scroll_bounce(int i, int pos, int amp);
// Both rows of the message for a scroll position.
void draw_scroll_chars(int pos, int first, int amp);
