// Third layer: six letters that pop up on damped springs, one after another,
// swaying, tilting and bobbing in a wave along the row.
#include "intro.h"
#include "layers.h"

#include "datastuffs.h"

// Each spring's position is its letter's scale.
static fixed spring_pos[6];
static fixed spring_vel[6];

void reset_spring_letters() {
    for (int i = 0; i < 6; i++)
        spring_pos[i] = spring_vel[i] = 0;
}

static const fixed spring_rest = 0x20000;
static const fixed spring_stiffness = 0x51F;
static const fixed spring_damping = 0xFD71;

fixed spring_product(fixed a, fixed b) {
    // Rounded, not truncated: dropping the low bits of the 64-bit product
    // changes the motion.
    return ftofix(fixtof(a) * fixtof(b));
}

void spring_step(fixed *pos, fixed *vel) {
    *pos += *vel;
    *vel -= spring_product(*pos - spring_rest, spring_stiffness);
    *vel = spring_product(*vel, spring_damping);
}

void advance_springs(uint32_t frame, fixed pos[6], fixed vel[6]) {
    // Letter i starts five passes after letter i − 1.
    for (uint32_t i = 0; i < 6; i++) {
        if (5 * i < frame)
            spring_step(&pos[i], &vel[i]);
    }
}

letter_place place_letter(uint32_t frame, int i, fixed pos, int w, int h, int screen_w) {
    // Each letter runs 8 passes behind its left neighbour; unsigned
    // arithmetic wraps a negative lag to the same angle.
    uint32_t a = frame - 8u * i;
    letter_place place;
    place.tilt = 8 * fixsin(angle_units(2 * a));
    place.sway = fixtoi(place.tilt);
    place.bob = fixtoi(8 * fixsin(angle_units(4 * a)));
    double s = fixtof(pos);
    place.x = static_cast<int>(screen_w / 2 - 150 + 60 * i + place.sway - s * w / 2);
    place.y = static_cast<int>(60 + place.bob - s * h / 2);
    return place;
}

static void draw_letters() {
    for (int i = 0; i < 6; i++) {
        BITMAP *letter = static_cast<BITMAP *>(data[DS_CRAXED1 + i].dat);
        letter_place place = place_letter(frame, i, spring_pos[i], letter->w, letter->h, SCREEN_W);
        rotate_scaled_sprite(buffer, letter, place.x, place.y, place.tilt, spring_pos[i]);
    }
}

void draw_spring_letters() {
    advance_springs(frame, spring_pos, spring_vel);
    draw_letters();
}
