// Writes the scroller's two fonts as grid images plus Allegro font scripts:
// scrollfont.bmp/.txt (bevelled gold colour font) and scrollfont2.bmp/.txt
// (its one-colour silhouettes turned upside down, drawn as the reflection).
// Usage: make_fonts OUTDIR
#include "bmp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Apart from the blank space, a character starts as a canvas of body pixels, copied from a text
// pattern or, for '=' and 'a' to 'd', computed from a formula. glyph_shades picks the source, has
// shade_canvas turn the body into outline, bevelled metal and shadow, and returns one 16x16 cell
// of shade numbers. main copies that cell into a colour grid and, flipped, into a one-colour grid.
// The ranges table sets both the cell order in the images and the lines of the scripts, which
// keeps the two in step. Placement must come before shading, because edges are found by looking at
// neighbouring body pixels. A character without a drawing ends the program before an output file
// is opened.
static const int cell = 16;
// Row 15 stays free for the drop shadow of an outline on row 14.
static const int body_rows = 13; // letters sit on rows 1..13, outline reaches 0..14
static const int grid_cols = 16;
static const double pi = 3.14159265358979323846;

// Palette of the colour font; the ramp entries run light to dark.
enum shade { mask, outline, pale, yellow, gold, amber, ochre, brown, dark, shadow, shade_count };
// Indexed by shade, so the entries must keep the order of the enum. shade_canvas also does
// arithmetic on these numbers: one less is a tone lighter and one more a tone darker, between pale
// and dark.
static const rgb8 colours[shade_count] = {
    {255, 0, 255},   // mask
    {34, 34, 34},    // outline
    {255, 246, 196}, // pale highlight
    {255, 222, 80},  // yellow
    {236, 178, 36},  // gold
    {200, 128, 20},  // amber
    {150, 84, 12},   // ochre
    {104, 54, 8},    // brown
    {64, 32, 4},     // dark brown
    {12, 10, 8},     // drop shadow
};
// This must differ from every entry in colours, or glyph pixels could be taken for the lines
// between cells.
static const rgb8 grid_border = {255, 255, 0};

// Body pixels of a cell or strip before shading: empty, metal, or a dark
// engraved line that belongs to the glyph but is drawn in the outline colour.
enum kind { empty, metal, engraved };

// The three vectors run in parallel, row by row, with pixel (x, y) at y * w + x. The place
// functions fill k and ramp; shade_canvas reads those and fills s.
struct canvas {
    int w, h;
    std::vector<int> k;       // kind per pixel
    std::vector<int> s;       // final shade per pixel
    std::vector<double> ramp; // where a metal pixel sits on the shading ramp, 0 top to 1 bottom
};

// Everything starts out empty and masked, so the badge and the band need to write nothing but
// their body pixels. The width is one cell, or four for the band.
static canvas make_canvas(int w) {
    canvas c;
    c.w = w;
    c.h = cell;
    c.k.assign(static_cast<size_t>(w * cell), empty);
    c.s.assign(c.k.size(), mask);
    c.ramp.assign(c.k.size(), 0.0);
    return c;
}

// Reading outside the canvas counts as empty. Callers can therefore probe all neighbours of a
// border pixel without bounds checks, and a body that touched the border would still be bevelled
// there.
static int kind_at(const canvas &c, int x, int y) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return empty;
    return c.k[static_cast<size_t>(y * c.w + x)];
}

// Pixel-art bodies: 'X' metal, '.' empty; 13 rows each,
// all rows of a glyph equally wide, centred in the cell.
struct design {
    // Codes should be unique, since find_design stops at the first match.
    int code;
    // The strings run from top to bottom. If a list stops early, its last rows are null pointers,
    // for which place_design tests.
    const char *rows[body_rows];
};

// clang-format off
static const design designs[] = {
    {'!', {"XXXX", "XXXX", "XXXX", "XXXX", "XXXX", "XXXX", "XXXX", ".XX.", "....", "....", "XXXX", "XXXX", "XXXX"}},
    {'"', {"XXX..XXX", "XXX..XXX", "XXX..XXX", "XXX..XXX", ".X....X.", "........", "........", "........", "........",
           "........", "........", "........", "........"}},
    {'#', {"..XXX..XXX..", "..XXX..XXX..", "..XXX..XXX..", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "..XXX..XXX..",
           "..XXX..XXX..", "..XXX..XXX..", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "..XXX..XXX..", "..XXX..XXX..",
           "..XXX..XXX.."}},
    {'(', {"...XXX", "..XXXX", ".XXXX.", "XXXX..", "XXX...", "XXX...", "XXX...", "XXX...", "XXX...", "XXXX..", ".XXXX.",
           "..XXXX", "...XXX"}},
    {')', {"XXX...", "XXXX..", ".XXXX.", "..XXXX", "...XXX", "...XXX", "...XXX", "...XXX", "...XXX", "..XXXX", ".XXXX.",
           "XXXX..", "XXX..."}},
    {',', {"....", "....", "....", "....", "....", "....", "....", "....", "XXXX", "XXXX", "XXXX", "..XX", ".XX."}},
    {'-', {"........", "........", "........", "........", "........", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "........",
           "........", "........", "........", "........"}},
    {'.', {"....", "....", "....", "....", "....", "....", "....", "....", "....", "....", "XXXX", "XXXX", "XXXX"}},
    {'/', {".........XXX", "........XXXX", "........XXX.", ".......XXXX.", "......XXXX..", "......XXX...",
           ".....XXXX...", "....XXXX....", "....XXX.....", "...XXXX.....", "..XXXX......", "..XXX.......",
           ".XXXX......."}},
    {'0', {".XXXXXXXX.", "XXXXXXXXXX", "XXXXXXXXXX", "XXX....XXX", "XXX....XXX", "XXX.XX.XXX", "XXX.XX.XXX",
           "XXX.XX.XXX", "XXX....XXX", "XXX....XXX", "XXXXXXXXXX", "XXXXXXXXXX", ".XXXXXXXX."}},
    {'1', {"..XXXX..", ".XXXXX..", "XXXXXX..", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..",
           "..XXXX..", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX"}},
    {'2', {".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXXXXXXXXXXX", ".........XXX", ".........XXX", ".XXXXXXXXXXX",
           "XXXXXXXXXXXX", "XXXXXXXXXXX.", "XXX.........", "XXX.........", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX"}},
    {'3', {"XXXXXXXXXXX.", "XXXXXXXXXXXX", "XXXXXXXXXXXX", ".........XXX", ".........XXX", "...XXXXXXXXX",
           "...XXXXXXXX.", "...XXXXXXXXX", ".........XXX", ".........XXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXX."}},
    {'4', {"XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX", "XXXXXXXXXXXX", ".........XXX", ".........XXX", ".........XXX", ".........XXX",
           ".........XXX"}},
    {'5', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXXXXXXXXXX.",
           "XXXXXXXXXXXX", "XXXXXXXXXXXX", ".........XXX", ".........XXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXX."}},
    {'6', {".XXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXXXXXXXXXX.",
           "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           ".XXXXXXXXXX."}},
    {'7', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", ".........XXX", "........XXX.", ".......XXXX.",
           "......XXXX..", ".....XXXX...", ".....XXX....", "....XXXX....", "....XXXX....", "....XXXX....",
           "....XXXX...."}},
    {'8', {".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           ".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           ".XXXXXXXXXX."}},
    {'9', {".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX", ".XXXXXXXXXXX", ".........XXX", ".........XXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           ".XXXXXXXXXX."}},
    {'<', {"......X.....", ".....XX.....", "....XXX.....", "...XXXX.....", "..XXXXXXXXXX", ".XXXXXXXXXXX",
           "XXXXXXXXXXXX", ".XXXXXXXXXXX", "..XXXXXXXXXX", "...XXXX.....", "....XXX.....", ".....XX.....",
           "......X....."}},
    {'>', {".....X......", ".....XX.....", ".....XXX....", ".....XXXX...", "XXXXXXXXXX..", "XXXXXXXXXXX.",
           "XXXXXXXXXXXX", "XXXXXXXXXXX.", "XXXXXXXXXX..", ".....XXXX...", ".....XXX....", ".....XX.....",
           ".....X......"}},
    {'A', {"..XXXXXXXX..", ".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX"}},
    {'B', {"XXXXXXXXXX..", "XXXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX.....XXXX", "XXXXXXXXXXX.",
           "XXXXXXXXXX..", "XXXXXXXXXXX.", "XXX.....XXXX", "XXX......XXX", "XXXXXXXXXXXX", "XXXXXXXXXXX.",
           "XXXXXXXXXX.."}},
    {'C', {"..XXXXXXXXX.", ".XXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXX.........",
           "XXX.........", "XXX.........", "XXX.........", "XXX.........", "XXXXXXXXXXXX", ".XXXXXXXXXXX",
           "..XXXXXXXXX."}},
    {'D', {"XXXXXXXXX...", "XXXXXXXXXX..", "XXXXXXXXXXX.", "XXX....XXXXX", "XXX.....XXXX", "XXX......XXX",
           "XXX......XXX", "XXX......XXX", "XXX.....XXXX", "XXX....XXXXX", "XXXXXXXXXXX.", "XXXXXXXXXX..",
           "XXXXXXXXX..."}},
    {'E', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXXXXXXXX...",
           "XXXXXXXXX...", "XXXXXXXXX...", "XXX.........", "XXX.........", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX"}},
    {'F', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXXXXXXXX...",
           "XXXXXXXXX...", "XXXXXXXXX...", "XXX.........", "XXX.........", "XXX.........", "XXX.........",
           "XXX........."}},
    {'G', {"..XXXXXXXXX.", ".XXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXX...XXXXXX",
           "XXX...XXXXXX", "XXX...XXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", ".XXXXXXXXXXX",
           "..XXXXXXXXX."}},
    {'H', {"XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX"}},
    {'I', {"XXXXXXXX", "XXXXXXXX", "XXXXXXXX", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..", "..XXXX..",
           "..XXXX..", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX"}},
    {'J', {".........XXX", ".........XXX", ".........XXX", ".........XXX", ".........XXX", ".........XXX",
           ".........XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", ".XXXXXXXXXXX",
           "..XXXXXXXXX."}},
    {'K', {"XXX.....XXXX", "XXX....XXXX.", "XXX...XXXX..", "XXX..XXXX...", "XXX.XXXX....", "XXXXXXX.....",
           "XXXXXX......", "XXXXXXX.....", "XXX.XXXX....", "XXX..XXXX...", "XXX...XXXX..", "XXX....XXXX.",
           "XXX.....XXXX"}},
    {'L', {"XXX.........", "XXX.........", "XXX.........", "XXX.........", "XXX.........", "XXX.........",
           "XXX.........", "XXX.........", "XXX.........", "XXX.........", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX"}},
    {'M', {"XXXX......XXXX", "XXXXX....XXXXX", "XXXXXX..XXXXXX", "XXX.XXXXXX.XXX", "XXX..XXXX..XXX",
           "XXX...XX...XXX", "XXX........XXX", "XXX........XXX", "XXX........XXX", "XXX........XXX",
           "XXX........XXX", "XXX........XXX", "XXX........XXX"}},
    {'N', {"XXXX.....XXX", "XXXXX....XXX", "XXXXXX...XXX", "XXXXXXX..XXX", "XXX.XXXX.XXX", "XXX..XXXXXXX",
           "XXX...XXXXXX", "XXX....XXXXX", "XXX.....XXXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX"}},
    {'O', {"..XXXXXXXX..", ".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", ".XXXXXXXXXX.",
           "..XXXXXXXX.."}},
    {'P', {"XXXXXXXXXX..", "XXXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXX.", "XXXXXXXXXX..", "XXX.........", "XXX.........", "XXX.........", "XXX.........",
           "XXX........."}},
    {'Q', {"..XXXXXXXX..", ".XXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX", "XXX..XX..XXX", "XXX..XXX.XXX", "XXX...XXXXXX", "XXXXXXXXXXX.", ".XXXXXXXXXXX",
           "..XXXXXX.XXX"}},
    {'R', {"XXXXXXXXXX..", "XXXXXXXXXXX.", "XXXXXXXXXXXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXX.", "XXXXXXXXXX..", "XXX...XXXX..", "XXX....XXXX.", "XXX.....XXXX", "XXX......XXX",
           "XXX......XXX"}},
    {'S', {"..XXXXXXXXXX", ".XXXXXXXXXXX", "XXXXXXXXXXXX", "XXX.........", "XXX.........", "XXXXXXXXXXX.",
           "XXXXXXXXXXXX", ".XXXXXXXXXXX", ".........XXX", ".........XXX", "XXXXXXXXXXXX", "XXXXXXXXXXX.",
           "XXXXXXXXXX.."}},
    {'T', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "....XXXX....", "....XXXX....", "....XXXX....",
           "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....",
           "....XXXX...."}},
    {'U', {"XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX",
           "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXXXXXXXXXX", ".XXXXXXXXXX.",
           "..XXXXXXXX.."}},
    {'V', {"XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXX......XXX", "XXXX....XXXX",
           ".XXX....XXX.", ".XXXX..XXXX.", "..XXX..XXX..", "..XXXXXXXX..", "...XXXXXX...", "...XXXXXX...",
           "....XXXX...."}},
    {'W', {"XXX........XXX", "XXX........XXX", "XXX........XXX", "XXX........XXX", "XXX........XXX",
           "XXX........XXX", "XXX........XXX", "XXX...XX...XXX", "XXX..XXXX..XXX", "XXX.XXXXXX.XXX",
           "XXXXXX..XXXXXX", "XXXXX....XXXXX", "XXXX......XXXX"}},
    {'X', {"XXX......XXX", "XXXX....XXXX", ".XXXX..XXXX.", "..XXXXXXXX..", "...XXXXXX...", "...XXXXXX...",
           "....XXXX....", "...XXXXXX...", "...XXXXXX...", "..XXXXXXXX..", ".XXXX..XXXX.", "XXXX....XXXX",
           "XXX......XXX"}},
    {'Y', {"XXX......XXX", "XXX......XXX", "XXXX....XXXX", ".XXXX..XXXX.", "..XXXXXXXX..", "...XXXXXX...",
           "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....", "....XXXX....",
           "....XXXX...."}},
    {'Z', {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "........XXXX", ".......XXXX.", "......XXXX..",
           ".....XXXX...", "....XXXX....", "...XXXX.....", "..XXXX......", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
           "XXXXXXXXXXXX"}},
};
// clang-format on

// The character ranges of both fonts, in grid order.
struct range {
    // Both ends are included.
    int first, last;
};
// The ranges hold 53 characters, and the gaps between them, such as '$' to the apostrophe, get no
// cell. A character added here also needs an entry in designs or a special case in glyph_shades.
static const range ranges[] = {{32, 32}, {33, 35}, {40, 41}, {44, 57}, {60, 62}, {65, 90}, {97, 100}};

// Returns null for a character without a pattern. That includes the space, '=' and 'a' to 'd',
// which glyph_shades handles before it asks here.
static const design *find_design(int code) {
    for (const design &d : designs)
        if (d.code == code)
            return &d;
    return nullptr;
}

// Checks the whole pattern first, then copies it to the middle of a one-cell canvas and gives each
// row its place on the shading ramp.
static void place_design(canvas &c, const design &d) {
    // The first row sets the width that the other rows have to match.
    const size_t w = std::string(d.rows[0]).size();
    for (const char *row : d.rows)
        if (!row || std::string(row).size() != w || w > static_cast<size_t>(cell)) {
            // The copy below trusts the width: a shorter row would be read past its end, and a
            // pattern wider than 16 would spill into the next canvas row.
            std::fprintf(stderr, "design of character %d is not a rectangle of %d rows\n", d.code, body_rows);
            std::exit(1);
        }
    // A 12-wide letter starts at column 2. The widest patterns, 'M' and 'W' with 14, start at
    // column 1, which just leaves columns 0 and 15 for the outline. With an odd width the spare
    // column would fall on the right.
    const int x0 = (cell - static_cast<int>(w)) / 2;
    for (int y = 0; y < body_rows; ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
            const char ch = d.rows[y][x];
            // The y + 1 keeps canvas row 0 clear for the outline.
            const size_t i = static_cast<size_t>((y + 1) * c.w + x0 + x);
            c.k[i] = ch == 'X' ? metal : empty;
            // Runs from 0 on the first row to 1 on the last. The ramp in shade_canvas has 13
            // entries as well, so each pattern row gets its own entry: row 7 gives 7/12, which is
            // entry 7, the pale horizon line.
            c.ramp[i] = y / double(body_rows - 1);
        }
}

// '=' is a round badge: a gold coin lit from the top left, with an engraved
// ring round a dished field that carries the two bars of the sign.
static void place_badge(canvas &c) {
    // Halfway between columns 7 and 8, and on the middle one of rows 1 to 13. With the radius
    // below, the coin covers columns 1 to 14 and rows 1 to 13, so outline and shadow fit as they
    // do for a letter.
    const double cx = 7.5, cy = 7.0;
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            // Pixels outside the coin keep the empty kind from make_canvas.
            if (d >= 6.9)
                continue;
            const size_t i = static_cast<size_t>(y * c.w + x);
            // A band of distances one unit wide gives a ring about one pixel thick.
            const bool ring = d > 4.4 && d < 5.4;
            // The offsets from the centre are half numbers, so 2.6 lets in -2.5 to 2.5: columns 5
            // to 10, six pixels for each bar.
            const bool bars = std::fabs(dx) < 2.6 && (y == 5 || y == 8);
            c.k[i] = ring || bars ? engraved : metal;
            // Only the upper half of the ramp, so no horizon line crosses the
            // coin; the field inside the ring is dished, so its light is reversed.
            const double slope = (0.45 * dx + 0.9 * dy) / 26.0;
            // At column 10, row 13, dx is 2.5 and dy is 6, so slope is about 0.25 and the ramp
            // value about 0.50. That rounds to entry 6, the last one before the pale horizon
            // entry. Values slightly below 0 at the upper left are clamped in shade_canvas.
            c.ramp[i] = d < 4.4 ? 0.25 - slope : 0.25 + slope;
        }
}

// 'a'..'d' share one 64-pixel strip: a gold band that dips and rises along
// a sine curve, its ends rounded off inside the first and last cell and
// clear of their outer edges like any other glyph.
static void place_band(canvas &c) {
    // Half the thickness of the band over which the ramp runs from 0 to 1.
    const double half = 3.2;
    for (int x = 0; x < c.w; ++x) {
        // One full wave spans the strip. As y grows downward, the centre sinks to about row 10 a
        // quarter of the way along and climbs to about row 4 at three quarters. With the reach of
        // 3.6 used below, the band stays within rows 1 to 13. The 0.5 samples the curve at the
        // middle of the pixel column.
        const double centre = 7.0 + 3.0 * std::sin((x + 0.5) * 2.0 * pi / c.w);
        for (int y = 0; y < cell; ++y) {
            double dy = y - centre;
            double dx = 0.0;
            // Near an end, dx is the distance to the column where the rounding starts, 5 on the
            // left and 58 on the right; in between it stays 0 and the test is purely vertical.
            // Column 2 has dx 3 and keeps a few pixels, while column 1 has dx 4, beyond the reach,
            // so columns 0 and 1 stay empty. The right end mirrors this.
            if (x < 5)
                dx = 5 - x;
            else if (x > c.w - 6)
                dx = x - (c.w - 6);
            // The extra 0.4 takes in pixels whose centre lies just beyond the nominal edge.
            if (std::hypot(dx, dy) < half + 0.4) {
                const size_t i = static_cast<size_t>(y * c.w + x);
                c.k[i] = metal;
                // Measured from the curve and not from the cell, so the horizon line follows the
                // wave. The extra 0.4 can push the value slightly outside 0 to 1: a dy of 3.5
                // gives about 1.05, which shade_canvas clamps.
                c.ramp[i] = (dy + half) / (2 * half);
            }
        }
    }
}

// Dark outline round every body pixel (8-neighbourhood), then the gold
// shading: a vertical ramp with a bright horizon line, lit from the top left,
// and last the drop shadow.
static void shade_canvas(canvas &c) {
    // Entry 7 restarts the ramp at pale after the first half has darkened to ochre, and this jump
    // makes the horizon line. The length matches body_rows; a different length would make pattern
    // rows share or skip entries.
    static const int ramp_shades[] = {yellow, yellow, gold, gold,  amber, amber, ochre,
                                      pale,   yellow, gold, amber, ochre, brown};
    const int steps = static_cast<int>(sizeof ramp_shades / sizeof ramp_shades[0]);
    // This pass reads k and ramp and writes s, so no pixel depends on the shade of another and the
    // order of the loops doesn't matter.
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const size_t i = static_cast<size_t>(y * c.w + x);
            const int k = c.k[i];
            // Settled before the bevel tests, so an engraved pixel has no lit or dim side of its
            // own.
            if (k == engraved) {
                c.s[i] = outline;
                continue;
            }
            if (k == empty) {
                // Diagonal neighbours count, which closes the outline at corners. The pixel itself
                // is among the nine tested, but it is empty and changes nothing.
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || kind_at(c, x + dx, y + dy) != empty;
                c.s[i] = near ? outline : mask;
                continue;
            }
            // Rounds to the nearest of the 13 entries: 0.25 * 12 is 3, which is gold.
            int step = static_cast<int>(std::lround(c.ramp[i] * (steps - 1)));
            // Needed for the badge and the band, whose ramp values can lie a little outside 0 to
            // 1.
            step = step < 0 ? 0 : step >= steps ? steps - 1 : step;
            int s = ramp_shades[step];
            // Engraved lines are cut into the face, so they bevel nothing.
            const bool lit_top = kind_at(c, x, y - 1) == empty;
            const bool lit_left = kind_at(c, x - 1, y) == empty;
            const bool dim_bottom = kind_at(c, x, y + 1) == empty;
            const bool dim_right = kind_at(c, x + 1, y) == empty;
            // Top and bottom edges outrank left and right ones, so an upper right corner is pale
            // rather than dimmed. A pixel open on two opposite sides gets no bevel from that pair,
            // and the next tests decide. A gold pixel turns brown on a bottom edge, yellow on a
            // left edge and amber on a right edge. The limits keep a tone from stepping past pale
            // into outline or past dark into shadow.
            if (lit_top && !dim_bottom)
                s = pale;
            else if (dim_bottom && !lit_top)
                s = s >= brown ? dark : brown;
            else if (lit_left && !dim_right)
                s = s > pale ? s - 1 : s;
            else if (dim_right && !lit_left)
                s = s < dark ? s + 1 : s;
            c.s[i] = s;
        }
    // A one-pixel drop shadow to the lower right of the outlined glyph sets
    // it off a backdrop of the gold's own brightness.
    const std::vector<int> glyph = c.s;
    // The tests read the copy because shadow pixels written to c.s would otherwise cast shadows
    // themselves, and the shadow would run diagonally to the canvas edge. Starting at 1 keeps the
    // upper left neighbour inside the canvas.
    for (int y = 1; y < c.h; ++y)
        for (int x = 1; x < c.w; ++x) {
            const size_t i = static_cast<size_t>(y * c.w + x);
            // Requiring mask here means the shadow fills background and leaves outline and metal
            // alone.
            if (glyph[i] == mask && glyph[i - static_cast<size_t>(c.w) - 1] != mask)
                c.s[i] = shadow;
        }
}

// Shades of one 16x16 glyph, row-major.
static std::vector<int> glyph_shades(int code) {
    // The space needs no design; it is background throughout.
    if (code == ' ')
        return std::vector<int>(cell * cell, mask);
    // Each of the four letters draws the whole strip again and cuts out its own quarter. Outline,
    // bevel and shadow are thus worked out with the neighbouring cells in view, and no seams show
    // when the letters are set side by side in order.
    const bool band = code >= 'a' && code <= 'd';
    canvas c = make_canvas(band ? 4 * cell : cell);
    if (band)
        place_band(c);
    else if (code == '=')
        place_badge(c);
    else if (const design *d = find_design(code))
        place_design(c, *d);
    else {
        // Reached when ranges lists a character that nothing here can draw.
        std::fprintf(stderr, "no design for character %d\n", code);
        std::exit(1);
    }
    // The body has to be complete by now, as every edge test looks at surrounding pixels.
    shade_canvas(c);
    // For 'c' this is 32, so columns 32 to 47 of the strip are copied.
    const int x0 = band ? (code - 'a') * cell : 0;
    std::vector<int> g(cell * cell);
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x)
            g[static_cast<size_t>(y * cell + x)] = c.s[static_cast<size_t>(y * c.w + x0 + x)];
    return g;
}

// Writes one line per range: the first names the image, as in "scrollfont.bmp 32 32", and the
// later ones start with "-", as in "- 33 35", which tells Allegro to go on grabbing from the same
// image. Returns false if the file can't be opened or closed properly.
static bool write_script(const std::string &path, const std::string &image) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool first = true;
    for (const range &r : ranges) {
        std::fprintf(f, "%s %d %d\n", first ? image.c_str() : "-", r.first, r.last);
        first = false;
    }
    // The text is buffered, so a full disk may show up no earlier than here, when the rest is
    // flushed.
    return std::fclose(f) == 0;
}

// Returns 0 on success, 1 when an output can't be written and 2 for a wrong argument count. A
// missing or malformed design also ends the program with 1, from within glyph_shades or
// place_design.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";

    // The position of a character in this list is its cell number in both grids.
    std::vector<int> codes;
    for (const range &r : ranges)
        for (int ch = r.first; ch <= r.last; ++ch)
            codes.push_back(ch);

    // Both grids: glyphs left to right, top to bottom, one-pixel border lines
    // in the colour that Allegro's font importer looks for between cells.
    const int rows = (static_cast<int>(codes.size()) + grid_cols - 1) / grid_cols;
    // The 53 characters need 4 rows, which makes the images 273 by 69 pixels. The leading 1 is the
    // border line on the left and at the top; each cell then brings the line after it.
    const int w = 1 + grid_cols * (cell + 1), h = 1 + rows * (cell + 1);
    // Starting from solid border colour means that just the cells have to be painted. The 11
    // unused places at the end of the last row stay solid as well.
    std::vector<rgb8> colour_grid(static_cast<size_t>(w * h), grid_border);
    // The value 255 is the palette index that gets the border colour below.
    std::vector<uint8_t> mono_grid(static_cast<size_t>(w * h), 255);
    for (size_t n = 0; n < codes.size(); ++n) {
        const std::vector<int> g = glyph_shades(codes[n]);
        // Character number 17, the '7', falls in column 1 of row 1, so its top left pixel is at
        // (18, 18).
        const int gx = 1 + static_cast<int>(n % grid_cols) * (cell + 1);
        const int gy = 1 + static_cast<int>(n / grid_cols) * (cell + 1);
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                // One shade feeds both grids. In the one-colour grid anything but mask becomes 1,
                // so outline and drop shadow are part of the silhouette, and cell row 0 lands on
                // row 15.
                const int s = g[static_cast<size_t>(y * cell + x)];
                colour_grid[static_cast<size_t>((gy + y) * w + gx + x)] = colours[s];
                // The reflection: the same silhouette, upside down.
                mono_grid[static_cast<size_t>((gy + cell - 1 - y) * w + gx + x)] = s == mask ? 0 : 1;
            }
    }

    // The one-colour image uses three of these entries: 0 for background, 1 for the glyph and 255
    // for the border.
    std::vector<rgb8> mono_palette(256, rgb8{0, 0, 0});
    mono_palette[1] = {255, 255, 255};
    mono_palette[255] = grid_border;

    // The chain stops at the first failure, so files written before it remain in the directory.
    const bool ok = write_bmp24(out + "scrollfont.bmp", w, h, colour_grid) &&
                    write_script(out + "scrollfont.txt", "scrollfont.bmp") &&
                    write_bmp8(out + "scrollfont2.bmp", w, h, mono_grid, mono_palette) &&
                    write_script(out + "scrollfont2.txt", "scrollfont2.bmp");
    if (!ok) {
        std::fprintf(stderr, "cannot write fonts into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
