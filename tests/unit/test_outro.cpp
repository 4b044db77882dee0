// The exit transition's course: angle, zoom, placement and volume per pass,
// which passes draw the snapshot, and that it ends after pass 61.
#include "intro.h"

#include <gtest/gtest.h>

#include <cmath>

class ExitTransition : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // SYSTEM_NONE starts the library without a display, which is enough for memory bitmaps.
        // The colour depth has to be set before the tests call create_bitmap or makecol, as both
        // depend on it.
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
    }
};

TEST_F(ExitTransition, CourseMatchesTheTable) {
    // Zoom falls by 1966, about 0.03, a pass: 65536 - 33 × 1966 = 658, and one more pass makes it
    // negative. From there the volume holds at 0.010, the last zoom that was drawn.
    const struct {
        int pass;
        fixed angle; // 1/256 turn a pass
        fixed zoom;
        int x, y; // -1: not drawn
        double volume;
    } table[] = {
        {1, 0x10000, 63570, 10, 7, 0.970},      {10, 0xA0000, 45876, 96, 72, 0.700},
        {20, 0x140000, 26216, 192, 144, 0.400}, {33, 0x210000, 658, 317, 238, 0.010},
        {34, 0x220000, -1308, -1, -1, 0.010},   {60, 0x3C0000, -52424, -1, -1, 0.010},
        {61, 0x3D0000, -54390, -1, -1, 0.010},
    };
    buffer = create_bitmap(640, 480);
    BITMAP *snapshot = create_bitmap(640, 480);
    // The buffer must be filled before outro_begin, which copies it into the snapshot and then
    // blackens it.
    clear_to_color(buffer, makecol(255, 255, 255));
    outro_begin(snapshot);
    EXPECT_EQ(getpixel(snapshot, 320, 240), makecol(255, 255, 255)) << "snapshot is the last frame";
    EXPECT_EQ(getpixel(buffer, 320, 240), makecol(0, 0, 0)) << "buffer starts black";

    int passes = 0;
    double volume = 1.0;
    bool more = true;
    size_t row = 0;
    int last_drawn = 0;
    while (more) {
        // The screen's centre is the fixed point of both turn and zoom, so a white snapshot shows
        // there however small it gets.
        const int before = getr(getpixel(buffer, 320, 240));
        more = outro_pass(snapshot);
        passes++;
        const int after = getr(getpixel(buffer, 320, 240));
        const bool drawn = outro_zoom >= 0;
        EXPECT_EQ(outro_volume_after(passes), outro_volume) << "pass " << passes << ": the fade known ahead";
        if (drawn) {
            volume = fixtof(outro_zoom);
            last_drawn = passes;
            EXPECT_EQ(after, 255) << "pass " << passes << " draws the snapshot at full brightness";
        } else {
            // Once the pixel has reached 0 it cannot get darker, so the limit becomes 1 and the
            // pixel has to stay 0.
            EXPECT_LT(after, before > 0 ? before : 1) << "pass " << passes << " only darkens";
        }
        // Rows are in pass order and row moves on only after a match, so the final check on row
        // proves that no tabled pass was skipped.
        if (row < std::size(table) && table[row].pass == passes) {
            EXPECT_EQ(outro_angle, table[row].angle) << "pass " << passes;
            EXPECT_EQ(outro_zoom, table[row].zoom) << "pass " << passes;
            if (table[row].x >= 0) {
                int x, y;
                // At pass 1 the picture is 640 × 0.97 = 620.8 wide, which leaves 9.6 pixels on
                // either side, rounded to 10.
                outro_corner(640, 480, outro_zoom, &x, &y);
                EXPECT_EQ(x, table[row].x) << "pass " << passes;
                EXPECT_EQ(y, table[row].y) << "pass " << passes;
            }
            EXPECT_NEAR(volume, table[row].volume, 0.0005) << "pass " << passes;
            EXPECT_NEAR(outro_volume, table[row].volume, 0.0005) << "pass " << passes;
            row++;
        }
        // Stops the loop if outro_pass keeps asking for more.
        ASSERT_LE(passes, 61);
    }
    EXPECT_EQ(row, std::size(table));
    EXPECT_EQ(passes, 61);
    EXPECT_EQ(last_drawn, 33);
    destroy_bitmap(snapshot);
    destroy_bitmap(buffer);
    // The buffer is a global shared between tests, so it must not go on pointing at a destroyed
    // bitmap.
    buffer = nullptr;
}

TEST_F(ExitTransition, FirstPassShowsTheSnapshotTurnedAndScaledAboutTheCentre) {
    buffer = create_bitmap(640, 480);
    BITMAP *snapshot = create_bitmap(640, 480);
    // A frame with a white block in its top-left corner and black elsewhere.
    clear_to_color(buffer, makecol(0, 0, 0));
    // Both corners are included, so the block is 100 pixels square.
    rectfill(buffer, 0, 0, 99, 99, makecol(255, 255, 255));
    outro_begin(snapshot);
    outro_pass(snapshot);
    // Scaled to 0.97 about the centre the block starts about 10 px in; turned
    // clockwise by 1/256 turn its corner moves right along the top edge.
    EXPECT_EQ(getpixel(buffer, 5, 5), makecol(0, 0, 0));
    EXPECT_EQ(getpixel(buffer, 60, 60), makecol(255, 255, 255));
    // The centre maps onto itself, and the snapshot is black there.
    EXPECT_EQ(getpixel(buffer, 320, 240), makecol(0, 0, 0));
    destroy_bitmap(snapshot);
    destroy_bitmap(buffer);
    buffer = nullptr;
}
