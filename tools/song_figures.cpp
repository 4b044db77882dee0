// Prints the measured figures of the intro's module: per-channel loudness
// where the lead plays, the mix's energy balance, masking of the drums, the
// level across the loop point, the stereo image, and the facts read from the
// patterns and samples (chord loops, distinct patterns, clashes, samples).
//
// usage: song_figures [OPTIONS] FILE.xm (song_figures --help)
#include "song_figures.h"
#include "tool_options.h"

#include "../assets/song_layout.h"

#include <algorithm>
#include <cstdio>

using namespace song_figures;

// One part of the song rendered on its own. The channel mask both picks what render leaves audible
// and serves as the key by which the sound lookups find the part again, so two parts sharing a
// mask would both resolve to the first. A mask of 0 marks a part with no channels, whose sound
// stays empty.
struct part_render {
    const char *name;
    unsigned channels;
    stereo sound;
};

// The hook's opening: its pitch steps and the rows of each note.
static const std::vector<int> hook_steps = {5, -2, 2, 3, 2};
// Row counts for six notes, one more than the steps between them: figure_starts compares step k -
// 1 with the move into note k, so the two lists must keep that relation. From note 60 the steps
// give 60, 65, 63, 65, 68, 70.
static const std::vector<size_t> hook_rows = {2, 3, 1, 2, 3, 1};

// Turns row numbers of the pass into frame offsets, keeping their order so that results can be
// indexed like the rows. At speed 6 and 125 BPM a row is 44100 * 2.5 * 6 / 125 = 5292 frames, so
// row 16 starts at frame 84672.
static std::vector<size_t> frames_of(const std::vector<size_t> &rows, size_t row) {
    std::vector<size_t> out;
    for (size_t r : rows)
        out.push_back(r * row);
    return out;
}

// Half-open frame range of a section, whose start and length are counted in orders. With first 4
// and orders 8 it runs from 4 to 12 pattern lengths. It relies on every order having the same
// length, which the callers take as 64 rows.
static std::pair<size_t, size_t> section_span(const song_section &s, size_t pattern) {
    return {s.first * pattern, (s.first + s.orders) * pattern};
}

// The middle of the spectrum, the snare's body, the hats against the rest of
// their band, the kick on a small speaker, the bell's attack, the echoes'
// clashes, the true peak and the lead's movement.
static void print_balance_figures(const xm_module &m, const std::vector<part_render> &parts, const stereo &mix,
                                  size_t row, const std::vector<std::pair<size_t, size_t>> &lead_spans) {
    // The mask must equal that of an entry in the list main builds. Any other mask falls through
    // to the whole mix, and the figures would then compare the mix with itself.
    auto sound = [&](unsigned channels) -> const stereo & {
        for (const part_render &p : parts)
            if (p.channels == channels)
                return p.sound;
        return mix;
    };
    const stereo &lead = sound(PART_LEAD), &arp = sound(PART_ARP), &pad = sound(PART_PAD);
    const stereo &snare = sound(PART_SNARE), &hats = sound(PART_HATS), &kick = sound(PART_KICK);
    const size_t pattern = 64 * row;
    // The printed band edges follow from the octave centres: 250 Hz gives 250 / 1.414 = 177 to 250
    // * 1.414 = 354 Hz. Changing a centre means changing its label too.
    printf("middle: 177-354 Hz %.1f %%, 707-1414 Hz %.1f %%, 5.7-11.3 kHz %.1f %% of the power; centroid %.0f Hz\n",
           100 * octave_share(mix, 250), 100 * octave_share(mix, 1000), 100 * octave_share(mix, 8000),
           spectral_centroid(mix));
    // Measuring both parts over the same spans makes the constant offset in lufs cancel, so each
    // difference is purely the ratio of their weighted energies.
    const double lead_lu = lufs(k_weighted(lead), lead_spans);
    printf("over the lead's rows: lead - arp %.1f LU, lead - pad %.1f LU; under the mix (dB) lead / arp / pad:",
           lead_lu - lufs(k_weighted(arp), lead_spans), lead_lu - lufs(k_weighted(pad), lead_spans));
    for (const song_section &s : song_sections) {
        const auto sp = section_span(s, pattern);
        const double all = energy(mix, sp.first, sp.second);
        // The tiny addend keeps a part that is silent in this section from dividing by zero. It
        // then shows as an absurdly large distance, for example 320 dB for a mix energy of 100.
        auto under = [&](const stereo &p) { return 10 * std::log10(all / (energy(p, sp.first, sp.second) + 1e-30)); };
        printf(" %s %.1f / %.1f / %.1f,", s.name, under(lead), under(arp), under(pad));
    }
    printf("\n");

    // The upper limit of a band is exclusive and the last spectrum bin lies exactly at 22050 Hz,
    // so rate / 2 + 1 is what brings that bin into the band above 8 kHz.
    printf("snare: %.1f %% of its energy below 500 Hz, centroid %.0f Hz; %.0f %% of the mix's 2-8 kHz energy, "
           "%.0f %% of its energy over 8 kHz\n",
           100 * band_share(snare, 0, 500), spectral_centroid(snare),
           100 * band_energy(snare, 2000, 8000) / band_energy(mix, 2000, 8000),
           100 * band_energy(snare, 8000, rate / 2 + 1) / band_energy(mix, 8000, rate / 2 + 1));

    // A bar counts as a roll when the snare starts at least 12 notes on its 16 rows. The rolls are
    // held as bar numbers, so hat rows are divided by 16 before they are looked up.
    const std::vector<size_t> hat_rows = note_rows(m, CH_HATS), rolls = busy_bars(m, CH_SNARE, 12);
    // One figure per hat hit, in the order of hat_rows; the loops below rely on that shared index
    // to sort hits into sections and rolls. The window is 44100 * 3 / 100 = 1323 frames, or 30 ms.
    const std::vector<double> hat_over =
        hits_over_rest(hats, mix, frames_of(hat_rows, row), 6000, 16000, rate * 3 / 100);
    printf("hats over the rest in 6-16 kHz on their hits, median (dB):");
    for (const song_section &s : song_sections) {
        std::vector<double> in;
        for (size_t i = 0; i < hat_rows.size(); ++i)
            if (hat_rows[i] / 64 >= static_cast<size_t>(s.first) &&
                hat_rows[i] / 64 < static_cast<size_t>(s.first + s.orders))
                in.push_back(hat_over[i]);
        // A section without hats is left out, since percentile returns 0 for an empty list and
        // that would read as hats level with the rest.
        if (!in.empty())
            printf(" %s %.1f,", s.name, percentile(in, 0.5));
    }
    std::vector<double> in_rolls;
    for (size_t i = 0; i < hat_rows.size(); ++i)
        if (std::find(rolls.begin(), rolls.end(), hat_rows[i] / 16) != rolls.end())
            in_rolls.push_back(hat_over[i]);
    // Without any hat hit inside a roll the median prints as 0.0; the bar count beside it tells
    // whether there were rolls at all.
    printf(" under the snare rolls (%zu bars) %.1f\n", rolls.size(), percentile(in_rolls, 0.5));

    const std::vector<double> knock =
        hits_over_rest(kick, mix, frames_of(note_rows(m, CH_KICK), row), 200, 2000, rate * 3 / 100);
    printf("kick over the rest in 200-2000 Hz in its first 30 ms: median %.1f dB\n", percentile(knock, 0.5));

    const song_section &intro = song_sections[0];
    std::vector<size_t> bell_starts;
    for (int ch : channels_of(PART_COUNTER))
        for (size_t r : note_rows(m, ch))
            if (r / 64 >= static_cast<size_t>(intro.first) && r / 64 < static_cast<size_t>(intro.first + intro.orders))
                bell_starts.push_back(r * row);
    // Starts were gathered channel by channel, so they are put in time order before the bursts are
    // measured. The printout pairs bell_starts[i] with bursts[i], so the list must not be
    // reordered after that.
    std::sort(bell_starts.begin(), bell_starts.end());
    const auto isp = section_span(intro, pattern);
    // The band is filtered over the whole mix before windows are cut, so the filters carry no
    // start-up transient into a note. Each burst is the loudest of overlapping 220-frame windows
    // within 2205 frames, relative to the section's RMS in the same band.
    const std::vector<double> bursts =
        bursts_over_span(band_pass(mix, 5000, 18000), bell_starts, rate / 20, isp.first, isp.second);
    printf("bell in the %s above 5 kHz, loudest 5 ms of each note's first 50 ms over the section (dB):", intro.name);
    for (size_t i = 0; i < bursts.size(); ++i)
        printf(" %.2f s %.1f,", bell_starts[i] / double(rate), bursts[i]);
    printf(" largest %.1f\n", bursts.empty() ? 0 : *std::max_element(bursts.begin(), bursts.end()));

    // Clashes are read from the written notes, not from the audio. Rows where either side is
    // silent do not count; a melodic pitch class 0 clashes when the harmony holds 1 or 11.
    const std::vector<int> harmony = channels_of(PART_BASS | PART_PAD);
    printf("clashing rows: lead echo %.1f %%, arpeggio echo %.1f %%; true peak %.2f dBTP\n",
           100 * clash_share(m, channels_of(PART_LEAD_ECHO), harmony),
           100 * clash_share(m, {CH_ARP_ECHO, CH_ARP_ECHO_2}, harmony), true_peak_db(mix));

    const std::vector<int> lead_ch = channels_of(PART_LEAD);
    const std::vector<melody_event> line = melody(m, lead_ch);
    const interval_shares iv = intervals_in_bars(line);
    // Only bars of orders in which the lead starts a note are taken. A bar without note starts
    // inside such an order still counts, as the rhythm 0, and can even be the commonest one.
    const std::vector<int> rhythms = bar_rhythms(line, orders_playing(m, lead_ch));
    const std::pair<int, double> variety = rhythm_variety(rhythms);
    printf("lead's intervals within bars (%ld): unisons %.0f %%, steps %.0f %%, thirds %.0f %%, leaps %.0f %%; "
           "%d rhythms over %zu bars, the commonest on %.0f %%\n",
           iv.count, 100 * iv.unison, 100 * iv.step, 100 * iv.third, 100 * iv.leap, variety.first, rhythms.size(),
           100 * variety.second);
}

// Works from two views of the same file: the parsed patterns say where notes are written, and
// DUMB's renders say how they sound. Note rows become frame offsets through the row length, which
// ties the two together. The mix and the part renders must exist before the figures, since nearly
// all of them compare one with another.
int main(int argc, char **argv) {
    song_figures_options opt;
    const reading read = read_song_figures_options(argc, argv, &opt);
    if (read.outcome != reading_go_on)
        return say_reading(read);
    const std::string path = opt.in;
    const xm_module m = parse_xm(read_file(path));
    const double pass = pass_seconds(path);
    // An unreadable path gives parse_xm an empty buffer, which leaves ok false, and a module DUMB
    // cannot load gives a pass of 0. Both readers must accept the file, because later figures mix
    // their results.
    if (!m.ok || pass <= 0) {
        fprintf(stderr, "song_figures: cannot read %s\n", path.c_str());
        return 1;
    }
    const stereo mix = render(path, 0, pass);
    printf("pass %.2f s, peak %.2f dBFS, RMS %.2f dBFS\n", pass, peak_db(mix), rms_db(mix, 0, mix.l.size()));

    // The order here is the order of the loudness printout. Each part that the lookups below ask
    // for needs its entry, with exactly the mask they use.
    std::vector<part_render> parts = {
        {"kick", PART_KICK, {}},       {"snare", PART_SNARE, {}}, {"hats", PART_HATS, {}},
        {"crash", PART_CRASH, {}},     {"bass", PART_BASS, {}},   {"arp", PART_ARP, {}},
        {"pad", PART_PAD, {}},         {"lead", PART_LEAD, {}},   {"lead echo", PART_LEAD_ECHO, {}},
        {"counter", PART_COUNTER, {}},
    };
    // Every part is played from the start over the same length as the mix, so frame n means the
    // same moment in all of them. That alignment is what lets minus take a part out of the mix by
    // subtraction.
    for (part_render &p : parts)
        p.sound = p.channels ? render(path, 0, pass, p.channels) : stereo{};
    // Hands out references into parts, so the vector must not grow or be reassigned while they are
    // in use.
    auto sound = [&](unsigned channels) -> const stereo & {
        for (const part_render &p : parts)
            if (p.channels == channels)
                return p.sound;
        return mix;
    };
    const stereo &kick = sound(PART_KICK), &snare = sound(PART_SNARE), &lead = sound(PART_LEAD);

    // Rows where the lead sounds: its own render within 30 dB of its loudest row.
    const size_t row = static_cast<size_t>(rate * 2.5 * m.speed / m.bpm);
    // Only whole rows are measured, and a shorter remainder at the end is dropped. A silent row
    // reads -300 dBFS. At least one whole row is needed, as the maximum below is dereferenced.
    std::vector<double> lead_rows;
    for (size_t at = 0; at + row <= mix.l.size(); at += row)
        lead_rows.push_back(rms_db(lead, at, at + row));
    const double loudest = *std::max_element(lead_rows.begin(), lead_rows.end());
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < lead_rows.size(); ++i)
        if (lead_rows[i] > loudest - 30)
            spans.push_back({i * row, (i + 1) * row});
    printf("lead sounds on %zu of %zu rows; loudness there (LUFS):", spans.size(), lead_rows.size());
    for (const part_render &p : parts)
        if (p.channels)
            printf(" %s %.1f,", p.name, lufs(k_weighted(p.sound), spans));
    const double lead_lu = lufs(k_weighted(lead), spans);
    printf("\nlead - arp (with its echo) %.1f LU, lead - kick %.1f LU\n",
           lead_lu - lufs(k_weighted(sound(PART_ARP)), spans), lead_lu - lufs(k_weighted(kick), spans));

    const double all = energy(mix);
    // The 31-40 Hz band needs the longer blocks: 2048 frames put bins at 21.5 and 43.1 Hz with
    // none between, while 16384 frames give three, at about 32.3, 35.0 and 37.7 Hz.
    printf("energy shares: kick %.1f %%, bass %.1f %%, below 120 Hz %.1f %%, 500-2000 Hz %.1f %%, 2-8 kHz %.1f %%; "
           "31-40 Hz %.1f dB under the whole\n",
           100 * energy(kick) / all, 100 * energy(sound(PART_BASS)) / all, 100 * band_share(mix, 0, 120),
           100 * band_share(mix, 500, 2000), 100 * band_share(mix, 2000, 8000),
           -10 * std::log10(band_share(mix, 31, 40, 16384) + 1e-30));
    // Snare and hats are set against everything else in the mix, but the bass against the kick
    // alone, so its share shows what that one drum covers.
    printf("bass below 30 Hz %.1f %%; masked: snare %.0f %%, hats %.0f %%, bass by the kick %.0f %%\n",
           100 * band_share(sound(PART_BASS), 0, 30), 100 * masked_share(snare, minus(mix, snare)),
           100 * masked_share(sound(PART_HATS), minus(mix, sound(PART_HATS))),
           100 * masked_share(sound(PART_BASS), kick));

    const std::vector<size_t> kicks = frames_of(note_rows(m, CH_KICK), row);
    printf("drums: kick transient over body %.1f dB; snare over the mix in 100 ms after each hit %.1f dB; crash "
           "over the mix in 1 s after each hit %.1f dB; 2-8 kHz snap %.1f dB\n",
           transient_over_body_db(kick, kicks),
           level_over_mix_db(snare, mix, frames_of(note_rows(m, CH_SNARE), row), rate / 10),
           level_over_mix_db(sound(PART_CRASH), mix, frames_of(note_rows(m, CH_CRASH), row), rate), snap_db(mix));
    // The layout may give the lead echo no channels. Its render is then empty and lufs would
    // return -300, which would print as a huge distance under the mix.
    if (PART_LEAD_ECHO) {
        const stereo &echo = sound(PART_LEAD_ECHO);
        printf("lead echo %.1f LU under the mix where it sounds\n",
               lufs(k_weighted(mix), spans) - lufs(k_weighted(echo), spans));
    }

    const stereo kw_mix = k_weighted(mix);
    printf("level: %.1f LUFS integrated, peak %.2f dBFS, crest %.1f dB\n", integrated_lufs(kw_mix), peak_db(mix),
           crest_db(mix));
    const stereo &bass = sound(PART_BASS);
    printf("bass: %.1f %% of the energy, %.1f LU under the lead over its rows; under the mix (dB) by section:",
           100 * energy(bass) / all, lead_lu - lufs(k_weighted(bass), spans));
    const size_t pattern_frames = 64 * row;
    for (const song_section &s : song_sections) {
        const size_t from = s.first * pattern_frames, to = (s.first + s.orders) * pattern_frames;
        printf(" %s %.1f,", s.name, 10 * std::log10(energy(mix, from, to) / (energy(bass, from, to) + 1e-30)));
    }
    // Both parts are filtered whole and only then cut into windows of 3528 frames, so each window
    // sees settled filters. The result holds one figure per kick, from which the median and the
    // share of hits are both taken.
    const std::vector<double> kick_over_bass =
        levels_over(band_pass(kick, 40, 120), band_pass(bass, 40, 120), kicks, rate * 80 / 1000);
    printf("\nkick: %.1f %% of the energy; over the bass in 40-120 Hz in its first 80 ms: median %.1f dB, "
           "%.0f %% of %zu hits by 3 dB or more\n",
           100 * energy(kick) / all, percentile(kick_over_bass, 0.5), 100 * share_at_least(kick_over_bass, 3),
           kick_over_bass.size());
    const stereo kick_hi = band_pass(kick, 2000, 8000), snare_hi = band_pass(snare, 2000, 8000);
    const std::vector<double> click = levels_over(kick_hi, band_pass(minus(mix, kick), 2000, 8000), kicks, rate / 100);
    printf("click: loudest 1 ms in 2-8 kHz kick %.1f dBFS, snare %.1f dBFS; kick over the rest in 2-8 kHz in its "
           "first 10 ms: median %.1f dB\n",
           loudest_ms_db(kick_hi), loudest_ms_db(snare_hi), percentile(click, 0.5));
    for (int ch : channels_of(PART_ARP)) {
        // The channel is rendered alone so that the jumps measured are its own. Its steps over the
        // whole pass give the yardstick: a ratio near 1 means that notes start no more abruptly
        // than the waveform normally moves.
        const stereo alone = render(path, 0, pass, channel_bit(ch));
        const double usual = step_percentile(alone, 0.99);
        double worst = 0;
        // The step at frame at is taken from the frame before it, so the jump from the old sound
        // into the new note is included, along with the first 5 ms.
        for (size_t at : frames_of(note_rows(m, ch), row))
            worst = std::max(worst, largest_step(alone, at, at + rate / 200));
        printf("arpeggio channel %d: largest note-start step %.1f x its 99th-percentile step\n", ch, worst / usual);
    }
    for (const song_section &s : song_sections)
        if (std::string(s.name) == "finale") {
            const std::vector<std::pair<size_t, size_t>> fin = {
                {s.first * pattern_frames, (s.first + s.orders) * pattern_frames}};
            printf("finale: counter-line %.1f LU under the lead\n",
                   lufs(k_weighted(lead), fin) - lufs(k_weighted(sound(PART_COUNTER)), fin));
        }

    print_balance_figures(m, parts, mix, row, spans);
    printf("stereo: correlation %.3f, balance %+.2f dB (left over right)\n", correlation(mix), balance_db(mix));

    const std::vector<dropout> drops = dropouts(mix);
    printf("dropouts (5 ms frames over 15 dB under the running median): %zu", drops.size());
    // The count above covers all dropouts, but only the first 12 are listed.
    for (size_t i = 0; i < drops.size() && i < 12; ++i)
        printf("%s %.2f s (%.0f ms, %.0f dB)", i ? "," : ":", drops[i].at, drops[i].seconds * 1000, drops[i].depth);
    printf("\n");

    const stereo kw = k_weighted(mix);
    const size_t pattern = 64 * row;
    printf("loudness range %.1f LU; by section (LUFS):", loudness_range(kw));
    for (const song_section &s : song_sections)
        printf(" %s %.1f,", s.name, lufs(kw, {{s.first * pattern, (s.first + s.orders) * pattern}}));
    printf("\nloudness per order (LUFS):");
    // Spans are clipped to the render, so an order lying wholly past its end prints as -300.0.
    for (size_t o = 0; o < m.orders.size(); ++o)
        printf(" %d:%.1f", static_cast<int>(o), lufs(kw, {{o * pattern, (o + 1) * pattern}}));
    const size_t beat = full_beat_row(m, CH_KICK, CH_SNARE);
    printf("\nthe full beat enters at %.2f s; the first section plays on %d channels\n", beat * row / double(rate),
           channels_playing(m, song_sections[0].first, song_sections[0].orders));

    // Across the loop point.
    const stereo wrap = render(path, pass - 2, 6);
    // The render begins 2 s before the end of the pass, so the loop point lies at frame 2 * s1.
    // The second before it is [s1, 2 * s1) and the second after it is [2 * s1, 3 * s1).
    const size_t s1 = static_cast<size_t>(rate);
    printf("restart order %d; 1 s before the wrap %.1f dBFS, 1 s after %.1f dBFS\n", m.restart,
           rms_db(wrap, s1, 2 * s1), rms_db(wrap, 2 * s1, 3 * s1));
    const stereo drums = render(path, pass, 4, PART_KICK | PART_SNARE);
    // Walks in 10 ms windows until kick and snare together reach -30 dBFS. The bound keeps the
    // window inside the 4 s render, so drums that stay silent throughout read as 3.99 s.
    size_t back = 0;
    while (back + 441 < drums.l.size() && rms_db(drums, back, back + 441) < -30)
        back += 441;
    printf("drums back %.2f s after the wrap\n", back / double(rate));

    printf("commonest chord loop %.0f %% of the orders; distinct patterns %.0f %%; clashing melodic rows %.1f %%\n",
           100 * commonest_chord_loop_share(m, channels_of(PART_PAD)), 100 * distinct_pattern_share(m),
           100 * clash_share(m, channels_of(PART_LEAD | PART_COUNTER), channels_of(PART_BASS | PART_PAD)));

    // The melody as written.
    const std::vector<int> lead_ch = channels_of(PART_LEAD), counter_ch = channels_of(PART_COUNTER);
    // Kept as distinct start rows: when the lead and the counter-line state the figure on the same
    // row, it counts once.
    std::vector<size_t> hooks;
    for (const std::vector<int> &part : {lead_ch, counter_ch})
        for (size_t r : figure_starts(melody(m, part), hook_steps, hook_rows))
            if (std::find(hooks.begin(), hooks.end(), r) == hooks.end())
                hooks.push_back(r);
    const std::vector<bool> lead_orders = orders_playing(m, lead_ch);
    // An order of 64 rows holds four bars, so 20 orders with a lead note make 80 bars, including
    // any in which the lead rests.
    const long lead_bars = 4 * std::count(lead_orders.begin(), lead_orders.end(), true);
    printf("hook's opening stated %zu times; lead rests on %.1f %% of its sections' rows; %d slides in %ld bars\n",
           hooks.size(), 100 * rest_share(m, lead_ch), slides(m, lead_ch), lead_bars);
    for (const song_section &s : song_sections)
        if (std::string(s.name) == "second theme")
            printf("%s: %d bars answered by the bell\n", s.name,
                   answered_bars(m, lead_ch, counter_ch, s.first, s.orders));
    const std::vector<melody_event> line = melody(m, lead_ch);
    const size_t bar_rows = 16, bars = m.orders.size() * 4;
    // The first bar starting at or after 2:00, rounded up. With rows of 5292 frames, 120 s is 1000
    // rows, and (1000 + 15) / 16 gives bar 63, which starts at row 1008. The bar straddling the
    // mark thus counts as earlier material.
    const size_t two_minutes = static_cast<size_t>(120 * rate / row + bar_rows - 1) / bar_rows;
    printf("four-bar lead figures after 2:00 new in any key: %d\n", new_four_bar_figures(line, two_minutes, bars));
    for (const song_section &s : song_sections)
        if (std::string(s.name) == "finale")
            for (size_t i = 1; i < line.size(); ++i)
                if (line[i].row / 64 == static_cast<size_t>(s.first) && line[i - 1].row / 64 < line[i].row / 64) {
                    // Reached only for the lead's first note in the finale's opening order, with
                    // the previous event in an earlier order. Nothing is printed if the lead has
                    // no note in that opening order.
                    printf("into the finale the lead moves %+d semitones\n", line[i].note - line[i - 1].note);
                    break;
                }
    const std::vector<bar_chord> harmony = bar_chords(m, channels_of(PART_PAD), channels_of(PART_BASS));
    // Each bar is judged by the pads and bass on its first row alone, so a chord that changes
    // later in the bar does not count.
    const long coloured = std::count_if(harmony.begin(), harmony.end(), seventh_or_ninth);
    printf("bars with a suspension or a pedal %d; sevenths or ninths in %ld of %zu bars (%.0f %%)\n",
           suspended_or_pedal_bars(harmony), coloured, harmony.size(), 100.0 * coloured / harmony.size());

    for (size_t i = 0; i < m.instruments.size(); ++i)
        for (size_t k = 0; k < m.instruments[i].size(); ++k) {
            const xm_sample &s = m.instruments[i][k];
            double top = 0;
            for (double v : s.wave)
                top = std::max(top, std::fabs(v));
            printf("instrument %zu sample %zu: %zu frames, first %.3f of peak", i + 1, k, s.wave.size(),
                   s.wave.empty() ? 0 : std::fabs(s.wave[0]) / top);
            if (s.loop_len) {
                // Frames per cycle when the sample plays C-4. With no relative note or finetune
                // this is 8363 / 261.63 = 31.97, so a loop of 64 frames rounds to 2 periods.
                const double period = c4_rate(s) / 261.6255653005986;
                const size_t cycles = static_cast<size_t>(s.loop_len / period + 0.5);
                // Index c means c cycles per loop, so the note itself is at index cycles and the
                // list reaches its 24th harmonic. Lines at or above half the loop length stay 0.
                const std::vector<double> p = loop_spectrum(s, cycles * 24);
                const double peak = *std::max_element(p.begin(), p.end());
                size_t low = 0, high = 0;
                // The powers are compared with the strongest line: the top line is the last within
                // 50 dB of it, the lowest the first within 30 dB. With 2 periods, low = 2 prints
                // as 1.00 x the note and low = 1 as 0.50, an octave below.
                for (size_t c = 1; c < p.size(); ++c)
                    if (p[c] >= peak * 1e-5) {
                        high = c;
                        if (!low && p[c] >= peak * 1e-3)
                            low = c;
                    }
                printf(", loop %zu periods, lowest line %.2f x the note, top line %.1f x the lowest", cycles,
                       double(low) / cycles, double(high) / low);
            }
            printf("\n");
        }
    return 0;
}
