// Second layer: eight hurdler figures on a turning, breathing ring, and the
// logo stretched over them by the same two slow oscillators.
#include "intro.h"
#include "layers.h"

#include "datastuffs.h"

uint32_t ring_t1(uint32_t frame) {
    // frame × 1.4 truncated, the product taken exactly with the double 1.4,
    // which lies just below 1.4: one short at multiples of 5. Not
    // (uint32_t)(frame * 1.4), whose product is rounded to a double first
    // and differs at 30 643 of the first 200 000 passes.
    return static_cast<uint32_t>((7 * static_cast<uint64_t>(frame) - 1) / 5);
}

uint32_t ring_t2(uint32_t frame) { return static_cast<uint32_t>(11 * static_cast<uint64_t>(frame) / 10); }

fixed ring_sine(uint32_t frame) { return fixsin(angle_units(ring_t1(frame))); }

fixed ring_cosine(uint32_t frame) { return fixcos(angle_units(ring_t2(frame))); }

fixed ring_scale(fixed s, fixed c) { return fixhypot(s, c) + 0x8000; }

int hurdler_image(uint32_t frame, int k) { return DS_HURDLER1 + static_cast<int>(((frame + 4u * k) >> 1) & 7u); }

figure_place place_hurdler(uint32_t frame, int k, fixed f, int w, int h, int screen_w) {
    double g = f / 65536.0;
    fixed a = angle_units(frame + 32u * k);
    int p = fixtoi(100 * fixsin(a));
    int q = fixtoi(100 * fixcos(a));
    figure_place place;
    place.x = static_cast<int>(screen_w / 2 - g * w / 2 + g * q);
    place.y = static_cast<int>(200 - g * h + g * p);
    // A quarter turn ahead of the position angle, so each figure's top
    // points away from the ring's centre; left unreduced.
    place.angle = angle_units(frame + 64 + 32u * k);
    return place;
}

logo_place place_logo(fixed s, fixed c, int w, int h, int screen_w) {
    logo_place place;
    place.w = fixtoi((s + itofix(3)) * w / 2);
    place.h = fixtoi((c + itofix(3)) * h / 2);
    place.x = screen_w / 2 - place.w / 2;
    place.y = 150 - place.h / 2;
    return place;
}

static void draw_figures(fixed f) {
    for (int k = 0; k < 8; k++) {
        BITMAP *image = static_cast<BITMAP *>(data[hurdler_image(frame, k)].dat);
        figure_place place = place_hurdler(frame, k, f, image->w, image->h, SCREEN_W);
        rotate_scaled_sprite(buffer, image, place.x, place.y, place.angle, f);
    }
}

static void draw_logo(fixed s, fixed c) {
    BITMAP *logo = static_cast<BITMAP *>(data[DS_LOGO].dat);
    logo_place place = place_logo(s, c, logo->w, logo->h, SCREEN_W);
    stretch_sprite(buffer, logo, place.x, place.y, place.w, place.h);
}

void draw_hurdler_ring() {
    fixed s = ring_sine(frame);
    fixed c = ring_cosine(frame);
    draw_figures(ring_scale(s, c));
    draw_logo(s, c);
}
