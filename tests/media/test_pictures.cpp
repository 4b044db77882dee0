// Checks the committed still pictures in media/: the backdrop photograph, the
// gradient strip, the six spring letters, the logo and the window's icon.
#include "bmp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using pixel = bmp_pixel;

struct picture {
    int w = 0, h = 0, bpp = 0;
    std::vector<pixel> px; // row 0 at the top
};

const pixel &pixel_at(const picture &p, int x, int y) { return p.px[static_cast<size_t>(y) * p.w + x]; }

// An uncompressed 24-bit BMP from media/; leaves w = 0 on anything else.
picture load(const std::string &name) {
    bmp_image b = read_bmp(std::string(MEDIA_DIR) + "/" + name);
    picture p;
    p.bpp = b.bits;
    if (!b.px.empty()) {
        p.w = b.width;
        p.h = b.height;
        p.px = std::move(b.px);
    }
    return p;
}

bool is_mask(const pixel &p) { return p.r == 255 && p.g == 0 && p.b == 255; }

// Close enough to magenta to leave a pink fringe after masking.
bool near_magenta(const pixel &p) { return p.r > 160 && p.b > 160 && p.g < 100; }

int count_mask(const picture &p) {
    int n = 0;
    for (const pixel &q : p.px)
        n += is_mask(q);
    return n;
}

bool has_mask_neighbour(const picture &p, int x, int y) {
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx >= 0 && ny >= 0 && nx < p.w && ny < p.h && is_mask(pixel_at(p, nx, ny)))
            return true;
    }
    return false;
}

struct size_case {
    const char *file;
    int w, h;
};

const size_case sizes[] = {
    {"bg.bmp", 740, 580},    {"grad.bmp", 640, 128},  {"craxed1.bmp", 26, 30},
    {"craxed2.bmp", 26, 30}, {"craxed3.bmp", 26, 30}, {"craxed4.bmp", 30, 30},
    {"craxed5.bmp", 26, 30}, {"craxed6.bmp", 27, 30}, {"logo.bmp", 240, 66},
};

TEST(pictures, every_picture_is_24_bit_at_its_size) {
    for (const size_case &c : sizes) {
        SCOPED_TRACE(c.file);
        const picture p = load(c.file);
        EXPECT_EQ(p.bpp, 24);
        EXPECT_EQ(p.w, c.w);
        EXPECT_EQ(p.h, c.h);
    }
}

TEST(backdrop, grey_within_level_245_and_never_magenta) {
    const picture p = load("bg.bmp");
    ASSERT_EQ(p.w, 740);
    int lo = 255, hi = 0, not_grey = 0;
    for (const pixel &q : p.px) {
        not_grey += !(q.r == q.g && q.g == q.b);
        lo = std::min(lo, q.r);
        hi = std::max(hi, q.r);
    }
    EXPECT_EQ(not_grey, 0);
    EXPECT_LE(hi, 245);
    EXPECT_EQ(count_mask(p), 0);
    // A photograph, not a wash: it reaches near black and near white.
    EXPECT_LT(lo, 40);
    EXPECT_GT(hi, 220);
}

// Every scanline is shown shifted and tinted on its own, so no row may be flat.
TEST(backdrop, every_row_and_column_has_texture) {
    const picture p = load("bg.bmp");
    ASSERT_EQ(p.w, 740);
    auto spread = [&](int n, auto level) {
        double sum = 0, sq = 0;
        for (int i = 0; i < n; ++i) {
            const double v = level(i);
            sum += v;
            sq += v * v;
        }
        const double mean = sum / n;
        return std::sqrt(sq / n - mean * mean);
    };
    for (int y = 0; y < p.h; ++y)
        EXPECT_GT(spread(p.w, [&](int x) { return pixel_at(p, x, y).r; }), 4.0) << "row " << y;
    for (int x = 0; x < p.w; ++x)
        EXPECT_GT(spread(p.h, [&](int y) { return pixel_at(p, x, y).r; }), 10.0) << "column " << x;
}

TEST(gradient, rows_are_uniform_and_follow_the_ramp) {
    const picture p = load("grad.bmp");
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 128);
    for (int y = 0; y < p.h; ++y) {
        const int want = y <= 64 ? 255 - 2 * y : 254 - 2 * y;
        int wrong = 0;
        for (int x = 0; x < p.w; ++x) {
            const pixel &q = pixel_at(p, x, y);
            wrong += !(q.r == want && q.g == want && q.b == want);
        }
        EXPECT_EQ(wrong, 0) << "row " << y << " should be level " << want;
    }
    EXPECT_EQ(pixel_at(p, 0, 0).r, 255);
    EXPECT_EQ(pixel_at(p, 0, 64).r, 127);
    EXPECT_EQ(pixel_at(p, 0, 65).r, 124);
    EXPECT_EQ(pixel_at(p, 0, 127).r, 0);
}

struct sprite_case {
    const char *file;
    int mask_min, mask_max; // designed mask area
    pixel outline, shadow;  // the solid colours that may meet the mask
};

const pixel letter_outline = {72, 38, 14};
const pixel logo_outline = {40, 18, 6};
const pixel logo_shadow = {12, 6, 2};

bool same(const pixel &a, const pixel &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Letter openings are drawn to exact pixel counts: C's opening 6 x 13, R's
// two-pixel notch, the solid A, X's four 30-pixel notches, E's two 6 x 3 gaps
// and D's two corner triangles with 13-pixel legs. The logo is about half mask.
const sprite_case sprites[] = {
    {"craxed1.bmp", 78, 78, letter_outline, letter_outline},
    {"craxed2.bmp", 2, 2, letter_outline, letter_outline},
    {"craxed3.bmp", 0, 0, letter_outline, letter_outline},
    {"craxed4.bmp", 120, 120, letter_outline, letter_outline},
    {"craxed5.bmp", 36, 36, letter_outline, letter_outline},
    {"craxed6.bmp", 182, 182, letter_outline, letter_outline},
    {"logo.bmp", 15840 * 35 / 100, 15840 * 55 / 100, logo_outline, logo_shadow},
};

TEST(sprites, mask_area_hard_edges_and_outline) {
    for (const sprite_case &c : sprites) {
        SCOPED_TRACE(c.file);
        const picture p = load(c.file);
        ASSERT_GT(p.w, 0);
        const int masked = count_mask(p);
        EXPECT_GE(masked, c.mask_min);
        EXPECT_LE(masked, c.mask_max);
        int fringe = 0, unframed = 0, outline = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const pixel &q = pixel_at(p, x, y);
                if (is_mask(q))
                    continue;
                fringe += near_magenta(q);
                const bool is_outline = same(q, c.outline);
                outline += is_outline;
                // Shapes meet the mask only through their solid outline or shadow.
                unframed += has_mask_neighbour(p, x, y) && !is_outline && !same(q, c.shadow);
            }
        EXPECT_EQ(fringe, 0);
        EXPECT_EQ(unframed, 0);
        EXPECT_GE(outline, p.w * p.h / 20);
    }
}

// Bevel: edges facing up are lit, edges facing down are in shade.
TEST(letters, grey_faces_lit_from_above) {
    for (int i = 1; i <= 6; ++i) {
        const std::string file = "craxed" + std::to_string(i) + ".bmp";
        SCOPED_TRACE(file);
        const picture p = load(file);
        ASSERT_GT(p.w, 0);
        auto is_face = [&](int x, int y) {
            const pixel &q = pixel_at(p, x, y);
            return q.r == q.g && q.g == q.b && q.r > 60;
        };
        double top = 0, bottom = 0;
        int ntop = 0, nbottom = 0, faces = 0;
        for (int y = 1; y + 1 < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                if (!is_face(x, y))
                    continue;
                ++faces;
                if (!is_face(x, y - 1)) {
                    top += pixel_at(p, x, y).r;
                    ++ntop;
                }
                if (!is_face(x, y + 1)) {
                    bottom += pixel_at(p, x, y).r;
                    ++nbottom;
                }
            }
        EXPECT_GE(faces, p.w * p.h / 4);
        ASSERT_GT(ntop, 0);
        ASSERT_GT(nbottom, 0);
        EXPECT_GT(top / ntop, bottom / nbottom + 60.0);
    }
}

// Outline and recess are shaded, not one flat plate: apart from the mask,
// whose area is fixed per letter, no colour covers a fifth of a letter.
TEST(letters, no_colour_but_the_mask_covers_a_fifth) {
    for (int i = 1; i <= 6; ++i) {
        const std::string file = "craxed" + std::to_string(i) + ".bmp";
        SCOPED_TRACE(file);
        const picture p = load(file);
        ASSERT_GT(p.w, 0);
        std::vector<std::pair<pixel, int>> counts;
        for (const pixel &q : p.px) {
            if (is_mask(q))
                continue;
            auto same = [&](const std::pair<pixel, int> &c) {
                return c.first.r == q.r && c.first.g == q.g && c.first.b == q.b;
            };
            auto it = std::find_if(counts.begin(), counts.end(), same);
            if (it == counts.end())
                counts.push_back({q, 1});
            else
                ++it->second;
        }
        int largest = 0;
        for (const auto &c : counts)
            largest = std::max(largest, c.second);
        EXPECT_LE(largest * 5, p.w * p.h) << largest << " of " << p.w * p.h << " pixels in one colour";
    }
}

// The lettering and its outline cast a one-pixel shadow to the lower right:
// no pixel of them has the mask below and to the right of it, and the shadow
// lies only there.
TEST(logo, drop_shadow_to_the_lower_right) {
    const picture p = load("logo.bmp");
    ASSERT_EQ(p.w, 240);
    int open_lower_right = 0, stray_shadow = 0, shadow = 0;
    for (int y = 0; y + 1 < p.h; ++y)
        for (int x = 0; x + 1 < p.w; ++x) {
            const pixel &q = pixel_at(p, x, y);
            if (!is_mask(q) && !same(q, logo_shadow) && is_mask(pixel_at(p, x + 1, y + 1)))
                ++open_lower_right;
            if (same(pixel_at(p, x + 1, y + 1), logo_shadow)) {
                ++shadow;
                stray_shadow += is_mask(q) || same(q, logo_shadow);
            }
        }
    EXPECT_EQ(open_lower_right, 0);
    EXPECT_EQ(stray_shadow, 0);
    EXPECT_GT(shadow, 200);
}

TEST(logo, lettering_is_shaded_gold) {
    const picture p = load("logo.bmp");
    ASSERT_EQ(p.w, 240);
    int gold = 0, cold = 0, lo = 255, hi = 0;
    for (const pixel &q : p.px) {
        if (is_mask(q) || (q.r == logo_outline.r && q.g == logo_outline.g && q.b == logo_outline.b))
            continue;
        if (q.r < 120)
            continue; // outline blended into the edge of a stroke
        ++gold;
        cold += !(q.r >= q.g && q.g >= q.b);
        lo = std::min(lo, q.g);
        hi = std::max(hi, q.g);
    }
    EXPECT_GE(gold, p.w * p.h / 4);
    EXPECT_EQ(cold, 0);
    // A metallic ramp, not a flat fill: light yellow down to orange-brown.
    EXPECT_GT(hi - lo, 120);
}

// The quoted strings of an XPM file, in order: its header, colours and rows.
std::vector<std::string> xpm_strings(const std::string &path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return out;
}

// Quantised finely enough that the V's shine and the disc's glow are ramps,
// not a few flat bands: at least 100 colours in use, not counting None.
TEST(icon, uses_at_least_100_colours) {
    const std::vector<std::string> xpm = xpm_strings(std::string(MEDIA_DIR) + "/icon.xpm");
    ASSERT_FALSE(xpm.empty());
    int w = 0, h = 0, colours = 0, chars = 0;
    std::istringstream(xpm[0]) >> w >> h >> colours >> chars;
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 48);
    ASSERT_EQ(chars, 2);
    ASSERT_EQ(xpm.size(), static_cast<size_t>(1 + colours + h));
    std::set<std::string> none, used;
    for (int i = 1; i <= colours; ++i)
        if (xpm[static_cast<size_t>(i)].find(" None") != std::string::npos)
            none.insert(xpm[static_cast<size_t>(i)].substr(0, 2));
    for (int y = 0; y < h; ++y) {
        const std::string &row = xpm[static_cast<size_t>(1 + colours + y)];
        ASSERT_EQ(row.size(), static_cast<size_t>(2 * w));
        for (int x = 0; x < w; ++x)
            if (!none.count(row.substr(static_cast<size_t>(2 * x), 2)))
                used.insert(row.substr(static_cast<size_t>(2 * x), 2));
    }
    EXPECT_GE(used.size(), 100u);
}

} // namespace
