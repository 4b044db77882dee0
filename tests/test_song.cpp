// Tests of the intro's music, media/demosong.xm: the header facts the player
// relies on, pattern data free of the effects that break seamless looping in
// DUMB, and DUMB's own render of a full pass plus the wrap into the next one
// (no end, no gap, no clipping, a sensible level).
#include <gtest/gtest.h>

#include <dumb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string song_path = std::string(MEDIA_DIR) + "/demosong.xm";
const int rate = 44100;

// What make_song builds: 22 patterns of 64 rows played once each in order,
// 12 channels, 11 instruments, speed 6 at 125 BPM (0.12 s a row).
const int n_orders = 22;
const int n_patterns = 22;
const int n_channels = 12;
const int n_instruments = 11;
const int speed = 6;
const int bpm = 125;
const double row_seconds = speed * 2.5 / bpm;

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

unsigned le16(const std::vector<uint8_t> &d, size_t at) { return d.at(at) | d.at(at + 1) << 8; }

uint32_t le32(const std::vector<uint8_t> &d, size_t at) {
    return le16(d, at) | static_cast<uint32_t>(le16(d, at + 2)) << 16;
}

struct note_cell {
    int pattern, row, channel, fx, param;
};

// Unpacks every cell of every pattern that carries an effect.
std::vector<note_cell> effects_of(const std::vector<uint8_t> &d, std::vector<int> &rows_per_pattern) {
    std::vector<note_cell> out;
    size_t pos = 60 + le32(d, 60);
    const int patterns = static_cast<int>(le16(d, 70));
    const int channels = static_cast<int>(le16(d, 68));
    for (int p = 0; p < patterns; ++p) {
        const uint32_t header = le32(d, pos);
        const int rows = static_cast<int>(le16(d, pos + 5));
        const size_t packed = le16(d, pos + 7);
        rows_per_pattern.push_back(rows);
        size_t at = pos + header;
        const size_t end = at + packed;
        for (int r = 0; r < rows && packed; ++r)
            for (int c = 0; c < channels; ++c) {
                uint8_t flags = d.at(at++);
                uint8_t fields[5] = {};
                if (flags & 0x80) {
                    for (int k = 0; k < 5; ++k)
                        if (flags & (1 << k))
                            fields[k] = d.at(at++);
                } else {
                    fields[0] = flags;
                    for (int k = 1; k < 5; ++k)
                        fields[k] = d.at(at++);
                }
                if (fields[3] || fields[4])
                    out.push_back({p, r, c, fields[3], fields[4]});
            }
        EXPECT_EQ(at, end) << "pattern " << p << " unpacks to a different size";
        pos = end;
    }
    return out;
}

// One full pass plus 10 s, rendered by DUMB as the player does; done once.
struct render_result {
    bool loaded = false;
    double pass_seconds = 0;
    std::vector<int16_t> pcm; // interleaved stereo
    long requested = 0;
};

const render_result &rendered() {
    static render_result r;
    static bool done = false;
    if (done)
        return r;
    done = true;
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm(song_path.c_str());
    if (!duh)
        return r;
    r.loaded = true;
    r.pass_seconds = duh_get_length(duh) / 65536.0;
    r.requested = static_cast<long>((r.pass_seconds + 10) * rate);
    DUH_SIGRENDERER *sr = duh_start_sigrenderer(duh, 0, 2, 0);
    std::vector<int16_t> buf(4096 * 2);
    long total = 0;
    while (sr && total < r.requested) {
        const long want = std::min<long>(4096, r.requested - total);
        const long got = duh_render(sr, 16, 0, 1.0f, 65536.0f / rate, want, buf.data());
        if (got <= 0)
            break;
        r.pcm.insert(r.pcm.end(), buf.begin(), buf.begin() + got * 2);
        total += got;
    }
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    return r;
}

double rms_dbfs(const std::vector<int16_t> &pcm, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(pcm[i]) * pcm[i];
    return 10 * std::log10(sum / count / (32768.0 * 32768.0) + 1e-30);
}

} // namespace

TEST(SongHeader, FactsThePlayerRelyOn) {
    const std::vector<uint8_t> d = read_file(song_path);
    ASSERT_GT(d.size(), 336u) << song_path;
    EXPECT_EQ(std::string(d.begin(), d.begin() + 17), "Extended Module: ");
    EXPECT_EQ(d[37], 0x1a);
    struct field {
        const char *name;
        size_t offset;
        unsigned expected;
    };
    const field fields[] = {
        {"version", 58, 0x0104},      {"song length", 64, n_orders}, {"restart position", 66, 0},
        {"channels", 68, n_channels}, {"patterns", 70, n_patterns},  {"instruments", 72, n_instruments},
        {"default speed", 76, speed}, {"default BPM", 78, bpm},
    };
    for (const field &f : fields)
        EXPECT_EQ(le16(d, f.offset), f.expected) << f.name;
    EXPECT_EQ(le32(d, 60), 276u) << "header size";
    EXPECT_EQ(le16(d, 74) & 1, 1u) << "linear frequency table";
    for (int i = 0; i < n_orders; ++i)
        EXPECT_EQ(d[80 + i], i) << "order " << i;
    EXPECT_LT(d.size(), 1024u * 1024u) << "the module should stay well under 1 MB";
}

// Effects that change speed or tempo, jump, loop or delay patterns would make
// DUMB's idea of the song (and its wrap back to the first order) differ from
// the other players', or stop it dead (F00).
TEST(SongHeader, PatternsAvoidFlowAndTempoEffects) {
    const std::vector<uint8_t> d = read_file(song_path);
    ASSERT_GT(d.size(), 336u) << song_path;
    std::vector<int> rows;
    const std::vector<note_cell> cells = effects_of(d, rows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(n_patterns));
    for (int r : rows)
        EXPECT_EQ(r, 64);
    EXPECT_FALSE(cells.empty()) << "the score uses arpeggio, portamento and vibrato";
    for (const note_cell &c : cells) {
        const bool tempo = c.fx == 0xf;
        const bool jump = c.fx == 0xb;
        const bool break_not_d00 = c.fx == 0xd && c.param != 0;
        const bool loop_or_delay = c.fx == 0xe && ((c.param >> 4) == 0x6 || (c.param >> 4) == 0xe);
        EXPECT_FALSE(tempo || jump || break_not_d00 || loop_or_delay)
            << "effect " << std::hex << c.fx << " " << c.param << std::dec << " at pattern " << c.pattern << " row "
            << c.row << " channel " << c.channel;
    }
}

TEST(SongRender, OnePassLastsOverTwoAndAHalfMinutes) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded) << "DUMB rejects " << song_path;
    EXPECT_GE(r.pass_seconds, 150.0);
    // Constant speed and tempo: the pass is exactly its rows at 0.12 s each.
    EXPECT_NEAR(r.pass_seconds, n_orders * 64 * row_seconds, 0.01);
}

TEST(SongRender, KeepsPlayingPastTheEndOfThePass) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(static_cast<long>(r.pcm.size() / 2), r.requested) << "the song ended instead of looping";
}

TEST(SongRender, NeverFallsSilentForMoreThanATenthOfASecond) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    const size_t window = rate / 100 * 2; // 10 ms of stereo samples
    int run = 0, longest = 0;
    size_t longest_end = 0;
    for (size_t at = 0; at + window <= r.pcm.size(); at += window) {
        run = rms_dbfs(r.pcm, at, window) < -60 ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            longest_end = at / 2;
        }
    }
    EXPECT_LE(longest, 10) << "silence of " << longest * 10 << " ms ending at " << longest_end / double(rate) << " s";
}

TEST(SongRender, WrapsIntoTheFirstOrderLikeTheStart) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    // After the wrap the song sounds as it did from the start: compare the
    // level of 1 s blocks of the first 8 s with the 8 s after the loop point.
    const size_t loop = static_cast<size_t>(r.pass_seconds * rate + 0.5) * 2;
    ASSERT_LE(loop + 8 * rate * 2, r.pcm.size());
    for (int s = 0; s < 8; ++s) {
        const double start = rms_dbfs(r.pcm, static_cast<size_t>(s) * rate * 2, rate * 2);
        const double again = rms_dbfs(r.pcm, loop + static_cast<size_t>(s) * rate * 2, rate * 2);
        EXPECT_NEAR(again, start, 1.5) << "second " << s << " after the wrap";
    }
}

TEST(SongRender, HasHeadroomAndAModerateLevel) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    ASSERT_FALSE(r.pcm.empty());
    int peak = 0;
    for (int16_t s : r.pcm)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LT(peak, 32767) << "DUMB's render clips at volume 1.0";
    const double rms = rms_dbfs(r.pcm, 0, r.pcm.size());
    EXPECT_GE(rms, -20.0);
    EXPECT_LE(rms, -12.0);
}
