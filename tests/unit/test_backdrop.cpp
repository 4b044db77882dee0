// The raster backdrop's phase, row offsets and row tints, checked against
// values worked out by hand from the cosine table and hsv_to_rgb.
#include "layers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A pass's phase is the sum of the steps of passes 1 up to it, so it is rebuilt from zero on each
// call, and frame 0 gives 0.
fixed phase_after(uint32_t frame) {
    fixed phase = 0;
    for (uint32_t f = 1; f <= frame; f++)
        phase += backdrop_step(f);
    return phase;
}

struct phase_case {
    uint32_t frame;
    fixed phase;
};

// Pass 2 adds a step of 12864 to the 6432 of pass 1, which gives 19296. Passes 255 and 256 share a
// phase because the step of pass 256 is 0.
TEST(BackdropPhase, FollowsFrameAlone) {
    const phase_case cases[] = {
        {1, 6432},       {2, 19296},      {3, 38592},      {4, 64320}, {5, 96472},
        {128, 42984432}, {255, 85444576}, {256, 85444576}, {512, 0},
    };
    for (const phase_case &c : cases)
        EXPECT_EQ(phase_after(c.frame), c.phase) << "frame " << c.frame;
}

TEST(BackdropPhase, StepsFollowASineOf512Ticks) {
    EXPECT_EQ(backdrop_step(128), itofix(8));
    EXPECT_EQ(backdrop_step(384), itofix(-8));
    EXPECT_EQ(backdrop_step(256), 0);
    EXPECT_EQ(backdrop_step(512), 0);
    EXPECT_EQ(backdrop_step(1), backdrop_step(513));
}

TEST(BackdropPhase, NeverNegativeAndBackToZeroEvery512Passes) {
    fixed phase = 0;
    fixed highest = 0;
    // Three periods on one running sum: a remainder left at pass 512 would be carried on and show
    // again at 1024 and 1536.
    for (uint32_t f = 1; f <= 3 * 512; f++) {
        phase += backdrop_step(f);
        ASSERT_GE(phase, 0) << "frame " << f;
        highest = std::max(highest, phase);
        if (f % 512 == 0) {
            EXPECT_EQ(phase, 0) << "frame " << f;
        }
    }
    EXPECT_EQ(highest, 85444576);
}

struct row_case {
    fixed phase;
    int row;
    int dx;
    int dy;
    // In degrees and not wrapped at 360: phase 85444576 / 65536 is 1303.78, whose tint is that of
    // 1303.78 - 3 * 360 = 223.78 degrees.
    double hue;
    int r, g, b;
};

TEST(BackdropRows, OffsetsHueAndTint) {
    const row_case cases[] = {
        {6432, 0, -50, -40, 0.098, 255, 0, 0},        {6432, 64, -40, -50, 32.098, 255, 136, 0},
        {6432, 128, -50, -60, 64.098, 238, 255, 0},   {6432, 192, -60, -50, 96.098, 102, 255, 0},
        {6432, 256, -50, -40, 128.098, 0, 255, 34},   {6432, 479, -57, -43, 239.098, 0, 4, 255},
        {85444576, 0, -44, -42, 1303.78, 0, 69, 255}, {0, 0, -50, -40, 0.0, 255, 0, 0},
    };
    for (const row_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " row " << c.row);
        EXPECT_EQ(backdrop_dx(c.phase, c.row), c.dx);
        EXPECT_EQ(backdrop_dy(c.phase, c.row), c.dy);
        float hue = backdrop_hue(c.phase, c.row);
        EXPECT_NEAR(hue, c.hue, 0.005);
        int r, g, b;
        hsv_to_rgb(hue, 1.0f, 1.0f, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(BackdropRows, HueClimbsOneDegreeEveryTwoRows) {
    // The row is halved in whole numbers, so rows 0 and 1 share a hue and row 7 adds 3 to the
    // phase's 100 degrees.
    EXPECT_EQ(backdrop_hue(0, 0), 0.0f);
    EXPECT_EQ(backdrop_hue(0, 1), 0.0f);
    EXPECT_EQ(backdrop_hue(0, 2), 1.0f);
    EXPECT_EQ(backdrop_hue(0, 479), 239.0f);
    EXPECT_EQ(backdrop_hue(itofix(100), 7), 103.0f);
}

TEST(BackdropRows, WobbleTurnsOnceIn256RowsAndStaysOnThePicture) {
    // Steps of 7 try 74 of the 512 passes, the first and the last among them.
    for (uint32_t f = 1; f <= 512; f += 7) {
        fixed phase = phase_after(f);
        for (int row = 0; row < 480; row++) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " row " << row);
            int dx = backdrop_dx(phase, row);
            int dy = backdrop_dy(phase, row);
            ASSERT_GE(dx, -60);
            ASSERT_LE(dx, -40);
            ASSERT_GE(dy, -60);
            ASSERT_LE(dy, -40);
            // Rows 0 to 223 are the ones with a row 256 further down among the 480.
            if (row + 256 < 480) {
                ASSERT_EQ(backdrop_dx(phase, row + 256), dx);
                ASSERT_EQ(backdrop_dy(phase, row + 256), dy);
            }
        }
    }
}

} // namespace
