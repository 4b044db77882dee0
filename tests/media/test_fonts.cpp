// Checks the committed sources of the scroller's fonts: the gold colour font
// (scrollfont.bmp + scrollfont.txt) and its reflection font (scrollfont2.*).
#include "bmp_file.h"
#include "pixel_helpers.h"

#include <gtest/gtest.h>

#include <allegro.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const int cell = 16;
const int grid_cols = 16;
const int glyph_count = 53;

struct code_range {
    int first, last;
};
const code_range expected_ranges[] = {{32, 32}, {33, 35}, {40, 41}, {44, 57}, {60, 62}, {65, 90}, {97, 100}};

bool in_ranges(int code) {
    for (const code_range &r : expected_ranges)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

// Character codes in the order their glyphs sit in the grids.
std::vector<int> grid_codes() {
    std::vector<int> codes;
    for (const code_range &r : expected_ranges)
        for (int c = r.first; c <= r.last; ++c)
            codes.push_back(c);
    return codes;
}

int glyph_index(int code) {
    const std::vector<int> codes = grid_codes();
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code)
            return static_cast<int>(i);
    return -1;
}

int cell_x(int n) { return 1 + (n % grid_cols) * (cell + 1); }
int cell_y(int n) { return 1 + (n / grid_cols) * (cell + 1); }

void start_allegro() {
    static bool started = false;
    if (!started) {
        pixels::start_library();
        set_color_depth(32);
        started = true;
    }
}

std::string media(const char *name) { return std::string(MEDIA_DIR) + "/" + name; }

// A source image exactly as stored: no conversion to the current depth.
BITMAP *load_raw(const char *name) {
    set_color_conversion(COLORCONV_NONE);
    BITMAP *b = load_bitmap(media(name).c_str(), nullptr);
    set_color_conversion(COLORCONV_TOTAL);
    return b;
}

struct rgb {
    int r, g, b;
};
bool same(const rgb &a, const rgb &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
int packed(const rgb &c) { return (c.r << 16) | (c.g << 8) | c.b; }
const rgb magenta = {255, 0, 255};
const rgb outline_grey = {34, 34, 34};
const rgb drop_shadow = {12, 10, 8};
const rgb yellow = {255, 255, 0};

rgb pixel24(BITMAP *b, int x, int y) {
    const int p = getpixel(b, x, y);
    return {getr_depth(24, p), getg_depth(24, p), getb_depth(24, p)};
}

// Both source grids, loaded once for all tests.
BITMAP *colour = nullptr;
BITMAP *mono = nullptr;

bool sources_loaded() {
    start_allegro();
    if (!colour)
        colour = load_raw("scrollfont.bmp");
    if (!mono)
        mono = load_raw("scrollfont2.bmp");
    return colour && mono;
}

// Glyph n of the colour grid is not mask at (x, y).
bool solid(int n, int x, int y) { return !same(pixel24(colour, cell_x(n) + x, cell_y(n) + y), magenta); }

TEST(font_sources, grids_hold_53_cells_of_16x16_between_border_lines) {
    ASSERT_TRUE(sources_loaded());
    const int rows = (glyph_count + grid_cols - 1) / grid_cols;
    for (BITMAP *b : {colour, mono}) {
        EXPECT_EQ(b->w, 1 + grid_cols * (cell + 1));
        EXPECT_EQ(b->h, 1 + rows * (cell + 1));
    }
    EXPECT_EQ(bitmap_color_depth(colour), 24);
    EXPECT_EQ(bitmap_color_depth(mono), 8);
    // Every pixel outside the 53 cells is border: yellow in the colour grid,
    // index 255 in the one-colour grid; inside the cells neither appears.
    int border_inside = 0, wrong_border = 0;
    for (int y = 0; y < colour->h; ++y)
        for (int x = 0; x < colour->w; ++x) {
            const bool on_line = x % (cell + 1) == 0 || y % (cell + 1) == 0;
            const int n = (y / (cell + 1)) * grid_cols + x / (cell + 1);
            const bool border = on_line || n >= glyph_count;
            const bool yellow_here = same(pixel24(colour, x, y), yellow);
            const bool index255_here = getpixel(mono, x, y) == 255;
            if (border && (!yellow_here || !index255_here))
                ++wrong_border;
            if (!border && (yellow_here || index255_here))
                ++border_inside;
        }
    EXPECT_EQ(wrong_border, 0);
    EXPECT_EQ(border_inside, 0);
}

TEST(font_sources, colour_glyphs_use_few_colours_with_hard_mask_and_grey_outline) {
    ASSERT_TRUE(sources_loaded());
    std::map<int, int> histogram;
    int pinkish = 0;
    for (int n = 0; n < glyph_count; ++n)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const rgb p = pixel24(colour, cell_x(n) + x, cell_y(n) + y);
                ++histogram[packed(p)];
                // Converted to the screen's depth it would show as a pink fringe.
                pinkish += near_magenta(p.r, p.g, p.b);
            }
    EXPECT_LE(histogram.size(), 10u);
    EXPECT_GT(histogram[packed(magenta)], 0);
    EXPECT_GT(histogram[packed(outline_grey)], 0);
    EXPECT_EQ(pinkish, 0);
    const double mask_share = histogram[packed(magenta)] / double(glyph_count * cell * cell);
    RecordProperty("mask_share_percent", std::to_string(mask_share * 100.0));
    RecordProperty("colours", std::to_string(histogram.size()));
    // The letter bodies are gold: every colour but mask and outline is warm,
    // red at least green at least blue.
    for (const auto &entry : histogram) {
        const rgb c = {entry.first >> 16, (entry.first >> 8) & 0xff, entry.first & 0xff};
        if (same(c, magenta) || same(c, outline_grey))
            continue;
        EXPECT_TRUE(c.r >= c.g && c.g >= c.b) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(font_sources, space_is_empty_and_every_other_glyph_has_pixels) {
    ASSERT_TRUE(sources_loaded());
    for (int n = 0; n < glyph_count; ++n) {
        int colour_set = 0, mono_set = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                colour_set += solid(n, x, y);
                mono_set += getpixel(mono, cell_x(n) + x, cell_y(n) + y) != 0;
            }
        if (grid_codes()[n] == ' ') {
            EXPECT_EQ(colour_set, 0);
            EXPECT_EQ(mono_set, 0);
        } else {
            EXPECT_GT(colour_set, 0) << "character " << grid_codes()[n];
        }
    }
}

// The gold never touches the transparency directly: wherever a glyph pixel
// borders mask inside its cell, that pixel is the dark outline or the drop
// shadow.
TEST(font_sources, gold_is_ringed_by_the_outline) {
    ASSERT_TRUE(sources_loaded());
    for (int n = 0; n < glyph_count; ++n)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                if (!solid(n, x, y))
                    continue;
                bool borders_mask = false;
                const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int nx = x + dx[k], ny = y + dy[k];
                    if (nx >= 0 && ny >= 0 && nx < cell && ny < cell && !solid(n, nx, ny))
                        borders_mask = true;
                }
                if (borders_mask) {
                    const rgb p = pixel24(colour, cell_x(n) + x, cell_y(n) + y);
                    EXPECT_TRUE(same(p, outline_grey) || same(p, drop_shadow))
                        << "character " << grid_codes()[n] << " at " << x << "," << y;
                }
            }
}

// Glyph n at (x, y) is outline or gold: solid, and not its drop shadow.
bool drawn(int n, int x, int y) {
    return solid(n, x, y) && !same(pixel24(colour, cell_x(n) + x, cell_y(n) + y), drop_shadow);
}

// Each glyph casts a one-pixel shadow to the lower right: below and to the
// right of every outline or gold pixel the cell is solid, and the shadow lies
// only there.
TEST(font_sources, glyphs_cast_a_shadow_to_the_lower_right) {
    ASSERT_TRUE(sources_loaded());
    int shadows = 0;
    for (int n = 0; n < glyph_count; ++n)
        for (int y = 0; y + 1 < cell; ++y)
            for (int x = 0; x + 1 < cell; ++x) {
                if (drawn(n, x, y)) {
                    EXPECT_TRUE(solid(n, x + 1, y + 1)) << "character " << grid_codes()[n] << " at " << x << "," << y;
                }
                if (solid(n, x + 1, y + 1) && !drawn(n, x + 1, y + 1)) {
                    ++shadows;
                    EXPECT_TRUE(drawn(n, x, y)) << "character " << grid_codes()[n] << " at " << x + 1 << "," << y + 1;
                }
            }
    EXPECT_GT(shadows, 52 * 10);
}

TEST(font_sources, reflection_glyphs_are_the_upside_down_silhouettes) {
    ASSERT_TRUE(sources_loaded());
    std::set<int> glyph_indices;
    for (int n = 0; n < glyph_count; ++n)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const int m = getpixel(mono, cell_x(n) + x, cell_y(n) + cell - 1 - y);
                if (m != 0)
                    glyph_indices.insert(m);
                EXPECT_EQ(m != 0, solid(n, x, y)) << "character " << grid_codes()[n] << " at " << x << "," << y;
            }
    // One-colour: a single glyph index besides transparent 0.
    EXPECT_EQ(glyph_indices.size(), 1u);
}

// Mirror-image pairs: the arrows point opposite ways, the brackets face each
// other (their shadows fall the same way, so they are left out).
TEST(font_sources, paired_glyphs_are_mirror_images) {
    ASSERT_TRUE(sources_loaded());
    const std::pair<int, int> pairs[] = {{'<', '>'}, {'(', ')'}};
    for (const auto &p : pairs) {
        const int a = glyph_index(p.first), b = glyph_index(p.second);
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x)
                EXPECT_EQ(drawn(a, x, y), drawn(b, cell - 1 - x, y))
                    << static_cast<char>(p.first) << static_cast<char>(p.second) << " at " << x << "," << y;
    }
}

// a, b, c and d drawn side by side form one band: its gold is a single
// connected piece across the four cells, and both of its ends are closed.
TEST(font_sources, band_glyphs_join_into_one_band) {
    ASSERT_TRUE(sources_loaded());
    const int w = 4 * cell;
    std::vector<int> gold(static_cast<size_t>(w * cell), 0);
    int gold_pixels = 0;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < cell; ++y) {
            const int n = glyph_index('a' + x / cell);
            const int px = cell_x(n) + x % cell, py = cell_y(n) + y;
            if (drawn(n, x % cell, y) && !same(pixel24(colour, px, py), outline_grey)) {
                gold[static_cast<size_t>(y * w + x)] = 1;
                ++gold_pixels;
            }
        }
    ASSERT_GT(gold_pixels, 0);
    // Flood the gold from its first pixel; one band leaves nothing unreached.
    std::vector<std::pair<int, int>> todo;
    for (int i = 0; i < w * cell && todo.empty(); ++i)
        if (gold[static_cast<size_t>(i)])
            todo.push_back({i % w, i / w});
    int reached = 0;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        if (x < 0 || y < 0 || x >= w || y >= cell || gold[static_cast<size_t>(y * w + x)] != 1)
            continue;
        gold[static_cast<size_t>(y * w + x)] = 2;
        ++reached;
        todo.push_back({x + 1, y});
        todo.push_back({x - 1, y});
        todo.push_back({x, y + 1});
        todo.push_back({x, y - 1});
    }
    EXPECT_EQ(reached, gold_pixels);
    for (int y = 0; y < cell; ++y) {
        EXPECT_FALSE(solid(glyph_index('a'), 0, y));
        // Only the drop shadow may fall on the last column.
        EXPECT_FALSE(drawn(glyph_index('d'), cell - 1, y));
    }
}

struct script_case {
    const char *file;
    bool colour;
};
const script_case scripts[] = {{"scrollfont.txt", true}, {"scrollfont2.txt", false}};

TEST(font_scripts, load_as_seven_ranges_of_16x16_glyphs) {
    start_allegro();
    for (const script_case &sc : scripts) {
        SCOPED_TRACE(sc.file);
        FONT *font = load_font(media(sc.file).c_str(), nullptr, nullptr);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(is_color_font(font) != 0, sc.colour);
        EXPECT_EQ(is_mono_font(font) != 0, !sc.colour);
        EXPECT_EQ(get_font_ranges(font), 7);
        for (int r = 0; r < 7 && r < get_font_ranges(font); ++r) {
            EXPECT_EQ(get_font_range_begin(font, r), expected_ranges[r].first);
            EXPECT_EQ(get_font_range_end(font, r), expected_ranges[r].last);
        }
        EXPECT_EQ(text_height(font), cell);
        // Held characters are one cell wide; any other (the underscore of the
        // message, the fallback ^) has no glyph at all.
        int glyphs = 0;
        for (int code = 1; code < 128; ++code) {
            const char s[2] = {static_cast<char>(code), 0};
            EXPECT_EQ(text_length(font, s), in_ranges(code) ? cell : 0) << "character " << code;
            glyphs += text_length(font, s) == cell;
        }
        EXPECT_EQ(glyphs, glyph_count);
        destroy_font(font);
    }
}

// Drawn by the library, as the scroller draws them: the reflection font's
// glyph, turned upside down, covers exactly the colour glyph's pixels.
TEST(font_rendering, reflection_row_mirrors_the_colour_row) {
    start_allegro();
    FONT *gold = load_font(media("scrollfont.txt").c_str(), nullptr, nullptr);
    FONT *shadow = load_font(media("scrollfont2.txt").c_str(), nullptr, nullptr);
    ASSERT_NE(gold, nullptr);
    ASSERT_NE(shadow, nullptr);
    BITMAP *upper = create_bitmap_ex(32, cell, cell);
    BITMAP *lower = create_bitmap_ex(32, cell, cell);
    const int backdrop = makecol32(1, 2, 3), ink = makecol32(255, 128, 0);
    for (int code : grid_codes()) {
        const char s[2] = {static_cast<char>(code), 0};
        clear_to_color(upper, backdrop);
        clear_to_color(lower, backdrop);
        textout_ex(upper, gold, s, 0, 0, -1, -1);
        textout_ex(lower, shadow, s, 0, 0, ink, -1);
        int drawn = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const bool gold_here = getpixel(upper, x, y) != backdrop;
                const int below = getpixel(lower, x, cell - 1 - y);
                EXPECT_TRUE(below == backdrop || below == ink);
                EXPECT_EQ(below == ink, gold_here) << "character " << code << " at " << x << "," << y;
                drawn += gold_here;
            }
        if (code != ' ') {
            EXPECT_GT(drawn, 0) << "character " << code;
        }
    }
    destroy_bitmap(upper);
    destroy_bitmap(lower);
    destroy_font(gold);
    destroy_font(shadow);
}

} // namespace
