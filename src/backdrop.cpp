// Bottom layer: the backdrop picture redrawn one tinted, wobbling scanline at
// a time, then the gradient strip added over the bottom of the frame.
#include "intro.h"
#include "layers.h"

#include "datastuffs.h"

// Hue offset in degrees and wobble angle in 1/256 turns at once; swings
// forward and back every 512 passes.
static fixed backdrop_phase = 0;

void reset_backdrop() { backdrop_phase = 0; }

fixed backdrop_step(uint32_t frame) {
    // A plain integer product: the step reaches 8.0 a tick at most.
    return 8 * fixsin(angle_units(frame) >> 1);
}

int backdrop_dx(fixed phase, int row) { return fixtoi(10 * fixsin(phase + itofix(row))) - 50; }

int backdrop_dy(fixed phase, int row) { return fixtoi(10 * fixcos(phase + itofix(row))) - 50; }

float backdrop_hue(fixed phase, int row) { return static_cast<float>(phase / 65536.0 + row / 2); }

void draw_raster_rows(fixed phase) {
    BITMAP *bg = static_cast<BITMAP *>(data[DS_BG].dat);
    for (int i = 0; i < SCREEN_H; i++) {
        int r, g, b;
        hsv_to_rgb(backdrop_hue(phase, i), 1.0f, 1.0f, &r, &g, &b);
        // The one-row clip turns a whole-picture lit draw into a scanline.
        set_clip_rect(buffer, 0, i, buffer->w, i);
        set_trans_blender(r, g, b, 255);
        draw_lit_sprite(buffer, bg, backdrop_dx(phase, i), backdrop_dy(phase, i), 64);
    }
    // The later layers draw over the whole frame.
    set_clip_rect(buffer, 0, 0, buffer->w, buffer->h);
}

void draw_gradient_strip() {
    set_add_blender(255, 255, 255, 128);
    draw_trans_sprite(buffer, static_cast<BITMAP *>(data[DS_GRAD].dat), 0, 416);
}

void draw_backdrop() {
    backdrop_phase += backdrop_step(frame);
    draw_raster_rows(backdrop_phase);
    draw_gradient_strip();
}
