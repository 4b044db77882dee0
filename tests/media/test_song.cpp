// Tests of the intro's music, media/demosong.xm: the header facts the player
// relies on, pattern data free of the effects that break seamless looping in
// DUMB, DUMB's own render of a full pass plus the wrap into the next one (no
// end, no gap, no clipping, the loudness of peer tunes, a loop that carries
// on after the intro), the mix measured from renders of single channels
// (each rendered once and shared by the cases), the score and samples as
// read from the file, and the same song in two other players.
#include <gtest/gtest.h>

#include "song_figures.h"

#include "song_layout.h"

#include <dumb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace song_figures;

const std::string song_path = std::string(MEDIA_DIR) + "/demosong.xm";

// What make_song builds: 22 patterns of 64 rows played once each in order,
// wrapping to order 2 (after the intro), the channels and instruments of its
// layout, speed 6 at 125 BPM (0.12 s a row).
const int n_orders = 22;
const int restart_order = 2;
const int n_patterns = 22;
const int n_channels = CH_COUNT;
const int n_instruments = I_COUNT - 1;
const int speed = 6;
const int bpm = 125;
const double row_seconds = speed * 2.5 / bpm;

const double c4_hz = 261.6255653005986;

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
    r.pcm.reserve(r.requested * 2);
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

// The first `frames` frames of interleaved 16-bit stereo (fewer if shorter).
stereo to_stereo(const std::vector<int16_t> &pcm, size_t frames) {
    stereo s;
    frames = std::min(pcm.size() / 2, frames);
    s.l.reserve(frames);
    s.r.reserve(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.l.push_back(pcm[2 * i] / 32768.0);
        s.r.push_back(pcm[2 * i + 1] / 32768.0);
    }
    return s;
}

// The first pass of the render as floating-point stereo.
stereo first_pass(const render_result &r) { return to_stereo(r.pcm, static_cast<size_t>(r.pass_seconds * rate)); }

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
        {"version", 58, 0x0104},      {"song length", 64, n_orders}, {"restart position", 66, restart_order},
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
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok) << song_path << " does not unpack to its own sizes";
    ASSERT_EQ(m.pattern_rows.size(), static_cast<size_t>(n_patterns));
    for (int r : m.pattern_rows)
        EXPECT_EQ(r, 64);
    int with_effects = 0;
    for (int p = 0; p < n_patterns; ++p)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < n_channels; ++ch) {
                const xm_cell &c = cell_at(m, p, row, ch);
                with_effects += c.fx || c.param;
                const bool tempo = c.fx == 0xf;
                const bool jump = c.fx == 0xb;
                const bool break_not_d00 = c.fx == 0xd && c.param != 0;
                const bool loop_or_delay = c.fx == 0xe && ((c.param >> 4) == 0x6 || (c.param >> 4) == 0xe);
                EXPECT_FALSE(tempo || jump || break_not_d00 || loop_or_delay)
                    << "effect " << std::hex << c.fx << " " << c.param << std::dec << " at pattern " << p << " row "
                    << row << " channel " << ch;
            }
    EXPECT_GT(with_effects, 0) << "the score uses arpeggio, panning and vibrato";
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

// After the wrap the song sounds as it did the first time it reached the
// restart order: compare the level of 1 s blocks there with the 8 s after the
// loop point. The loop carries on: no more than 3 dB between the second
// before and the second after the loop point, and the drums back within 2 s.
TEST(SongRender, WrapsIntoTheGrooveNotTheIntro) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    const size_t loop = static_cast<size_t>(r.pass_seconds * rate + 0.5) * 2;
    ASSERT_LE(loop + 8 * rate * 2, r.pcm.size());
    const size_t first = static_cast<size_t>(restart_order * 64 * row_seconds * rate + 0.5) * 2;
    for (int s = 0; s < 8; ++s) {
        const double then = rms_dbfs(r.pcm, first + static_cast<size_t>(s) * rate * 2, rate * 2);
        const double again = rms_dbfs(r.pcm, loop + static_cast<size_t>(s) * rate * 2, rate * 2);
        EXPECT_NEAR(again, then, 1.5) << "second " << s << " after the wrap";
    }
    const double before = rms_dbfs(r.pcm, loop - rate * 2, rate * 2);
    const double after = rms_dbfs(r.pcm, loop, rate * 2);
    EXPECT_NEAR(after, before, 3.0) << "level change across the loop point";

    const stereo drums = render(song_path, r.pass_seconds, 4, PART_KICK | PART_SNARE);
    size_t back = 0;
    while (back + rate / 100 <= drums.l.size() && rms_db(drums, back, back + rate / 100) < -30)
        back += rate / 100;
    EXPECT_LT(back, 2u * rate) << "the drums come back " << back / double(rate) << " s after the wrap";
}

// Loud enough to sit beside other tracker tunes (-16 to -11 LUFS) without
// clipping: integrated loudness (BS.1770) of one pass, the peak, and the
// crest (peak over RMS) that drum hits landing on other parts set; under
// 18 dB, where the tune with the bass over the kick stood at 18.8 dB.
TEST(SongRender, LevelSitsWithPeerTunesAndKeepsHeadroom) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    ASSERT_FALSE(r.pcm.empty());
    const stereo pass = first_pass(r);
    const double loudness = integrated_lufs(k_weighted(pass));
    EXPECT_GE(loudness, -16.0) << "integrated loudness, LUFS";
    EXPECT_LE(loudness, -14.0) << "integrated loudness, LUFS";
    EXPECT_LE(peak_db(pass), -1.0) << "peak, dBFS";
    EXPECT_LE(crest_db(pass), 18.0) << "peak over RMS, dB";
    EXPECT_LE(true_peak_db(pass), -1.0) << "true peak (four times oversampled), dBTP";
}

namespace {

// The mix, measured on renders of single channels (DUMB adds channels up, so
// the rest of the mix is the whole minus the part, and a part is the sum of
// its channels). Each channel is rendered once, for every case below.

// A melodic channel, rendered alone, at one of its note starts: its level in
// the 3 ms before the note and in the note's first 5-25 ms (dB), and the
// largest step between frames in the note's first 5 ms over the channel's
// 99th-percentile step.
struct note_start {
    double seconds, before, after, step_ratio;
};

struct mix_renders {
    double pass = 0;
    stereo mix, kick, snare, hats, crash, bass, lead, arp, pad, lead_echo, counter;
    std::vector<std::pair<int, std::vector<note_start>>> starts; // by channel
};

void add_into(stereo &sum, const stereo &part) {
    if (sum.l.empty()) {
        sum = part;
        return;
    }
    for (size_t i = 0; i < std::min(sum.l.size(), part.l.size()); ++i) {
        sum.l[i] += part.l[i];
        sum.r[i] += part.r[i];
    }
}

const mix_renders &mixes() {
    static mix_renders m;
    if (m.pass > 0)
        return m;
    const xm_module x = parse_xm(read_file(song_path));
    m.pass = pass_seconds(song_path);
    m.mix = first_pass(rendered());
    m.kick = render(song_path, 0, m.pass, PART_KICK);
    m.snare = render(song_path, 0, m.pass, PART_SNARE);
    m.hats = render(song_path, 0, m.pass, PART_HATS);
    m.crash = render(song_path, 0, m.pass, PART_CRASH);
    m.pad = render(song_path, 0, m.pass, PART_PAD);
    const size_t row = static_cast<size_t>(row_seconds * rate + 0.5);
    const std::pair<unsigned, stereo *> melodic[] = {{PART_BASS, &m.bass},
                                                     {PART_ARP, &m.arp},
                                                     {PART_LEAD, &m.lead},
                                                     {PART_LEAD_ECHO, &m.lead_echo},
                                                     {PART_COUNTER, &m.counter}};
    for (const auto &part : melodic)
        for (int ch : channels_of(part.first)) {
            const stereo alone = render(song_path, 0, m.pass, channel_bit(ch));
            const double usual = step_percentile(alone, 0.99);
            std::vector<note_start> starts;
            for (size_t r : x.ok ? note_rows(x, ch) : std::vector<size_t>()) {
                const size_t at = r * row;
                if (at < row)
                    continue;
                starts.push_back({at / static_cast<double>(rate), rms_db(alone, at - rate * 3 / 1000, at),
                                  rms_db(alone, at + rate * 5 / 1000, at + rate * 25 / 1000),
                                  largest_step(alone, at, at + rate / 200) / usual});
            }
            m.starts.push_back({ch, starts});
            add_into(*part.second, alone);
        }
    return m;
}

// The rows where the lead sounds: its own render within 30 dB of its loudest
// row, as spans of sample frames.
std::vector<std::pair<size_t, size_t>> lead_spans(const stereo &lead) {
    const size_t row = static_cast<size_t>(row_seconds * rate);
    std::vector<double> level;
    for (size_t at = 0; at + row <= lead.l.size(); at += row)
        level.push_back(rms_db(lead, at, at + row));
    const double loudest = *std::max_element(level.begin(), level.end());
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < level.size(); ++i)
        if (level[i] > loudest - 30)
            spans.push_back({i * row, (i + 1) * row});
    return spans;
}

// Sample frames at which a channel starts its notes.
std::vector<size_t> hit_frames(const xm_module &m, int channel) {
    std::vector<size_t> out;
    for (size_t r : note_rows(m, channel))
        out.push_back(r * static_cast<size_t>(row_seconds * rate + 0.5));
    return out;
}

const song_section &section(const std::string &name) {
    for (const song_section &s : song_sections)
        if (name == s.name)
            return s;
    ADD_FAILURE() << "no section " << name;
    return song_sections[0];
}

// Over the rows where the lead sounds (its own render within 30 dB of its
// loudest row), BS.1770 loudness of the lead, the arpeggio with its echo and
// the kick.
TEST(SongMix, LeadStandsAboveArpeggioAndKick) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const std::vector<std::pair<size_t, size_t>> spans = lead_spans(m.lead);
    EXPECT_GT(spans.size(), m.lead.l.size() / static_cast<size_t>(row_seconds * rate) / 2)
        << "the lead plays on most rows";
    const double lead = lufs(k_weighted(m.lead), spans);
    const double arp = lufs(k_weighted(m.arp), spans);
    const double kick = lufs(k_weighted(m.kick), spans);
    EXPECT_GE(lead - arp, 3.0) << "lead " << lead << " LUFS, arpeggio " << arp << " LUFS";
    EXPECT_GE(lead - kick, 1.0) << "lead " << lead << " LUFS, kick " << kick << " LUFS";
}

TEST(SongMix, EnergyIsSpreadAndTheDrumsCutThrough) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    EXPECT_GE(band_share(m.mix, 2000, 8000), 0.06) << "share of the mix's energy in 2-8 kHz";
    EXPECT_LE(masked_share(m.snare, minus(m.mix, m.snare)), 0.25) << "snare energy under louder parts";
    EXPECT_LE(masked_share(m.hats, minus(m.mix, m.hats)), 0.25) << "hat energy under louder parts";
    EXPECT_LE(band_share(m.bass, 0, 30), 0.02) << "bass energy below 30 Hz (a sub-octave)";
}

// The mix does not drop out between notes: at most three runs of 5 ms
// frames more than 15 dB under the median of the second around them (room
// for written rests of the whole band).
TEST(SongMix, NoDropouts) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const std::vector<dropout> drops = dropouts(m.mix);
    std::string where;
    for (const dropout &d : drops)
        where += " " + std::to_string(d.at) + " s (" + std::to_string(d.depth) + " dB)";
    EXPECT_LE(drops.size(), 3u) << "dropouts at" << where;
}

// The bass serves the tune without covering it: a fifth to under a third of
// the mix's energy, at least 3 LU under the lead where the lead plays, and
// at least 6 dB under the mix in every section it plays in (the break's
// pedal too). The low end still has weight (a fifth of the mix below 120 Hz,
// the lowest octave present) and the middle (500-2000 Hz) is not crowded
// (its share rose with the bass's fall: at 0.28 the bass had to be half the
// mix).
TEST(SongMix, BassServesAndTheMiddleHasRoom) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const double share = energy(m.bass) / energy(m.mix);
    EXPECT_GE(share, 0.20) << "share of the mix's energy in the bass";
    EXPECT_LE(share, 0.30) << "share of the mix's energy in the bass";
    const std::vector<std::pair<size_t, size_t>> spans = lead_spans(m.lead);
    EXPECT_GE(lufs(k_weighted(m.lead), spans) - lufs(k_weighted(m.bass), spans), 3.0)
        << "bass under the lead where the lead plays, LU";
    const size_t pattern = static_cast<size_t>(64 * row_seconds * rate);
    for (const song_section &s : song_sections) {
        const size_t from = s.first * pattern, to = (s.first + s.orders) * pattern;
        if (energy(m.bass, from, to) > 0) {
            EXPECT_GE(10 * std::log10(energy(m.mix, from, to) / energy(m.bass, from, to)), 6.0)
                << "bass under the mix in the " << s.name << ", dB";
        }
    }
    EXPECT_GE(band_share(m.mix, 0, 120), 0.20) << "share of the mix's energy below 120 Hz";
    EXPECT_GE(10 * std::log10(band_share(m.mix, 31, 40, 16384)), -28.0) << "31-40 Hz under the whole, dB";
    EXPECT_LE(band_share(m.mix, 500, 2000), 0.40) << "share of the mix's energy in 500-2000 Hz";
}

// The kick is felt: 15-20 % of the mix's energy, and in its first 80 ms it
// stands at least 3 dB over the bass in 40-120 Hz on at least 80 % of its
// hits. Its click is a short transient, not a tick: its loudest millisecond
// in 2-8 kHz stays under the snare's, and in its first 10 ms it is no louder
// in 2-8 kHz than the rest of the mix (median over its hits). On a small
// speaker, which plays nothing under 200 Hz, it is still heard: in its first
// 30 ms it stands at least 3 dB over the rest of the mix in 200-2000 Hz
// (median over its hits).
TEST(SongMix, KickIsFeltOverTheBassAndItsClickIsSoft) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const xm_module x = parse_xm(read_file(song_path));
    ASSERT_TRUE(x.ok);
    const double share = energy(m.kick) / energy(m.mix);
    EXPECT_GE(share, 0.15) << "share of the mix's energy in the kick";
    EXPECT_LE(share, 0.20) << "share of the mix's energy in the kick";
    const std::vector<size_t> hits = hit_frames(x, CH_KICK);
    ASSERT_GT(hits.size(), 200u);
    const std::vector<double> over_bass =
        levels_over(band_pass(m.kick, 40, 120), band_pass(m.bass, 40, 120), hits, rate * 80 / 1000);
    EXPECT_GE(share_at_least(over_bass, 3.0), 0.80)
        << "hits on which the kick is 3 dB over the bass in 40-120 Hz (median " << percentile(over_bass, 0.5) << " dB)";
    const stereo kick_high = band_pass(m.kick, 2000, 8000);
    EXPECT_LT(loudest_ms_db(kick_high), loudest_ms_db(band_pass(m.snare, 2000, 8000)))
        << "loudest 1 ms in 2-8 kHz of the kick against the snare's, dBFS";
    const std::vector<double> click =
        levels_over(kick_high, band_pass(minus(m.mix, m.kick), 2000, 8000), hits, rate / 100);
    EXPECT_LE(percentile(click, 0.5), 0.0) << "kick over the rest of the mix in 2-8 kHz in its first 10 ms, dB";
    const std::vector<double> small_speaker =
        levels_over(band_pass(m.kick, 200, 2000), band_pass(minus(m.mix, m.kick), 200, 2000), hits, rate * 30 / 1000);
    EXPECT_GE(percentile(small_speaker, 0.5), 3.0)
        << "kick over the rest of the mix in 200-2000 Hz in its first 30 ms (median), dB";
}

// The drums cut through: the kick's click stands over its body, the snare
// and the crash are heard against the mix where they strike, and the
// 2-8 kHz band has transients well over its median.
TEST(SongMix, DrumsHaveSnap) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const xm_module x = parse_xm(read_file(song_path));
    ASSERT_TRUE(x.ok);
    EXPECT_GE(transient_over_body_db(m.kick, hit_frames(x, CH_KICK)), 10.0) << "kick's attack over its body, dB";
    EXPECT_GE(level_over_mix_db(m.snare, m.mix, hit_frames(x, CH_SNARE), rate / 10), -10.0)
        << "snare over the mix in the 100 ms after each hit, dB";
    const std::vector<size_t> crashes = hit_frames(x, CH_CRASH);
    EXPECT_GE(crashes.size(), 8u) << "crashes where sections start";
    EXPECT_GE(level_over_mix_db(m.crash, m.mix, crashes, rate), -24.0) << "crash over the mix in the 1 s after, dB";
    EXPECT_GE(snap_db(m.mix), 8.0) << "95th over 50th percentile of the 2-8 kHz band's 5 ms frames, dB";
}

// The middle of the spectrum is filled and the lead still leads: the octave
// around 250 Hz holds at least 13 % of the mix's power, the one around 1 kHz
// at most 18 %, the spectral centroid at most 1100 Hz, and over the lead's
// rows the lead stands at least 4 LU over the arpeggio (with its echo) and
// over the pad.
TEST(SongMix, TheMiddleIsFullAndTheLeadStillLeads) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    EXPECT_GE(octave_share(m.mix, 250), 0.13) << "share of the mix's power in 177-354 Hz";
    EXPECT_LE(octave_share(m.mix, 1000), 0.18) << "share of the mix's power in 707-1414 Hz";
    EXPECT_LE(spectral_centroid(m.mix), 1100.0) << "spectral centroid, Hz";
    const std::vector<std::pair<size_t, size_t>> spans = lead_spans(m.lead);
    const double lead = lufs(k_weighted(m.lead), spans);
    EXPECT_GE(lead - lufs(k_weighted(m.arp), spans), 4.0) << "lead over the arpeggio, LU";
    EXPECT_GE(lead - lufs(k_weighted(m.pad), spans), 4.0) << "lead over the pad, LU";
}

// The snare has a body and leaves the top to the hats: at least 15 % of its
// energy below 500 Hz and its centroid at most 3.5 kHz; at most 45 % of the
// mix's 2-8 kHz energy; the mix's octave around 8 kHz at most 3 % of its
// power. The hats stand at least 6 dB over the rest of the mix in 6-16 kHz
// in the 30 ms after their hits (median) in every section and in the bars
// of the snare's rolls.
TEST(SongMix, SnareHasABodyAndTheHatsAreHeardEverywhere) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const xm_module x = parse_xm(read_file(song_path));
    ASSERT_TRUE(x.ok);
    EXPECT_GE(band_share(m.snare, 0, 500), 0.15) << "share of the snare's energy below 500 Hz";
    EXPECT_LE(spectral_centroid(m.snare), 3500.0) << "the snare's centroid, Hz";
    EXPECT_LE(band_energy(m.snare, 2000, 8000) / band_energy(m.mix, 2000, 8000), 0.45)
        << "the snare's share of the mix's 2-8 kHz energy";
    EXPECT_LE(octave_share(m.mix, 8000), 0.03) << "share of the mix's power in 5.7-11.3 kHz";

    const std::vector<size_t> rows = note_rows(x, CH_HATS);
    const std::vector<double> over = hits_over_rest(m.hats, m.mix, hit_frames(x, CH_HATS), 6000, 16000, rate * 3 / 100);
    ASSERT_EQ(over.size(), rows.size());
    for (const song_section &s : song_sections) {
        std::vector<double> in;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] / 64 >= static_cast<size_t>(s.first) && rows[i] / 64 < static_cast<size_t>(s.first + s.orders))
                in.push_back(over[i]);
        if (!in.empty()) {
            EXPECT_GE(percentile(in, 0.5), 6.0) << "hats over the rest in 6-16 kHz in the " << s.name << ", dB";
        }
    }
    const std::vector<size_t> rolls = busy_bars(x, CH_SNARE, 12);
    ASSERT_GE(rolls.size(), 4u) << "bars of snare rolls";
    std::vector<double> in_rolls;
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::find(rolls.begin(), rolls.end(), rows[i] / 16) != rolls.end())
            in_rolls.push_back(over[i]);
    EXPECT_GE(percentile(in_rolls, 0.5), 6.0) << "hats over the rest in 6-16 kHz under the snare rolls, dB";
}

// The bell opens the intro softly: above 5 kHz no note of it in the first
// section bursts more than 10 dB over that section's level (the loudest 5 ms
// of each note's first 50 ms).
TEST(SongMix, TheBellStartsTheIntroSoftly) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const xm_module x = parse_xm(read_file(song_path));
    ASSERT_TRUE(x.ok);
    const song_section &intro = section("intro");
    const size_t pattern = static_cast<size_t>(64 * row_seconds * rate);
    std::vector<size_t> starts;
    for (int ch : channels_of(PART_COUNTER))
        for (size_t f : hit_frames(x, ch))
            if (f < (intro.first + intro.orders) * pattern && f >= intro.first * pattern)
                starts.push_back(f);
    ASSERT_GE(starts.size(), 8u) << "the bell's notes in the intro";
    const std::vector<double> bursts = bursts_over_span(band_pass(m.mix, 5000, 18000), starts, rate / 20,
                                                        intro.first * pattern, (intro.first + intro.orders) * pattern);
    for (size_t i = 0; i < bursts.size(); ++i)
        EXPECT_LE(bursts[i], 10.0) << "the bell's note at " << starts[i] / double(rate)
                                   << " s over the intro above 5 kHz, dB";
}

// The lead's echo gives it space without crowding it: 12 to 16 LU under the
// mix where the lead plays.
TEST(SongMix, LeadEchoSitsUnderTheMix) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const std::vector<std::pair<size_t, size_t>> spans = lead_spans(m.lead);
    const double under = lufs(k_weighted(m.mix), spans) - lufs(k_weighted(m.lead_echo), spans);
    EXPECT_GE(under, 12.0);
    EXPECT_LE(under, 16.0);
}

// The song has an arc: a quiet intro on few channels before the full beat, a
// build that ramps up under the first full section, a breakdown well under it
// and a finale over it, and a loudness range of at least 6 LU (EBU Tech 3342).
TEST(SongArc, QuietStartBreakdownAndALouderFinale) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const xm_module x = parse_xm(read_file(song_path));
    ASSERT_TRUE(x.ok);
    const stereo kw = k_weighted(m.mix);
    const size_t pattern = static_cast<size_t>(64 * row_seconds * rate);
    auto loudness = [&](const std::string &name) {
        const song_section &s = section(name);
        return lufs(kw, {{s.first * pattern, (s.first + s.orders) * pattern}});
    };
    EXPECT_GE(loudness_range(kw), 6.0) << "loudness range, LU";
    const double theme = loudness("theme");
    EXPECT_GE(loudness("finale") - theme, 3.0) << "finale over the first full section, LU";
    EXPECT_LE(loudness("break") - theme, -6.0) << "breakdown under the first full section, LU";
    EXPECT_LE(loudness("build") - theme, -3.0) << "the build under the first full section, LU";
    EXPECT_GE(full_beat_row(x, CH_KICK, CH_SNARE) * row_seconds, 15.0) << "seconds before the full beat";
    EXPECT_EQ(section("theme").first * 64, static_cast<int>(full_beat_row(x, CH_KICK, CH_SNARE)))
        << "the full beat enters with the first full section";
    EXPECT_LE(channels_playing(x, section("intro").first, section("intro").orders), 7);
}

TEST(SongMix, StereoIsWideAndBalanced) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    EXPECT_LE(correlation(m.mix), 0.85) << "left/right correlation";
    EXPECT_NEAR(balance_db(m.mix), 0.0, 0.5) << "left over right, dB";
}

// The score as read from the patterns: the harmony from the pads and bass,
// the melody from the lead and counter-melody channels.
TEST(SongScore, VariedFormWithoutClashesAndALiftAtTheEnd) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    EXPECT_LE(commonest_chord_loop_share(m, channels_of(PART_PAD)), 0.45) << "orders sharing the commonest chords";
    EXPECT_GE(distinct_pattern_share(m), 0.6) << "patterns not 80 % identical to another";
    EXPECT_LE(clash_share(m, channels_of(PART_LEAD | PART_COUNTER), channels_of(PART_BASS | PART_PAD)), 0.03)
        << "melodic rows a semitone from the harmony";
    EXPECT_LE(clash_share(m, channels_of(PART_LEAD_ECHO | channel_bit(CH_ARP_ECHO) | channel_bit(CH_ARP_ECHO_2)),
                          channels_of(PART_BASS | PART_PAD)),
              0.01)
        << "rows of the echo channels a semitone from the harmony";

    // The last four orders move to a key of their own: at least two pitch
    // classes of their harmony never sound in the four orders after the intro.
    const std::vector<int> pcs = pitch_classes(m, channels_of(PART_BASS | PART_PAD));
    auto used = [&](int from_order, int orders) {
        int bits = 0;
        for (int r = from_order * 64; r < (from_order + orders) * 64; ++r)
            bits |= pcs.at(r);
        return bits;
    };
    const int theme = used(restart_order, 4), last = used(n_orders - 4, 4);
    int new_classes = 0;
    for (int pc = 0; pc < 12; ++pc)
        new_classes += (last >> pc & 1) && !(theme >> pc & 1);
    EXPECT_GE(new_classes, 2) << "pitch classes of the last section foreign to the theme";
}

// The lead breathes and moves on: the hook's opening (its pitch steps and
// note lengths, in any key) stated only a few times, rests in the lead's
// sections, a slide every two bars, call and response with the bell in the
// second theme, a new four-bar figure after 2:00, no drop into the finale,
// and chords beyond plain triads.
TEST(SongScore, TheLeadBreathesAndTheHarmonyHasColour) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    const std::vector<int> lead = channels_of(PART_LEAD), counter = channels_of(PART_COUNTER);
    const std::vector<int> hook_steps = {5, -2, 2, 3, 2};
    const std::vector<size_t> hook_rows = {2, 3, 1, 2, 3, 1};
    std::vector<size_t> hooks;
    for (const std::vector<int> &part : {lead, counter})
        for (size_t r : figure_starts(melody(m, part), hook_steps, hook_rows))
            if (std::find(hooks.begin(), hooks.end(), r) == hooks.end())
                hooks.push_back(r);
    EXPECT_GE(hooks.size(), 4u) << "statements of the hook's opening";
    EXPECT_LE(hooks.size(), 8u) << "statements of the hook's opening";
    EXPECT_GE(rest_share(m, lead), 0.10) << "rows of the lead's sections on which it rests";
    const std::vector<bool> lead_orders = orders_playing(m, lead);
    const long bars = 4 * std::count(lead_orders.begin(), lead_orders.end(), true);
    EXPECT_GE(2L * slides(m, lead), bars) << "slides into a note, against the lead's bars";
    const song_section &second = section("second theme");
    EXPECT_GE(answered_bars(m, lead, counter, second.first, second.orders), 4) << "bars of call and response";

    const std::vector<melody_event> line = melody(m, lead);
    const size_t after_two_minutes = static_cast<size_t>(std::ceil(120 / (16 * row_seconds)));
    EXPECT_GE(new_four_bar_figures(line, after_two_minutes, m.orders.size() * 4), 1);
    const size_t finale = section("finale").first * 64;
    const auto first = std::find_if(line.begin(), line.end(), [&](const melody_event &e) { return e.row >= finale; });
    ASSERT_TRUE(first != line.end() && first != line.begin());
    EXPECT_GE(first->note, (first - 1)->note) << "the lead's first note in the finale against the one before";

    const std::vector<bar_chord> harmony = bar_chords(m, channels_of(PART_PAD), channels_of(PART_BASS));
    EXPECT_GE(suspended_or_pedal_bars(harmony), 2) << "bars with a suspension or a pedal bass";
    EXPECT_GE(std::count_if(harmony.begin(), harmony.end(), seventh_or_ninth), 0.25 * harmony.size())
        << "bars whose pads hold a seventh or a ninth over the bass";
}

// The hook sings rather than outlines chords: within the lead's bars at
// least 40 % of the intervals are steps of one or two semitones, at least
// three rhythms open its bars and none more than a tenth of them; and every statement of the hook's opening on
// the lead keeps the slide onto its fifth note.
TEST(SongScore, TheHookMovesByStepAndKeepsItsSlide) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    const std::vector<int> lead = channels_of(PART_LEAD);
    const std::vector<melody_event> line = melody(m, lead);
    const interval_shares iv = intervals_in_bars(line);
    ASSERT_GT(iv.count, 150);
    EXPECT_GE(iv.step, 0.40) << "steps among the lead's intervals within its bars";
    const std::pair<int, double> rhythms = rhythm_variety(bar_rhythms(line, orders_playing(m, lead)));
    EXPECT_GE(rhythms.first, 3) << "rhythms of the lead's bars";
    EXPECT_LE(rhythms.second, 0.10) << "share of the lead's bars on its commonest rhythm";

    const std::vector<int> hook_steps = {5, -2, 2, 3, 2};
    const std::vector<size_t> hook_rows = {2, 3, 1, 2, 3, 1};
    int on_lead = 0;
    for (size_t r : figure_starts(line, hook_steps, hook_rows)) {
        const auto at = std::find_if(line.begin(), line.end(), [&](const melody_event &e) { return e.row == r; });
        ASSERT_TRUE(at + 4 < line.end());
        ++on_lead;
        EXPECT_TRUE((at + 4)->slide) << "the hook at row " << r << " lost the slide onto its fifth note";
    }
    EXPECT_GE(on_lead, 4) << "statements of the hook's opening on the lead";
}

// The score's relations as the patterns carry them: the finale opens with
// the theme's hook and its answer a whole tone up, note for note and row for
// row; every note of the lead comes back on the lead's echo channels three
// rows later; and the break ends on the hook's head, on the bell.
TEST(SongScore, FinaleLiftsTheHookAndTheEchoFollowsTheLead) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    const std::vector<melody_event> line = melody(m, channels_of(PART_LEAD));
    auto order_events = [&](int order) {
        std::vector<melody_event> out;
        for (const melody_event &e : line)
            if (e.row / 64 == static_cast<size_t>(order))
                out.push_back({e.row % 64, e.rows, e.note});
        return out;
    };
    const std::vector<melody_event> theme = order_events(section("theme").first);
    const std::vector<melody_event> finale = order_events(section("finale").first);
    ASSERT_EQ(finale.size(), theme.size()) << "notes of the hook and its answer";
    ASSERT_GE(theme.size(), 20u);
    for (size_t i = 0; i < theme.size(); ++i) {
        EXPECT_EQ(finale[i].row, theme[i].row) << "note " << i;
        EXPECT_EQ(finale[i].rows, theme[i].rows) << "note " << i;
        EXPECT_EQ(finale[i].note, theme[i].note + 2) << "note " << i << " at row " << theme[i].row;
    }

    const int delay = 3;
    const int lead[2] = {CH_LEAD, CH_LEAD_2}, echo[2] = {CH_LEAD_ECHO, CH_LEAD_ECHO_2};
    const size_t rows = m.orders.size() * 64;
    int echoed = 0;
    for (int k = 0; k < 2; ++k) {
        const std::vector<int> from = channel_notes(m, lead[k]), to = channel_notes(m, echo[k]);
        for (size_t r : note_rows(m, lead[k]))
            if (r + delay < rows) {
                ++echoed;
                EXPECT_EQ(to.at(r + delay), from.at(r)) << "lead channel " << lead[k] << ", row " << r;
                EXPECT_EQ(to.at(r + delay - 1), r ? from.at(r - 1) : 0) << "lead channel " << lead[k] << ", row " << r;
            }
    }
    EXPECT_GT(echoed, 200) << "lead notes";

    const std::vector<int> hook_steps = {5, -2, 2, 3, 2};
    const std::vector<size_t> hook_rows = {2, 3, 1, 2, 3, 1};
    const song_section &brk = section("break");
    int in_break = 0;
    for (size_t r : figure_starts(melody(m, channels_of(PART_COUNTER)), hook_steps, hook_rows))
        in_break += r / 64 >= static_cast<size_t>(brk.first) && r / 64 < static_cast<size_t>(brk.first + brk.orders);
    EXPECT_GE(in_break, 1) << "the hook's head on the bell in the break";
}

// No note starts on top of the one before on its own channel: each melodic
// channel, rendered alone, is at least 12 dB quieter in the 3 ms before a
// note than in the note's first 20 ms (a note cut off mid-waveform at full
// level clicks). A part hands its notes over between two channels, so its
// notes may overlap in the mix. On the arpeggio and its echo no note starts
// with a step between frames over 3 times the channel's 99th-percentile
// step (a square's edge at full level is heard as a tick).
TEST(SongRender, NotesStartAfterTheOneBeforeHasFaded) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const struct {
        const char *name;
        unsigned channels;
    } parts[] = {{"bass", PART_BASS},
                 {"arpeggio", PART_ARP},
                 {"lead", PART_LEAD},
                 {"lead echo", PART_LEAD_ECHO},
                 {"counter", PART_COUNTER}};
    for (const auto &p : parts) {
        int onsets = 0;
        for (const auto &channel : m.starts) {
            if (!(p.channels >> channel.first & 1))
                continue;
            for (const note_start &n : channel.second) {
                ++onsets;
                EXPECT_GE(n.after - n.before, 12.0) << "channel " << channel.first << ", note at " << n.seconds << " s";
                if (p.channels == PART_ARP) {
                    EXPECT_LE(n.step_ratio, 3.0)
                        << "channel " << channel.first << ", note at " << n.seconds << " s: step over the usual";
                }
            }
        }
        EXPECT_GT(onsets, 100) << p.name;
    }
}

// The counter-line stays under the lead in the finale, where both are leads:
// at least 5 LU.
TEST(SongMix, CounterLineSitsUnderTheLeadInTheFinale) {
    const mix_renders &m = mixes();
    ASSERT_GT(m.pass, 150.0);
    const size_t pattern = static_cast<size_t>(64 * row_seconds * rate);
    const song_section &finale = section("finale");
    const std::vector<std::pair<size_t, size_t>> span = {
        {finale.first * pattern, (finale.first + finale.orders) * pattern}};
    EXPECT_GE(lufs(k_weighted(m.lead), span) - lufs(k_weighted(m.counter), span), 5.0);
}

// Loudest frame of a sample.
double peak_of(const std::vector<double> &w) {
    double top = 0;
    for (double v : w)
        top = std::max(top, std::fabs(v));
    return top;
}

// Every sample fades in: it starts near zero and takes at least 32 frames to
// reach full level, so no note starts with a click.
TEST(SongSamples, EveryOneStartsWithoutAJump) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.instruments.size(), static_cast<size_t>(n_instruments));
    for (size_t i = 0; i < m.instruments.size(); ++i)
        for (size_t k = 0; k < m.instruments[i].size(); ++k) {
            const std::vector<double> &w = m.instruments[i][k].wave;
            ASSERT_GT(w.size(), 64u);
            const double top = peak_of(w);
            for (size_t n = 0; n < 32; ++n)
                EXPECT_LE(std::fabs(w[n]), top * (n + 1) / 32)
                    << "instrument " << i + 1 << " sample " << k << " frame " << n;
        }
}

// Every looped sample sounds at the note it is tuned to (nothing an octave
// below) and keeps lines up to at least ten times that pitch; the bell's loop
// is long and inharmonic, the leads change over their loops.
TEST(SongSamples, MelodicSamplesAreBrightAndAlive) {
    const xm_module m = parse_xm(read_file(song_path));
    ASSERT_TRUE(m.ok);
    int looped = 0;
    for (size_t i = 0; i < m.instruments.size(); ++i)
        for (size_t k = 0; k < m.instruments[i].size(); ++k) {
            const xm_sample &s = m.instruments[i][k];
            if (!s.loop_len)
                continue;
            ++looped;
            const std::string what = "instrument " + std::to_string(i + 1) + " sample " + std::to_string(k);
            const double period = c4_rate(s) / c4_hz;
            const size_t cycles = static_cast<size_t>(s.loop_len / period + 0.5);
            const std::vector<double> p = loop_spectrum(s, cycles * 16);
            const double top = *std::max_element(p.begin(), p.end());
            size_t lowest = 0, highest = 0;
            bool inharmonic = false;
            for (size_t c = 1; c < p.size(); ++c) {
                if (p[c] >= top * 1e-5)
                    highest = c;
                if (p[c] >= top * 1e-3) {
                    lowest = lowest ? lowest : c;
                    const double ratio = static_cast<double>(c) / cycles;
                    inharmonic |= std::fabs(ratio - std::round(ratio)) > 0.1;
                }
            }
            ASSERT_GT(lowest, 0u) << what;
            EXPECT_NEAR(static_cast<double>(lowest) / cycles, 1.0, 0.05) << what << ": lowest strong line";
            EXPECT_GE(static_cast<double>(highest) / lowest, 10.0) << what << ": highest line over the lowest";
            if (i + 1 == I_BELL) {
                EXPECT_GE(cycles, 32u) << what << ": periods in the loop";
                EXPECT_TRUE(inharmonic) << what << ": a strong partial between the harmonics";
            }
            if (i + 1 == I_LEAD_PULSE || i + 1 == I_LEAD_SAW) {
                // Harmonic levels over the first and the middle period of the loop.
                const size_t len = static_cast<size_t>(period + 0.5);
                double most = 0;
                for (int h = 2; h <= 8; ++h) {
                    double level[2];
                    for (int half = 0; half < 2; ++half) {
                        const size_t from = s.loop_start + half * (s.loop_len / 2);
                        double re = 0, im = 0;
                        for (size_t n = 0; n < len; ++n) {
                            re += s.wave[from + n] * std::cos(2 * 3.14159265358979 * h * n / period);
                            im += s.wave[from + n] * std::sin(2 * 3.14159265358979 * h * n / period);
                        }
                        level[half] = 10 * std::log10(re * re + im * im + 1e-12);
                    }
                    most = std::max(most, std::fabs(level[0] - level[1]));
                }
                EXPECT_GE(most, 3.0) << what << ": largest change of a harmonic across the loop, dB";
            }
        }
    EXPECT_GE(looped, 20) << "a sample per half octave of the melodic instruments";
}

// WAV data of a file written by another player: 16-bit stereo, 44.1 kHz.
std::vector<int16_t> wav_frames(const std::string &path) {
    const std::vector<uint8_t> d = read_file(path);
    std::vector<int16_t> out;
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = le32(d, at + 4);
        if (std::string(d.begin() + at, d.begin() + at + 4) == "data") {
            for (size_t i = at + 8; i + 1 < std::min(d.size(), at + 8 + size); i += 2)
                out.push_back(static_cast<int16_t>(le16(d, i)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// 100 ms RMS envelope of interleaved stereo.
std::vector<double> envelope(const std::vector<int16_t> &pcm, size_t frames) {
    std::vector<double> e;
    const size_t block = rate / 10;
    for (size_t at = 0; at + block <= std::min(frames, pcm.size() / 2); at += block) {
        double sum = 0;
        for (size_t i = 2 * at; i < 2 * (at + block); ++i)
            sum += static_cast<double>(pcm[i]) * pcm[i];
        e.push_back(std::sqrt(sum / (2 * block)));
    }
    return e;
}

double pearson(const std::vector<double> &a, const std::vector<double> &b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb + 1e-30);
}

// The module is the same song in openmpt123 and xmp as in DUMB: a pass of the
// same length, 100 ms level envelopes that follow DUMB's, and a pass less than
// 5 LU quieter than DUMB's (integrated loudness; DUMB plays XM louder than both).
TEST(SongPlayers, OpenmptAndXmpPlayTheSameSong) {
    const render_result &r = rendered();
    ASSERT_TRUE(r.loaded);
    const std::string dir = std::string(BUILD_DIR) + "/song_players";
    const std::string copy = dir + "/demosong.xm";
    ASSERT_EQ(std::system(
                  ("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + song_path + "' '" + copy + "'").c_str()),
              0);
    const struct {
        const char *name;
        std::string command, wav;
    } players[] = {
        {"openmpt123", "openmpt123 -q --render --no-float --samplerate 44100 '" + copy + "' > /dev/null 2>&1",
         copy + ".wav"},
        {"xmp", "xmp -q -f 44100 -o '" + dir + "/xmp.wav' '" + copy + "' > /dev/null 2>&1", dir + "/xmp.wav"},
    };
    const size_t frames = static_cast<size_t>(r.pass_seconds * rate);
    const std::vector<double> dumb = envelope(r.pcm, frames);
    const double dumb_lufs = integrated_lufs(k_weighted(first_pass(r)));
    for (const auto &p : players) {
        ASSERT_EQ(std::system(p.command.c_str()), 0) << p.name << " could not render the module";
        const std::vector<int16_t> pcm = wav_frames(p.wav);
        EXPECT_NEAR(pcm.size() / 2.0, frames, rate) << p.name << " plays a pass of another length";
        EXPECT_GE(pearson(dumb, envelope(pcm, frames)), 0.98) << p.name;
        EXPECT_LT(dumb_lufs - integrated_lufs(k_weighted(to_stereo(pcm, frames))), 5.0)
            << p.name << " plays it this many LU under DUMB";
    }
}

} // namespace
