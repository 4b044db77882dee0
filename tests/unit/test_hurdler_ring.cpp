// The hurdler ring's oscillators, scale, figure corners and the logo's
// stretch, against the values worked out for the first passes.
#include "layers.h"
#include "pixel_helpers.h"

#include "datastuffs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The placement tests pass these sizes in as plain numbers, so they run without loading the
// graphics pack, and the expected corners below were worked for them.
const int hurdler_w = 64;
const int hurdler_h = 77;
const int logo_w = 240;
const int logo_h = 66;

// Angles t1 and t2 count 256ths of a turn. In 16.16 fixed point, s is the sine of t1 and c the
// cosine of t2, so t1 = 1 gives 65536 × sin(1/256 turn) = 1608.
struct oscillator_case {
    uint32_t frame;
    uint32_t t1;
    uint32_t t2;
    fixed s;
    fixed c;
    fixed f;
};

TEST(RingOscillators, WorkedValues) {
    const oscillator_case cases[] = {
        {1, 1, 1, 1608, 65516, 98304},
        {5, 6, 5, 9616, 65043, 98518},
    };
    for (const oscillator_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        EXPECT_EQ(ring_t1(c.frame), c.t1);
        EXPECT_EQ(ring_t2(c.frame), c.t2);
        EXPECT_EQ(ring_sine(c.frame), c.s);
        EXPECT_EQ(ring_cosine(c.frame), c.c);
        EXPECT_EQ(ring_scale(c.s, c.c), c.f);
    }
    // The double nearest 1.4 lies just below it, so ten times it is 13.99… and truncates to 13.
    // The double nearest 1.1 lies just above it and gives 11. A multiply that rounds to a double
    // before truncating would give 14 for the first.
    EXPECT_EQ(ring_t1(10), 13u);
    EXPECT_EQ(ring_t2(10), 11u);
}

// frame × c truncated, for the double c exactly as it is stored: its
// 53-bit significand times frame, in integers.
uint32_t exact_product(uint32_t frame, double c) {
    int exponent = 0;
    // frexp splits c into a fraction in [0.5, 1) and a power of two, so scaling the fraction by
    // 2^53 gives a whole number with no bits lost. For 1.4 the exponent is 1 and the final shift
    // is 52.
    const double fraction = std::frexp(c, &exponent);
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
    // The significand fills 53 bits and frame 200000 needs 18 more, which overflows 64 bits.
    const unsigned __int128 product = static_cast<unsigned __int128>(significand) * frame;
    return static_cast<uint32_t>(product >> (53 - exponent));
}

TEST(RingOscillators, AreTheExactProductsOfTheDoubles1Point4And1Point1) {
    for (uint32_t f = 1; f <= 200000; f++) {
        ASSERT_EQ(ring_t1(f), exact_product(f, 1.4)) << "frame " << f;
        ASSERT_EQ(ring_t2(f), exact_product(f, 1.1)) << "frame " << f;
    }
}

TEST(RingOscillators, ScaleRepeatsAfter2560TicksWithinItsRange) {
    fixed lowest = 0x7fffffff;
    fixed highest = 0;
    // 2560 ticks is the first span that turns both angles a whole number of times: 1.4 × 2560 = 14
    // × 256 and 1.1 × 2560 = 11 × 256. Counting starts at 1 because frame 0 does not fit the
    // cycle: its t1 is 0, while frame 2560 truncates to 3583, one short of 14 turns.
    for (uint32_t f = 1; f <= 2560; f++) {
        fixed scale = ring_scale(ring_sine(f), ring_cosine(f));
        lowest = std::min(lowest, scale);
        highest = std::max(highest, scale);
        ASSERT_EQ(ring_scale(ring_sine(f + 2560), ring_cosine(f + 2560)), scale) << "frame " << f;
    }
    EXPECT_EQ(lowest, 34376);
    EXPECT_EQ(highest, 125310);
}

// The angle is in whole 256ths of a turn and is not wrapped, so figure 7 has 289 rather than 33.
struct figure_case {
    int k;
    int image;
    int x;
    int y;
    int angle;
};

// The eight figures of the first pass, at scale 98304 (1.5).
const figure_case first_pass_figures[] = {
    {0, DS_HURDLER1, 422, 87, 65},   {1, DS_HURDLER3, 375, 192, 97},  {2, DS_HURDLER5, 269, 234, 129},
    {3, DS_HURDLER7, 164, 188, 161}, {4, DS_HURDLER1, 122, 81, 193},  {5, DS_HURDLER3, 168, -23, 225},
    {6, DS_HURDLER5, 275, -65, 257}, {7, DS_HURDLER7, 380, -19, 289},
};

TEST(RingFigures, FirstPass) {
    for (const figure_case &c : first_pass_figures) {
        SCOPED_TRACE(testing::Message() << "figure " << c.k);
        EXPECT_EQ(hurdler_image(1, c.k), c.image);
        // The corner is that of the scaled, unturned image. Figures 0 and 4 face each other: their
        // x values average (422 + 122) / 2 = 272, and half the scaled width of 96 puts the ring's
        // centre at 320, the middle of a 640-pixel screen.
        figure_place place = place_hurdler(1, c.k, 98304, hurdler_w, hurdler_h, 640);
        EXPECT_EQ(place.x, c.x);
        EXPECT_EQ(place.y, c.y);
        EXPECT_EQ(place.angle, itofix(c.angle));
    }
}

TEST(RingFigures, OppositeFiguresShowTheSameImageAndEachImageLastsTwoTicks) {
    for (uint32_t f = 1; f <= 64; f++) {
        // Neighbouring figures are two images apart, so four figures on the sequence of eight has
        // come round to the same image.
        for (int k = 0; k < 4; k++)
            ASSERT_EQ(hurdler_image(f, k), hurdler_image(f, k + 4)) << "frame " << f;
        int image = hurdler_image(f, 0);
        ASSERT_GE(image, DS_HURDLER1);
        ASSERT_LE(image, DS_HURDLER8);
        ASSERT_EQ(hurdler_image(f + 16, 0), image) << "frame " << f;
    }
    // The image changes on even frames: 2 and 3 share the second one, 15 still shows the eighth
    // and 16 starts over.
    EXPECT_EQ(hurdler_image(2, 0), DS_HURDLER2);
    EXPECT_EQ(hurdler_image(3, 0), DS_HURDLER2);
    EXPECT_EQ(hurdler_image(15, 0), DS_HURDLER8);
    EXPECT_EQ(hurdler_image(16, 0), DS_HURDLER1);
}

TEST(RingFigures, CornersStayInTheirRangeOverAWholeCycle) {
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
    for (uint32_t f = 1; f <= 2560; f++) {
        fixed scale = ring_scale(ring_sine(f), ring_cosine(f));
        for (int k = 0; k < 8; k++) {
            figure_place place = place_hurdler(f, k, scale, hurdler_w, hurdler_h, 640);
            min_x = std::min(min_x, place.x);
            max_x = std::max(max_x, place.x);
            min_y = std::min(min_y, place.y);
            max_y = std::max(max_y, place.y);
            // Eight figures 32 units apart fill the 256-unit turn, and the whole ring turns one
            // unit a frame. The largest angle here, 2848, still fits the integer part of a fixed.
            ASSERT_EQ(place.angle, itofix(f + 64 + 32 * k)) << "frame " << f << " figure " << k;
        }
    }
    EXPECT_EQ(min_x, 68);
    EXPECT_EQ(max_x, 449);
    EXPECT_EQ(min_y, -137);
    EXPECT_EQ(max_y, 243);
}

struct logo_case {
    fixed s;
    fixed c;
    int x, y, w, h;
};

// Width follows s and height follows c, each running from the logo's own size at -1 to twice that
// at 1. For s = 1608 the width is 240 × (1.5 + 0.0245 / 2), about 363. The vertical centre stays
// at 150: 84 + 132 / 2 and 117 + 66 / 2.
TEST(RingLogo, StretchAndPosition) {
    const logo_case cases[] = {
        {1608, 65516, 139, 84, 363, 132},
        {9616, 65043, 131, 84, 378, 132},
        {0x10000, 0x10000, 80, 84, 480, 132},
        {-0x10000, -0x10000, 200, 117, 240, 66},
    };
    for (const logo_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " c " << c.c);
        logo_place place = place_logo(c.s, c.c, logo_w, logo_h, 640);
        EXPECT_EQ(place.x, c.x);
        EXPECT_EQ(place.y, c.y);
        EXPECT_EQ(place.w, c.w);
        EXPECT_EQ(place.h, c.h);
    }
}

// What the layer draws on the first pass, against the worked places drawn
// through the library's own calls: the figures in order, the logo over them.
TEST(RingPixels, FirstPassIsTheWorkedFiguresAndLogo) {
    data = pixels::pack_at(32);
    ASSERT_NE(data, nullptr);
    BITMAP *expected = pixels::blank_screen();
    // Overlapping figures hide one another by drawing order, so this loop has to go from 0 to 7
    // and the logo has to come last.
    for (const figure_case &c : first_pass_figures)
        rotate_scaled_sprite(expected, pixels::pack_bitmap(c.image), c.x, c.y, itofix(c.angle), 98304);
    stretch_sprite(expected, pixels::pack_bitmap(DS_LOGO), 139, 84, 363, 132);

    buffer = pixels::blank_screen();
    // The layer takes its angles and images from the global frame, so it must be 1 before the draw
    // for the tabled places to apply.
    frame = 1;
    draw_hurdler_ring();
    // Two blank bitmaps would also compare equal, so the expected picture must first be shown to
    // hold something.
    EXPECT_GT(pixels::drawn_pixels(expected), 20000);
    EXPECT_EQ(pixels::differing_pixels(buffer, expected), 0);
    destroy_bitmap(buffer);
    destroy_bitmap(expected);
}

} // namespace
