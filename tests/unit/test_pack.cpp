// The asset pack as built and as appended to the intro: its container at the
// end of the executable, its objects at every colour depth, and the refusal
// of damaged blocks.
#include "bmp_file.h"
#include "datastuffs.h"
#include "pack.h"
#include "pack_stamp.h"
#include "pixel_helpers.h"

#include <aldumb.h>
#include <allegro.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Unsigned bytes, so that values above 127 are not sign-extended when lengths are assembled from
// them.
static std::vector<unsigned char> file_bytes(const std::string &path) {
    const std::string bytes = pixels::read_file(path);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Opening the stream empties an existing file, so a shorter case written to the same path keeps no
// tail of a longer one.
static void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Why the program would refuse the block appended to path; empty when it
// would not.
static std::string refusal(const std::string &path) {
    // The descriptor is open only when the reason is empty, and since nothing is loaded here it
    // has to be closed again.
    int fd = -1;
    const std::string why = unpack_appended_pack(path.c_str(), &fd);
    if (why.empty())
        close(fd);
    return why;
}

// The pack appended to path, loaded as the program loads it; null when refused.
static DATAFILE *appended_pack(const std::string &path) {
    // On success the descriptor is handed on to load_unpacked_pack and is not closed here.
    int fd = -1;
    return unpack_appended_pack(path.c_str(), &fd).empty() ? load_unpacked_pack(fd) : nullptr;
}

// Reads four bytes, highest first: 00 00 00 15 in hex is 21. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would overflow an int. The caller must make sure
// that four bytes are there.
static uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

static std::vector<unsigned char> read_packfile(PACKFILE *f) {
    std::vector<unsigned char> out;
    // An int, so that a byte of 0xFF stays distinct from EOF.
    int c;
    while ((c = pack_getc(f)) != EOF)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

class Pack : public ::testing::Test {
  protected:
    // Allegro has no loader of its own for XM objects, so DUMB's must be registered before a test
    // loads the pack. The library is started first.
    static void SetUpTestSuite() {
        pixels::start_library();
        dumb_register_dat_xm(DUMB_DAT_XM);
    }
};

TEST_F(Pack, ContainerAtTheEndOfTheExecutable) {
    const std::vector<unsigned char> exe = file_bytes(INTRO_EXE);
    // The fixed reads at the end of the executable need at least the trailer, and 16 is the
    // framing of an empty block.
    ASSERT_GT(exe.size(), 16u);
    // The block reads, from its start: packed length, negated unpacked length, compressed data,
    // the mark "slh+", and the length of the whole block. The last field is what leads back to the
    // start.
    const unsigned char *end = exe.data() + exe.size();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(end - 8), 4), "slh+");
    const uint32_t block = be32(end - 4);
    // Fatal, because a larger length would put start before the vector's first byte.
    ASSERT_LE(block, exe.size());
    const unsigned char *start = end - block;
    const uint32_t packed = be32(start);
    const int32_t negated = static_cast<int32_t>(be32(start + 4));
    // Eight bytes of header and eight of trailer surround the compressed data.
    EXPECT_EQ(block, packed + 16) << "block length counts header, data and trailer";

    // Opened as packed, the file comes out decompressed, so these bytes are the content and not
    // the compressed form.
    PACKFILE *dat = pack_fopen(PACK_FILE, F_READ_PACKED);
    ASSERT_NE(dat, nullptr);
    const std::vector<unsigned char> unpacked = read_packfile(dat);
    pack_fclose(dat);
    EXPECT_EQ(negated, -static_cast<int32_t>(unpacked.size())) << "negated unpacked length marks compression";
    EXPECT_EQ(static_cast<long>(unpacked.size()), PACK_UNPACKED_SIZE);

    // The compressed data unpacks to exactly the datafile that dat built.
    PACKFILE *f = pack_fopen(INTRO_EXE, F_READ);
    ASSERT_NE(f, nullptr);
    // Allegro's seek moves forward from the current position, which is 0 right after opening, so
    // the offset counts from the file's start.
    ASSERT_EQ(pack_fseek(f, static_cast<int>(exe.size() - block)), 0);
    // FALSE opens the chunk for reading: it takes the two length words at this position and
    // decompresses what follows.
    PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
    ASSERT_NE(chunk, nullptr);
    const std::vector<unsigned char> from_exe = read_packfile(chunk);
    // Closing the chunk returns the file it was opened from, which the outer call then closes.
    pack_fclose(pack_fclose_chunk(chunk));
    // Compared as a plain truth value, so a mismatch does not print two whole packs.
    EXPECT_TRUE(from_exe == unpacked);
    ASSERT_GE(from_exe.size(), 8u);
    EXPECT_EQ(std::string(from_exe.begin(), from_exe.begin() + 4), "ALL.");
    EXPECT_EQ(be32(from_exe.data() + 4), 21u) << "21 objects";
}

// type is the object's four-character code padded with spaces. A width of 0 makes the tests skip
// the bitmap checks for that row.
struct object_row {
    int index;
    const char *type;
    const char *name;
    int w, h; // 0 for objects that are not bitmaps
};

static const object_row objects[] = {
    {DS_BG, "BMP ", "BG", 740, 580},
    {DS_CRAXED1, "BMP ", "CRAXED1", 26, 30},
    {DS_CRAXED2, "BMP ", "CRAXED2", 26, 30},
    {DS_CRAXED3, "BMP ", "CRAXED3", 26, 30},
    {DS_CRAXED4, "BMP ", "CRAXED4", 30, 30},
    {DS_CRAXED5, "BMP ", "CRAXED5", 26, 30},
    {DS_CRAXED6, "BMP ", "CRAXED6", 27, 30},
    {DS_DEMOSONG, "XM  ", "DEMOSONG", 0, 0},
    {DS_GRAD, "BMP ", "GRAD", 640, 128},
    {DS_HURDLER1, "BMP ", "HURDLER1", 64, 77},
    {DS_HURDLER2, "BMP ", "HURDLER2", 64, 77},
    {DS_HURDLER3, "BMP ", "HURDLER3", 64, 77},
    {DS_HURDLER4, "BMP ", "HURDLER4", 64, 77},
    {DS_HURDLER5, "BMP ", "HURDLER5", 64, 77},
    {DS_HURDLER6, "BMP ", "HURDLER6", 64, 77},
    {DS_HURDLER7, "BMP ", "HURDLER7", 64, 77},
    {DS_HURDLER8, "BMP ", "HURDLER8", 64, 77},
    {DS_LOGO, "BMP ", "LOGO", 240, 66},
    {DS_SCROLLFONT, "FONT", "SCROLLFONT", 0, 0},
    {DS_SCROLLFONT2, "FONT", "SCROLLFONT2", 0, 0},
    {20, "info", "GrabberInfo", 0, 0},
};

// Takes the code apart from the highest byte down, giving back text such as "XM  " that can be
// compared with the table.
static std::string type_name(int type) { return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)}; }

// Compares with the mask colour of the bitmap's own depth, so counts taken at different depths can
// be set against each other.
static long count_mask(BITMAP *b) {
    long n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            n += getpixel(b, x, y) == bitmap_mask_color(b);
    return n;
}

// The depth must be set before loading, because load_datafile converts bitmaps to the depth in
// force at that moment. The caller unloads the result.
static DATAFILE *load_at(int depth) {
    set_color_depth(depth);
    return load_datafile(PACK_FILE);
}

TEST_F(Pack, IndicesMatchTheHeader) {
    // Listed in pack order, so each constant must equal its place in the array. Index 20, the info
    // object, has no constant here.
    const int expected[] = {DS_BG,       DS_CRAXED1,  DS_CRAXED2,  DS_CRAXED3,    DS_CRAXED4,
                            DS_CRAXED5,  DS_CRAXED6,  DS_DEMOSONG, DS_GRAD,       DS_HURDLER1,
                            DS_HURDLER2, DS_HURDLER3, DS_HURDLER4, DS_HURDLER5,   DS_HURDLER6,
                            DS_HURDLER7, DS_HURDLER8, DS_LOGO,     DS_SCROLLFONT, DS_SCROLLFONT2};
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(expected[i], i);
}

TEST_F(Pack, ObjectsAtEveryDepth) {
    // Mask areas as authored: counted at 24 bits, where nothing is converted.
    DATAFILE *reference = load_at(24);
    ASSERT_NE(reference, nullptr);
    // One count per object index; entries of objects that are not bitmaps stay 0.
    std::vector<long> authored_mask(21, 0);
    for (const object_row &o : objects)
        if (o.w)
            authored_mask[o.index] = count_mask(static_cast<BITMAP *>(reference[o.index].dat));
    unload_datafile(reference);
    EXPECT_EQ(authored_mask[DS_BG], 0);
    EXPECT_EQ(authored_mask[DS_GRAD], 0);
    // A frame has 64 * 77 = 4928 pixels, so at least 3942 must be mask. The loop relies on the
    // eight frames having consecutive indices.
    for (int i = DS_HURDLER1; i <= DS_HURDLER8; i++)
        EXPECT_GE(authored_mask[i], 64 * 77 * 8 / 10) << "hurdler frames are 80 % mask or more";
    EXPECT_GT(authored_mask[DS_LOGO], 0);

    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        DATAFILE *d = load_at(depth);
        ASSERT_NE(d, nullptr);
        int entries = 0;
        // The loaded array carries no length; an entry of type DAT_END closes it and is not
        // counted by the loop.
        while (d[entries].type != DAT_END)
            entries++;
        EXPECT_EQ(entries + 1, 22) << "21 objects and the terminating entry";
        for (const object_row &o : objects) {
            SCOPED_TRACE(o.name);
            EXPECT_EQ(type_name(d[o.index].type), o.type);
            EXPECT_STREQ(get_datafile_property(&d[o.index], DAT_NAME), o.name);
            // Fatal, since the bitmap checks below read through this pointer.
            ASSERT_NE(d[o.index].dat, nullptr);
            if (o.w) {
                BITMAP *b = static_cast<BITMAP *>(d[o.index].dat);
                EXPECT_EQ(b->w, o.w);
                EXPECT_EQ(b->h, o.h);
                EXPECT_EQ(bitmap_color_depth(b), depth);
                // The size is that of the stored object and does not change with the depth loaded:
                // six bytes plus three a pixel, which for the 240 by 66 logo is 47526.
                EXPECT_EQ(d[o.index].size, 6 + 3 * o.w * o.h) << "stored at 24 bits";
                // A conversion that turned picture colours into the mask colour, or mask into
                // picture, would change the count.
                EXPECT_EQ(count_mask(b), authored_mask[o.index]) << "mask survives conversion";
            }
        }
        unload_datafile(d);
    }
}

TEST_F(Pack, GradientAndBackdropLevels) {
    const bmp_image authored = read_bmp(std::string(MEDIA_DIR) + "/bg.bmp");
    ASSERT_EQ(authored.error, "");
    // Started at the opposite ends of the range so that the first pixel replaces both.
    int authored_lowest = 255, authored_highest = 0;
    for (const bmp_pixel &p : authored.px) {
        authored_lowest = std::min(authored_lowest, p.r);
        authored_highest = std::max(authored_highest, p.r);
    }
    // Left to 24 and 32 bits because 15 and 16 bit pixels drop the low bits of each channel and
    // could not match exact levels.
    for (int depth : {24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        DATAFILE *d = load_at(depth);
        ASSERT_NE(d, nullptr);
        BITMAP *grad = static_cast<BITMAP *>(d[DS_GRAD].dat);
        for (int y = 0; y < grad->h; y++) {
            // Two levels a row from 255 down to 0 with one step of three in the middle: row 64 is
            // 127, row 65 is 124 and row 127 is 0.
            const int level = y <= 64 ? 255 - 2 * y : 254 - 2 * y;
            // A stride of 71 samples ten columns from 0 to 639, so both edges are included.
            for (int x = 0; x < grad->w; x += 71) {
                const int c = getpixel(grad, x, y);
                ASSERT_EQ(getr_depth(depth, c), level) << "row " << y;
                ASSERT_EQ(getg_depth(depth, c), level) << "row " << y;
                ASSERT_EQ(getb_depth(depth, c), level) << "row " << y;
            }
        }
        BITMAP *bg = static_cast<BITMAP *>(d[DS_BG].dat);
        // Equal pixel counts mean that the extremes are taken over pictures of the same area.
        ASSERT_EQ(authored.px.size(), static_cast<size_t>(bg->w) * bg->h);
        int lowest = 255, highest = 0;
        for (int y = 0; y < bg->h; y++)
            for (int x = 0; x < bg->w; x++) {
                const int c = getpixel(bg, x, y);
                const int r = getr_depth(depth, c);
                // Equal channels make the backdrop grey, so the red channel alone can stand for
                // the level.
                ASSERT_EQ(getg_depth(depth, c), r) << x << "," << y;
                ASSERT_EQ(getb_depth(depth, c), r) << x << "," << y;
                lowest = std::min(lowest, r);
                highest = std::max(highest, r);
            }
        // At 24 and 32 bits nothing is lost: the darkest and brightest
        // levels are the ones drawn into the committed picture.
        EXPECT_EQ(lowest, authored_lowest);
        EXPECT_EQ(highest, authored_highest);
        EXPECT_LE(highest, 245);
        EXPECT_GT(highest - lowest, 150) << "a picture, not a flat field";
        unload_datafile(d);
    }
}

// Draws one character on a 16 by 16 bitmap filled with the mask colour. The transparent text
// background leaves unset pixels as mask, which is how the caller tells them apart. The caller
// destroys the bitmap.
static BITMAP *glyph(FONT *font, int ch, int colour, int depth) {
    BITMAP *b = create_bitmap_ex(depth, 16, 16);
    clear_to_color(b, bitmap_mask_color(b));
    const char s[2] = {static_cast<char>(ch), 0};
    textout_ex(b, font, s, 0, 0, colour, -1);
    return b;
}

TEST_F(Pack, FontsHaveTheSameRangesAndMirroredGlyphs) {
    // First and last character of each range, both included. They hold 1 + 3 + 2 + 14 + 3 + 26 + 4
    // = 53 characters.
    const int ranges[][2] = {{32, 32}, {33, 35}, {40, 41}, {44, 57}, {60, 62}, {65, 90}, {97, 100}};
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        DATAFILE *d = load_at(depth);
        ASSERT_NE(d, nullptr);
        FONT *colour = static_cast<FONT *>(d[DS_SCROLLFONT].dat);
        FONT *mono = static_cast<FONT *>(d[DS_SCROLLFONT2].dat);
        EXPECT_TRUE(is_color_font(colour));
        EXPECT_TRUE(is_mono_font(mono));
        int glyphs = 0;
        for (FONT *font : {colour, mono}) {
            EXPECT_EQ(text_height(font), 16);
            // Fatal, because the loop below asks for seven ranges by index.
            ASSERT_EQ(get_font_ranges(font), 7);
            for (int r = 0; r < 7; r++) {
                EXPECT_EQ(get_font_range_begin(font, r), ranges[r][0]);
                EXPECT_EQ(get_font_range_end(font, r), ranges[r][1]);
            }
        }
        // Made for the depth being tested, since the lower glyph's pixels are compared with this
        // exact value.
        const int white = makecol_depth(depth, 255, 255, 255);
        for (const auto &range : ranges)
            for (int ch = range[0]; ch <= range[1]; ch++, glyphs++) {
                const char s[2] = {static_cast<char>(ch), 0};
                // Both fonts must be 16 wide for every character, the distance at which the
                // scroller places its cells.
                EXPECT_EQ(text_length(colour, s), 16) << ch;
                EXPECT_EQ(text_length(mono, s), 16) << ch;
                // Colour -1 draws the colour font in its own colours; the mono font takes the
                // white passed to it.
                BITMAP *upper = glyph(colour, ch, -1, depth);
                BITMAP *lower = glyph(mono, ch, white, depth);
                long differing = 0, set = 0;
                for (int y = 0; y < 16; y++)
                    for (int x = 0; x < 16; x++) {
                        const bool solid = getpixel(upper, x, y) != bitmap_mask_color(upper);
                        // Row 15 - y of the mono glyph is set against row y of the colour glyph,
                        // so the two match only as vertical mirror images.
                        const bool mirrored = getpixel(lower, x, 15 - y) == white;
                        differing += solid != mirrored;
                        set += solid;
                    }
                EXPECT_EQ(differing, 0) << "glyph " << ch << " is not the upside-down silhouette";
                // Only the space may be blank; an empty glyph elsewhere would match an empty
                // mirror image and pass the comparison above.
                if (ch == ' ') {
                    EXPECT_EQ(set, 0);
                } else {
                    EXPECT_GT(set, 0) << "glyph " << ch << " is empty";
                }
                destroy_bitmap(upper);
                destroy_bitmap(lower);
            }
        EXPECT_EQ(glyphs, 53);
        unload_datafile(d);
    }
}

TEST_F(Pack, AppendedPackLoadsWithoutADisplay) {
    EXPECT_EQ(refusal(INTRO_EXE), "");
    // The bitmaps are converted while loading, so the depth is chosen before the pack is loaded.
    set_color_depth(32);
    DATAFILE *d = appended_pack(INTRO_EXE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<BITMAP *>(d[DS_BG].dat)->w, 740);
    EXPECT_NE(d[DS_DEMOSONG].dat, nullptr);
    unload_datafile(d);
}

TEST_F(Pack, DamagedBlocksAreRefusedBeforeLoading) {
    const std::vector<unsigned char> exe = file_bytes(INTRO_EXE);
    // The last four bytes give the length of the whole block, so subtracting it from the file size
    // finds where the original program ends.
    const size_t block = be32(exe.data() + exe.size() - 4);
    const size_t start = exe.size() - block;
    const std::string path = std::string(BUILD_DIR) + "/damaged-intro";

    std::vector<std::pair<std::string, std::vector<unsigned char>>> cases;
    cases.push_back({"pack stripped", std::vector<unsigned char>(exe.begin(), exe.begin() + long(start))});
    // Cuts taken from the end: one byte of the length, the whole trailer, half the block, and all
    // but the eight header bytes and one byte of data.
    for (size_t cut : {size_t(1), size_t(8), block / 2, block - 9})
        cases.push_back(
            {"truncated by " + std::to_string(cut), std::vector<unsigned char>(exe.begin(), exe.end() - long(cut))});
    // Header and trailer are checked field by field: one bit is enough.
    for (size_t at : {start, start + 5, exe.size() - 6, exe.size() - 2}) {
        // The four places fall in the packed length, the negated unpacked length, the "h" of the
        // mark and the block length. Each case starts from a fresh copy, so it carries one change.
        std::vector<unsigned char> flipped = exe;
        flipped[at] ^= 0x10;
        cases.push_back({"bit flipped at block offset " + std::to_string(at - start), flipped});
    }
    // One flipped bit of compressed data can unpack to the very same bytes
    // (a match moved onto an identical run, or an unused flag bit at the
    // end), which is no damage; a garbled run of 32 bytes always is.
    for (size_t at : {start + 8, start + 1000, start + block / 2, exe.size() - 8 - 32}) {
        // The offsets run from the first data byte to the 32 bytes just before the trailer, so
        // header and trailer stay intact and only the data is wrong.
        std::vector<unsigned char> garbled = exe;
        for (size_t i = at; i < at + 32; i++)
            garbled[i] ^= 0xFF;
        cases.push_back({"32 bytes garbled at block offset " + std::to_string(at - start), garbled});
    }
    for (const auto &c : cases) {
        // All cases share one path, each overwriting the last.
        write_file(path, c.second);
        // A length above ten asks for a real explanation and not just any non-empty text.
        EXPECT_GT(refusal(path).size(), 10u) << c.first << ": refused with a reason";
        EXPECT_EQ(appended_pack(path), nullptr) << c.first;
    }
    std::remove(path.c_str());
}

// exe with its appended block replaced by one holding content, compressed
// as the build compresses it and framed by the same header and trailer.
static std::vector<unsigned char> repacked(const std::vector<unsigned char> &exe,
                                           const std::vector<unsigned char> &content) {
    // The process number keeps test programs running at the same time from writing the same file.
    const std::string path = std::string(BUILD_DIR) + "/repacked-" + std::to_string(getpid());
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE);
    EXPECT_NE(f, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so failure is recorded
    // above and an empty vector returned.
    if (!f)
        return {};
    // TRUE opens a compressed chunk for writing. The file around it is opened unpacked, so the
    // chunk's header and data are all it holds.
    PACKFILE *chunk = pack_fopen_chunk(f, TRUE);
    pack_fwrite(content.data(), static_cast<long>(content.size()), chunk);
    // Must come before the file is read back: closing the chunk passes its lengths and data to the
    // outer file, and closing that one flushes it to disk.
    pack_fclose(pack_fclose_chunk(chunk));
    const std::vector<unsigned char> block = file_bytes(path);
    std::remove(path.c_str());

    // The old block's own length tells where to cut, leaving the program without a pack.
    const size_t start = exe.size() - be32(exe.data() + exe.size() - 4);
    std::vector<unsigned char> out(exe.begin(), exe.begin() + long(start));
    out.insert(out.end(), block.begin(), block.end());
    // The chunk already contains its 8 byte header, so adding the 8 trailer bytes gives the length
    // of the whole block.
    const uint32_t length = static_cast<uint32_t>(block.size() + 8);
    // The length is written highest byte first, the order in which be32 reads it.
    const unsigned char trailer[8] = {'s',
                                      'l',
                                      'h',
                                      '+',
                                      static_cast<unsigned char>(length >> 24),
                                      static_cast<unsigned char>(length >> 16),
                                      static_cast<unsigned char>(length >> 8),
                                      static_cast<unsigned char>(length)};
    out.insert(out.end(), trailer, trailer + 8);
    return out;
}

// A block that is whole as a container and unpacks to the right length, but
// with one byte of the pack changed: only the checksum can tell.
TEST_F(Pack, OneChangedByteOfTheRightLengthIsRefused) {
    const std::vector<unsigned char> exe = file_bytes(INTRO_EXE);
    PACKFILE *dat = pack_fopen(PACK_FILE, F_READ_PACKED);
    ASSERT_NE(dat, nullptr);
    std::vector<unsigned char> content = read_packfile(dat);
    pack_fclose(dat);
    // Without the right length the block could be refused for its size, and the checksum would not
    // be what is tested.
    ASSERT_EQ(static_cast<long>(content.size()), PACK_UNPACKED_SIZE);
    const std::string path = std::string(BUILD_DIR) + "/one-byte-intro-" + std::to_string(getpid());

    // The same content compressed here is accepted: the framing is right.
    write_file(path, repacked(exe, content));
    // The control case: since this block is accepted, the refusal below can only come from the
    // changed byte.
    EXPECT_EQ(refusal(path), "");

    // Flips one bit in the middle and keeps the length. The content is compressed again
    // afterwards, so it unpacks without error.
    content[content.size() / 2] ^= 0x01;
    write_file(path, repacked(exe, content));
    const std::string why = refusal(path);
    // The reason must name the checksum, which shows that the earlier checks let the block
    // through.
    EXPECT_NE(why.find("checksum"), std::string::npos) << why;
    EXPECT_EQ(appended_pack(path), nullptr);
    std::remove(path.c_str());
}
