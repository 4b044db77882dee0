// The layers drawn with the real pack: the backdrop's scanlines against the
// picture rows they must come from, the strip, the clip the backdrop leaves,
// the backdrop and scroller where their steps leave them, and whole frames
// of intro-frames rebuilt one layer of the intro's table at a time.
#include "intro.h"
#include "layers.h"
#include "pixel_helpers.h"

#include "datastuffs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace pixels;

namespace {

const int screen_w = 640;
const int screen_h = 480;

struct table_row {
    int row;
    int dx;
    int dy;
    rgb colour;
};

// The first pass (backdrop phase 6432): where each row takes the picture
// from and the colour it is tinted towards.
const table_row first_pass_rows[] = {
    {0, -50, -40, {255, 0, 0}},     {64, -40, -50, {255, 136, 0}}, {128, -50, -60, {238, 255, 0}},
    {192, -60, -50, {102, 255, 0}}, {256, -50, -40, {0, 255, 34}}, {479, -57, -43, {0, 4, 255}},
};

// Lit level 64 moves a pixel 65/256 of the way to the row colour.
double tinted(int picture, int tint) { return picture + (tint - picture) * 65.0 / 256.0; }

TEST(BackdropPixels, FirstPassRowsAreTheirPictureRowsTinted) {
    // At 16 bits a channel has 5 or 6 bits: a step of up to 8.2 either side.
    const struct {
        int depth;
        double tolerance;
    } depths[] = {{32, 1.0}, {16, 9.0}};
    for (const auto &d : depths) {
        SCOPED_TRACE(testing::Message() << d.depth << " bits");
        data = pack_at(d.depth);
        ASSERT_NE(data, nullptr);
        buffer = create_bitmap(screen_w, screen_h);
        draw_raster_rows(6432);
        BITMAP *bg = pack_bitmap(DS_BG);
        for (const table_row &t : first_pass_rows) {
            int off = 0;
            for (int x = 0; x < screen_w; x++) {
                rgb picture = pixel(bg, x - t.dx, t.row - t.dy);
                rgb drawn = pixel(buffer, x, t.row);
                if (std::fabs(drawn.r - tinted(picture.r, t.colour.r)) > d.tolerance ||
                    std::fabs(drawn.g - tinted(picture.g, t.colour.g)) > d.tolerance ||
                    std::fabs(drawn.b - tinted(picture.b, t.colour.b)) > d.tolerance)
                    off++;
            }
            EXPECT_EQ(off, 0) << "pixels of row " << t.row << " off their tinted picture pixel";
        }
        // The later layers must be able to draw anywhere.
        int x1, y1, x2, y2;
        get_clip_rect(buffer, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, 0);
        EXPECT_EQ(y1, 0);
        EXPECT_EQ(x2, screen_w - 1);
        EXPECT_EQ(y2, screen_h - 1);
        EXPECT_TRUE(get_clip_state(buffer));
        destroy_bitmap(buffer);
    }
}

TEST(BackdropPixels, StripAddsHalfItsGreyOverTheBottom64Rows) {
    data = pack_at(32);
    ASSERT_NE(data, nullptr);
    buffer = create_bitmap(screen_w, screen_h);
    const rgb base = {10, 100, 200};
    clear_to_color(buffer, makecol(base.r, base.g, base.b));
    draw_gradient_strip();
    BITMAP *grad = pack_bitmap(DS_GRAD);
    for (int y = 0; y < screen_h; y++) {
        int gain = y < 416 ? 0 : pixel(grad, 0, y - 416).r / 2;
        rgb expected = {std::min(255, base.r + gain), std::min(255, base.g + gain), std::min(255, base.b + gain)};
        for (int x = 0; x < screen_w; x += 37)
            ASSERT_EQ(pixel(buffer, x, y), expected) << "at (" << x << ", " << y << ")";
    }
    EXPECT_EQ(pixel(buffer, 0, 416), (rgb{137, 227, 255}));
    EXPECT_EQ(pixel(buffer, 0, 479), (rgb{74, 164, 255}));
    destroy_bitmap(buffer);
}

// The pixels one layer writes, found by drawing it over two different
// backgrounds: those that come out the same both times are its own; -1
// marks the others.
std::vector<int> own_pixels(const std::function<void()> &draw) {
    std::vector<int> first(screen_w * screen_h);
    std::vector<int> own(screen_w * screen_h, -1);
    clear_to_color(buffer, makecol(1, 2, 3));
    draw();
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++)
            first[y * screen_w + x] = getpixel(buffer, x, y);
    clear_to_color(buffer, makecol(250, 251, 252));
    draw();
    for (int y = 0; y < screen_h; y++) {
        for (int x = 0; x < screen_w; x++) {
            int c = getpixel(buffer, x, y);
            if (c == first[y * screen_w + x])
                own[y * screen_w + x] = c;
        }
    }
    return own;
}

struct layer_count {
    const char *name;
    long pixels;
};

// The pixels layer l writes on pass n, Space held on the passes space(pass)
// says: its passes before n drawn out of sight, from its reset on, so that
// pass n starts from the state they leave.
std::vector<int> layer_pixels(const layer &l, uint32_t n, const std::function<bool(uint32_t)> &space) {
    BITMAP *unseen = create_bitmap(1, 1);
    auto own = own_pixels([&] {
        BITMAP *seen = buffer;
        buffer = unseen;
        if (l.reset)
            l.reset();
        for (frame = 1; frame < n; frame++) {
            key[KEY_SPACE] = space(frame);
            l.draw();
        }
        buffer = seen;
        key[KEY_SPACE] = space(n);
        l.draw();
    });
    key[KEY_SPACE] = 0;
    destroy_bitmap(unseen);
    return own;
}

// The frame of pass n rebuilt on black from each layer's own pixels, bottom
// layer first. Counts each layer's pixels and fails on any pixel of the
// mask colour a layer over the bottom one writes.
BITMAP *rebuild_frame(uint32_t n, const std::function<bool(uint32_t)> &space, std::vector<layer_count> *counts) {
    std::vector<std::vector<int>> own;
    for (const layer &l : layers)
        own.push_back(layer_pixels(l, n, space));
    // The rebuilt picture is what the layers mean to draw, whatever clip the
    // backdrop leaves behind.
    set_clip_state(buffer, FALSE);
    clear_to_color(buffer, makecol(0, 0, 0));
    const int mask = bitmap_mask_color(buffer);
    for (size_t i = 0; i < own.size(); i++) {
        long count = 0;
        long masked = 0;
        for (int y = 0; y < screen_h; y++) {
            for (int x = 0; x < screen_w; x++) {
                int c = own[i][y * screen_w + x];
                if (c < 0)
                    continue;
                putpixel(buffer, x, y, c);
                count++;
                masked += c == mask;
            }
        }
        if (i > 0) {
            EXPECT_EQ(masked, 0) << layers[i].name << " writes pixels of the mask colour";
        }
        counts->push_back({layers[i].name, count});
    }
    return buffer;
}

// The layers whose drawing follows from a position they keep, drawn on pass
// n as their arithmetic says: the backdrop at the sum of its steps, the
// scroller where its steps leave it.
TEST(LayerPixels, BackdropAndScrollerDrawWhereTheirStepsLeaveThem) {
    data = pack_at(32);
    ASSERT_NE(data, nullptr);
    buffer = create_bitmap(screen_w, screen_h);
    const auto space = [](uint32_t f) { return f >= 40 && f <= 70; };
    for (uint32_t n : {1u, 27u, 70u, 600u}) {
        SCOPED_TRACE(testing::Message() << "pass " << n);
        fixed phase = 0;
        for (uint32_t f = 1; f <= n; f++)
            phase += backdrop_step(f);
        const int len = static_cast<int>(std::strlen(scroll_text));
        scroll_step step = {0, 0, 20};
        for (uint32_t f = 1; f <= n; f++)
            step = advance_scroll(step.scroll_x, space(f), len, screen_w);
        const auto backdrop = own_pixels([&] {
            draw_raster_rows(phase);
            draw_gradient_strip();
        });
        const auto scroller = own_pixels([&] { draw_scroll_chars(step.scroll_x, step.first, step.amp); });
        EXPECT_TRUE(layer_pixels({"backdrop", draw_backdrop, reset_backdrop}, n, space) == backdrop)
            << "the backdrop off its phase";
        EXPECT_TRUE(layer_pixels({"scroller", draw_scroller, reset_scroller}, n, space) == scroller)
            << "the scroller off its position";
    }
    destroy_bitmap(buffer);
}

// The rebuild stacks the layers as the table does: the table must keep the
// intro's own four bottom to top, the backdrop first, wherever another
// layer goes among them.
TEST(WholeFrames, TableKeepsTheIntrosLayersBottomToTop) {
    const char *bottom_to_top[] = {"backdrop", "hurdler_ring", "spring_letters", "scroller"};
    size_t next = 0;
    for (const layer &l : layers)
        if (next < std::size(bottom_to_top) && std::string(l.name) == bottom_to_top[next])
            next++;
    EXPECT_EQ(next, std::size(bottom_to_top));
    EXPECT_STREQ(layers[0].name, "backdrop");
}

struct frame_case {
    const char *args;
    uint32_t pass;
    uint32_t space_from;
    uint32_t space_to;
};

// Catches a layer drawn off the table's order, a clip left set, a missing mask
// and any drift of the renderer from the layers' own arithmetic.
TEST(WholeFrames, AreTheLayersStackedBottomToTop) {
    const frame_case cases[] = {
        {"1 27 100 600", 1, 0, 0},   {"1 27 100 600", 27, 0, 0},       {"1 27 100 600", 100, 0, 0},
        {"1 27 100 600", 600, 0, 0}, {"--space 40-70 70", 70, 40, 70},
    };
    std::string last_args;
    std::string dir;
    for (const frame_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << " of intro-frames " << c.args);
        if (c.args != last_args) {
            dir = scratch_dir("stacked-" + std::to_string(c.pass));
            ASSERT_EQ(run_frames(std::string("--out '") + dir + "' " + c.args), 0);
            last_args = c.args;
        }
        BITMAP *drawn = load_frame(dir + "/frame-" + std::to_string(c.pass) + ".bmp");
        ASSERT_NE(drawn, nullptr);

        data = pack_at(32);
        ASSERT_NE(data, nullptr);
        buffer = create_bitmap(screen_w, screen_h);
        std::vector<layer_count> counts;
        rebuild_frame(
            c.pass, [&](uint32_t f) { return f >= c.space_from && f <= c.space_to; }, &counts);
        for (const layer_count &layer : counts) {
            // On the first pass every letter still has scale 0, and the
            // scroller shows two columns of its first cell at most.
            if (c.pass == 1 && std::string(layer.name) == "spring_letters")
                EXPECT_EQ(layer.pixels, 0);
            else if (c.pass == 1 && std::string(layer.name) == "scroller")
                EXPECT_LE(layer.pixels, 2 * 16 * 2);
            else
                EXPECT_GT(layer.pixels, 0) << layer.name << " draws nothing";
        }
        EXPECT_EQ(differing_pixels(drawn, buffer), 0);
        destroy_bitmap(buffer);
        destroy_bitmap(drawn);
    }
}

} // namespace
