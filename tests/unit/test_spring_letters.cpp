// The spring letters: the rounded spring product, the motion of the springs
// and where each letter is placed, against the tabled first passes.
#include "layers.h"
#include "pixel_helpers.h"

#include "datastuffs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int letter_w[6] = {26, 26, 26, 30, 26, 27};
const int letter_h = 30;

// Each letter has a spring at rest at position 0. The position doubles as the letter's scale, with
// 0x10000 as actual size.
struct springs {
    fixed pos[6] = {};
    fixed vel[6] = {};
};

// The springs as they are after the pass numbered frame.
springs springs_after(uint32_t frame) {
    springs s;
    for (uint32_t f = 1; f <= frame; f++)
        advance_springs(f, s.pos, s.vel);
    return s;
}

TEST(SpringProduct, RoundsToNearestHalvesAwayFromZero) {
    // The spring's pull at the start: 0x51F is about 0.02, and -2 × 1311 = -2622. The next line
    // damps that by 0xFD71, about 0.99: 2595.8 rounds to 2596.
    EXPECT_EQ(spring_product(-0x20000, 0x51F), -2622);
    EXPECT_EQ(spring_product(2622, 0xFD71), 2596);
    // Small velocities survive damping unchanged: the spring never rests.
    EXPECT_EQ(spring_product(50, 0xFD71), 50);
    EXPECT_EQ(spring_product(-50, 0xFD71), -50);
    // Products of exactly a half or one and a half units in the last place
    // round away from zero, where a truncating multiply gives 0, 1 and -2.
    EXPECT_EQ(spring_product(0x18000, 1), 2);
    EXPECT_EQ(spring_product(-0x18000, 1), -2);
    EXPECT_EQ(spring_product(0x8000, 1), 1);
    EXPECT_EQ(spring_product(-0x8000, 1), -1);
}

struct letter_case {
    uint32_t frame;
    fixed pos;
    fixed vel;
    fixed tilt;
    int sway;
    int bob;
    int x;
    int y;
};

// A pass first adds the old velocity to the position, then adds the pull towards 0x20000 to the
// velocity and damps it. So pass 1 leaves the position at 0, and pass 2 moves it by 2596 and gives
// (2596 + 2570) × 0.99 = 5114 as the new velocity.
TEST(SpringLetters, FirstLetterOverItsFirstPasses) {
    const letter_case cases[] = {
        {1, 0, 2596, 25728, 0, 1, 170, 61},         {2, 2596, 5114, 51392, 1, 2, 170, 61},
        {3, 7710, 7506, 76928, 1, 2, 169, 60},      {4, 15216, 9726, 102280, 2, 3, 168, 59},
        {5, 24942, 11731, 127392, 2, 4, 167, 58},   {6, 36673, 13483, 152192, 2, 4, 164, 55},
        {7, 50156, 14951, 176624, 3, 5, 163, 53},   {8, 65107, 16108, 200640, 3, 6, 160, 51},
        {9, 81215, 16934, 224160, 3, 6, 156, 47},   {10, 98149, 17417, 247144, 4, 7, 154, 44},
        {11, 115566, 17550, 269536, 4, 7, 151, 40}, {12, 133116, 17334, 291280, 4, 7, 147, 36},
        {22, 247898, 618, 462384, 7, 7, 127, 10},   {23, 248516, -1714, 473952, 7, 6, 127, 9},
        {24, 246802, -3989, 484376, 7, 6, 128, 9},
    };
    for (const letter_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        springs s = springs_after(c.frame);
        EXPECT_EQ(s.pos[0], c.pos);
        EXPECT_EQ(s.vel[0], c.vel);
        // The corner is the letter's centre less half its scaled size. At frame 23 the scale is
        // 3.79, so half of 26 pixels becomes 49.3, and 170 + 7 - 49.3 = 127.7 is tabled as 127.
        letter_place place = place_letter(c.frame, 0, s.pos[0], letter_w[0], letter_h, 640);
        EXPECT_EQ(place.tilt, c.tilt);
        EXPECT_EQ(place.sway, c.sway);
        EXPECT_EQ(place.bob, c.bob);
        EXPECT_EQ(place.x, c.x);
        EXPECT_EQ(place.y, c.y);
    }
}

struct row_case {
    uint32_t frame;
    int x[6];
    int y[6];
    fixed scale[6];
};

TEST(SpringLetters, WholeRow) {
    // On pass 27 letter i has the scale letter 0 had 5i passes earlier: letter 1 shows 247898 from
    // pass 22 and letter 5 shows 2596 from pass 2.
    const row_case cases[] = {
        {1, {170, 227, 285, 343, 402, 462}, {61, 55, 52, 54, 59, 65}, {0, 0, 0, 0, 0, 0}},
        {27, {132, 186, 252, 320, 398, 464}, {11, 11, 18, 31, 44, 51}, {228460, 247898, 211062, 133116, 50156, 2596}},
    };
    for (const row_case &c : cases) {
        springs s = springs_after(c.frame);
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(testing::Message() << "frame " << c.frame << " letter " << i);
            letter_place place = place_letter(c.frame, i, s.pos[i], letter_w[i], letter_h, 640);
            EXPECT_EQ(place.x, c.x[i]);
            EXPECT_EQ(place.y, c.y[i]);
            EXPECT_EQ(s.pos[i], c.scale[i]);
        }
    }
    // Tilt lags by 8 passes a letter, not 5. Letter 4 is therefore at 27 - 32 = -5 and has the
    // negative of letter 0's tilt on pass 5. Scale does not affect tilt, so 0 is passed.
    const fixed tilt_27[6] = {508576, 421112, 269536, 76928, -127392, -312320};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(place_letter(27, i, 0, letter_w[i], letter_h, 640).tilt, tilt_27[i]) << "letter " << i;
}

// Sway, tilt and bob are sines of 128 and 64 passes, each letter 8 passes
// behind its left neighbour, read from the library's table, which holds
// 65536 × sin rounded to the nearest integer.
TEST(SpringLetters, SwayTiltAndBobFollowTheirSines) {
    for (uint32_t f = 1; f <= 300; f++) {
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " letter " << i);
            // For the right-hand letters this is negative on the early passes, and the sines
            // simply run backwards from 0.
            double a = static_cast<double>(f) - 8 * i;
            // The sine is rounded before it is multiplied by 8, as with a table lookup. Rounding
            // the finished product instead could give values that are not multiples of 8.
            fixed tilt = 8 * static_cast<fixed>(std::lround(65536 * std::sin(2 * AL_PI * 2 * a / 256)));
            fixed bob = 8 * static_cast<fixed>(std::lround(65536 * std::sin(2 * AL_PI * 4 * a / 256)));
            letter_place place = place_letter(f, i, 0, letter_w[i], letter_h, 640);
            ASSERT_EQ(place.tilt, tilt);
            // fixtoi rounds to the nearest integer: the tilt of 25728 on pass 1 is 0.39 and sways
            // by 0, while 51392 on pass 2 is 0.78 and sways by 1.
            ASSERT_EQ(place.sway, fixtoi(tilt));
            ASSERT_EQ(place.bob, fixtoi(bob));
            // At scale 0 the corner is the letter's centre.
            ASSERT_EQ(place.x, 170 + 60 * i + place.sway);
            ASSERT_EQ(place.y, 60 + place.bob);
        }
    }
}

TEST(SpringLetters, LettersStartFivePassesApart) {
    springs s = springs_after(1);
    EXPECT_EQ(s.vel[0], 2596);
    for (int i = 1; i < 6; i++) {
        EXPECT_EQ(s.pos[i], 0) << "letter " << i;
        EXPECT_EQ(s.vel[i], 0) << "letter " << i;
    }
    // Letter i gets its first update on pass 5i + 1. That update changes the velocity alone, and
    // the position follows one pass later.
    for (int i = 1; i < 6; i++) {
        springs before = springs_after(5 * i);
        springs first = springs_after(5 * i + 1);
        springs second = springs_after(5 * i + 2);
        EXPECT_EQ(before.vel[i], 0) << "letter " << i;
        EXPECT_EQ(first.pos[i], 0) << "letter " << i;
        EXPECT_EQ(first.vel[i], 2596) << "letter " << i;
        EXPECT_EQ(second.pos[i], 2596) << "letter " << i;
    }
}

// Letter 0's spring position after each of its own updates, index 0 unused.
std::vector<fixed> spring_course(int updates, fixed *low_vel, fixed *high_vel) {
    std::vector<fixed> pos(updates + 1);
    fixed p = 0, v = 0;
    *low_vel = 0;
    *high_vel = 0;
    for (int n = 1; n <= updates; n++) {
        spring_step(&p, &v);
        pos[n] = p;
        *low_vel = std::min(*low_vel, v);
        *high_vel = std::max(*high_vel, v);
    }
    return pos;
}

// The spring swings about 0x20000, a scale of 2. Its first peak is 3.79 at update 23 and its first
// low is 0.40 at update 45, after which the swings shrink.
TEST(SpringLetters, SwingsOutAndSettlesIntoACycle) {
    const int updates = 20000;
    fixed low_vel, high_vel;
    std::vector<fixed> pos = spring_course(updates, &low_vel, &high_vel);
    EXPECT_EQ(pos[23], 248516);
    EXPECT_EQ(pos[45], 25985);
    EXPECT_EQ(pos[67], 224977);
    EXPECT_EQ(pos[90], 47183);
    EXPECT_EQ(*std::max_element(pos.begin(), pos.end()), 248516);
    // The zero is the starting value; the later lows stay above it.
    EXPECT_EQ(*std::min_element(pos.begin(), pos.end()), 0);
    EXPECT_EQ(low_vel, -15694);
    EXPECT_EQ(high_vel, 17550);

    // Gives the last update at which the position was further than band from 0x20000, so the
    // spring stays within the band from the next one on. It scans the whole course because each
    // swing crosses the centre and would make an early stop report too soon.
    auto last_outside = [&](fixed band) {
        int last = 0;
        for (int n = 1; n <= updates; n++) {
            if (std::abs(pos[n] - 0x20000) > band)
                last = n;
        }
        return last;
    };
    EXPECT_EQ(last_outside(0x10000 / 10), 582);
    EXPECT_EQ(last_outside(0x10000 / 20), 716);
    EXPECT_EQ(last_outside(0x10000 / 100), 1049);

    // Rounding in the damping keeps the spring from coming to rest, so it ends in a loop that
    // repeats after 398 updates, within 357 / 65536 of a scale of 2.
    for (int n = 1390; n + 398 <= updates; n++) {
        ASSERT_EQ(pos[n + 398], pos[n]) << "update " << n;
        ASSERT_LE(std::abs(pos[n] - 0x20000), 357) << "update " << n;
    }
    // Update 1389 does not yet repeat, which makes 1390 the start of the cycle.
    EXPECT_NE(pos[1389 + 398], pos[1389]);
}

// What the layer draws on pass 27, the first on which all six letters show,
// against the worked corners, tilts and scales drawn through the library.
TEST(SpringLetterPixels, Pass27IsTheWorkedRow) {
    const int x[6] = {132, 186, 252, 320, 398, 464};
    const int y[6] = {11, 11, 18, 31, 44, 51};
    const fixed tilt[6] = {508576, 421112, 269536, 76928, -127392, -312320};
    const fixed scale[6] = {228460, 247898, 211062, 133116, 50156, 2596};
    data = pixels::pack_at(32);
    ASSERT_NE(data, nullptr);
    BITMAP *expected = pixels::blank_screen();
    // Letters overlap once they have grown, so the expected row is drawn from left to right. The
    // pictures are taken by consecutive indices from DS_CRAXED1.
    for (int i = 0; i < 6; i++)
        rotate_scaled_sprite(expected, pixels::pack_bitmap(DS_CRAXED1 + i), x[i], y[i], tilt[i], scale[i]);

    buffer = pixels::blank_screen();
    // The springs keep their state between draws, so they must be put back to rest before pass 1.
    reset_layers();
    // The global frame is the loop counter because the layer reads it. Passes 1 to 26 are drawn to
    // move the springs on, and clearing before each draw leaves pass 27 alone in the buffer.
    for (frame = 1; frame <= 27; frame++) {
        pixels::clear_blank(buffer);
        draw_spring_letters();
    }
    EXPECT_GT(pixels::drawn_pixels(expected), 5000);
    EXPECT_EQ(pixels::differing_pixels(buffer, expected), 0);
    destroy_bitmap(buffer);
    destroy_bitmap(expected);
}

} // namespace
