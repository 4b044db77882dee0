// Checks the eight hurdler frames in the media folder: the size and format the
// ring expects, a mostly transparent image with hard mask edges, an athlete in
// every frame, and a loop that plays smoothly, frame 8 back into frame 1.
#include "bmp_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pixel = bmp_pixel;
using image = bmp_image;

image load_bmp(const std::string &path) { return read_bmp(path); }

bool is_mask(const pixel &p) { return p.r == 255 && p.g == 0 && p.b == 255; }

std::string frame_path(int i) { return std::string(MEDIA_DIR) + "/hurdler" + std::to_string(i) + ".bmp"; }

struct shape {
    int count = 0; // figure (non-mask) pixels
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    double cx = 0, cy = 0; // centroid
};

shape measure(const image &img) {
    shape s;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (!is_mask(img.px[static_cast<size_t>(y) * img.width + x])) {
                ++s.count;
                s.cx += x;
                s.cy += y;
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y);
            }
    if (s.count > 0) {
        s.cx /= s.count;
        s.cy /= s.count;
    }
    return s;
}

class HurdlerFrame : public ::testing::TestWithParam<int> {};

TEST_P(HurdlerFrame, IsA64x77TrueColourBitmap) {
    const image img = load_bmp(frame_path(GetParam()));
    ASSERT_EQ(img.error, "");
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 77);
    EXPECT_EQ(img.bits, 24);
    EXPECT_EQ(img.compression, 0);
    EXPECT_EQ(img.px.size(), 64u * 77u);
}

TEST_P(HurdlerFrame, IsMostlyMaskWithHardEdges) {
    const image img = load_bmp(frame_path(GetParam()));
    ASSERT_EQ(img.error, "");
    ASSERT_FALSE(img.px.empty());
    int mask = 0, blended = 0;
    for (const pixel &p : img.px) {
        mask += is_mask(p);
        blended += near_magenta(p.r, p.g, p.b);
    }
    EXPECT_GE(mask * 100, 80 * static_cast<int>(img.px.size())) << mask << " mask pixels";
    EXPECT_EQ(blended, 0) << "pixels blended toward the mask colour";
}

TEST_P(HurdlerFrame, ShowsAnAthleteStandingOnTheFrameBottom) {
    const image img = load_bmp(frame_path(GetParam()));
    ASSERT_EQ(img.error, "");
    const shape s = measure(img);
    // An athlete, not a stray speck or the hurdle alone: tall, wide and solid.
    EXPECT_GE(s.count, 400);
    EXPECT_GE(s.bottom - s.top, 50);
    EXPECT_GE(s.right - s.left, 30);
    // Feet and hurdle stand near the bottom edge; the top rows stay free to rotate into.
    EXPECT_GE(s.bottom, img.height - 6);
    EXPECT_GE(s.top, 4);
}

// The hurdle's shades as painted: the posts' grey metal and the bar's red.
bool one_of(const pixel &p, const std::vector<pixel> &shades) {
    for (const pixel &q : shades)
        if (p.r == q.r && p.g == q.g && p.b == q.b)
            return true;
    return false;
}
const std::vector<pixel> post_metal = {
    {60, 66, 84}, {110, 118, 138}, {162, 170, 186}, {206, 212, 222}, {240, 244, 248}};
const std::vector<pixel> bar_red = {{92, 10, 24}, {152, 20, 30}, {210, 36, 36}, {240, 80, 60}, {255, 136, 110}};

// The bar shows in every frame, the athlete's legs clear of it, and the posts
// meet the transparency only through an outline, so turned and scaled in the
// ring they still read as one hurdle.
TEST_P(HurdlerFrame, ShowsTheBarAndOutlinedPosts) {
    const image img = load_bmp(frame_path(GetParam()));
    ASSERT_EQ(img.px.size(), 64u * 77u);
    auto at = [&](int x, int y) { return img.px[static_cast<size_t>(y) * img.width + x]; };
    int red = 0, metal = 0, bare = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            red += one_of(at(x, y), bar_red);
            if (!one_of(at(x, y), post_metal))
                continue;
            ++metal;
            const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx >= 0 && ny >= 0 && nx < img.width && ny < img.height && is_mask(at(nx, ny))) {
                    ++bare;
                    break;
                }
            }
        }
    EXPECT_GE(red, 8) << "bar pixels";
    EXPECT_GE(metal, 30) << "post pixels";
    EXPECT_EQ(bare, 0) << "post pixels touching the mask";
}

INSTANTIATE_TEST_SUITE_P(AllFrames, HurdlerFrame, ::testing::Range(1, 9));

TEST(HurdlerLoop, ConsecutiveFramesMoveSmoothly) {
    std::vector<image> frames;
    for (int i = 1; i <= 8; ++i) {
        frames.push_back(load_bmp(frame_path(i)));
        ASSERT_EQ(frames.back().error, "");
        ASSERT_EQ(frames.back().px.size(), 64u * 77u);
    }
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8; // frame 8 runs on into frame 1
        SCOPED_TRACE("frame " + std::to_string(i + 1) + " to " + std::to_string(j + 1));
        const image &a = frames[static_cast<size_t>(i)], &b = frames[static_cast<size_t>(j)];
        const shape sa = measure(a), sb = measure(b);
        int changed = 0, either = 0;
        for (size_t k = 0; k < a.px.size(); ++k) {
            const bool fa = !is_mask(a.px[k]), fb = !is_mask(b.px[k]);
            either += fa || fb;
            changed += fa != fb;
        }
        // Something moves, yet the figure overlaps itself from frame to frame.
        EXPECT_GE(changed, 60);
        EXPECT_LE(changed * 100, either * 85) << changed << " of " << either;
        // The figure drifts a few pixels per frame, never jumps: the camera
        // follows the runner and the hurdle wraps round exactly one frame width.
        EXPECT_LE(std::fabs(sa.cx - sb.cx), 7.0);
        EXPECT_LE(std::fabs(sa.cy - sb.cy), 7.0);
        EXPECT_LE(std::abs(sa.top - sb.top), 5);
        // Its size stays about the same.
        EXPECT_LE(std::abs(sa.count - sb.count) * 100, 15 * std::min(sa.count, sb.count));
    }
}

// Below the runner's soles only the hurdle's near foot stands. It must slide
// left, wrapping round the frame, so the athlete runs forward (to the right);
// played backwards the loop would be just as smooth but run the wrong way.
TEST(HurdlerLoop, GroundSlidesBackwardUnderTheRunner) {
    std::vector<image> frames;
    for (int i = 1; i <= 8; ++i) {
        frames.push_back(load_bmp(frame_path(i)));
        ASSERT_EQ(frames.back().px.size(), 64u * 77u);
    }
    const int w = 64, h = 77, band = 3;
    auto solid = [&](const image &img, int x, int y) { return !is_mask(img.px[static_cast<size_t>(y) * w + x]); };
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        SCOPED_TRACE("frame " + std::to_string(i + 1) + " to " + std::to_string(j + 1));
        const image &a = frames[static_cast<size_t>(i)], &b = frames[static_cast<size_t>(j)];
        int best_shift = -1, best_overlap = 0, solid_a = 0;
        for (int y = h - band; y < h; ++y)
            for (int x = 0; x < w; ++x)
                solid_a += solid(a, x, y);
        for (int shift = 0; shift < w; ++shift) {
            int overlap = 0;
            for (int y = h - band; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    overlap += solid(a, x, y) && solid(b, (x - shift + w) % w, y);
            if (overlap > best_overlap) {
                best_overlap = overlap;
                best_shift = shift;
            }
        }
        ASSERT_GT(solid_a, 0) << "nothing stands on the bottom rows";
        EXPECT_GE(best_overlap * 10, solid_a * 8) << "the ground pattern does not carry over";
        EXPECT_GE(best_shift, 2);
        EXPECT_LE(best_shift, 16);
    }
}

} // namespace
