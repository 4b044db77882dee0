// Prints the measured figures of the intro's module: per-channel loudness
// where the lead plays, the mix's energy balance, masking of the drums, the
// level across the loop point, the stereo image, and the facts read from the
// patterns and samples (chord loops, distinct patterns, clashes, samples).
//
// usage: song_figures FILE.xm
#include "song_figures.h"

#include <cstdio>

using namespace song_figures;

// Channel layout of the module.
enum { KICK, SNARE, HATS, CRASH, BASS, ARP, PAD1, PAD2, PAD3, LEAD, ARP_ECHO, COUNTER };
static const char *names[] = {"kick",  "snare", "hats",  "crash", "bass",     "arp",
                              "pad 1", "pad 2", "pad 3", "lead",  "arp echo", "counter"};

static unsigned bit(int ch) { return 1u << ch; }

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.xm\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const xm_module m = parse_xm(read_file(path));
    const double pass = pass_seconds(path);
    if (!m.ok || pass <= 0) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const stereo mix = render(path, 0, pass);
    printf("pass %.2f s, peak %.2f dBFS, RMS %.2f dBFS\n", pass, peak_db(mix), rms_db(mix, 0, mix.l.size()));

    std::vector<stereo> part(m.n_channels);
    for (int ch = 0; ch < m.n_channels; ++ch)
        part[ch] = render(path, 0, pass, bit(ch));

    // Rows where the lead sounds: its own render within 30 dB of its loudest row.
    const size_t row = static_cast<size_t>(rate * 2.5 * m.speed / m.bpm);
    std::vector<double> lead_rows;
    for (size_t at = 0; at + row <= mix.l.size(); at += row)
        lead_rows.push_back(rms_db(part[LEAD], at, at + row));
    const double loudest = *std::max_element(lead_rows.begin(), lead_rows.end());
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < lead_rows.size(); ++i)
        if (lead_rows[i] > loudest - 30)
            spans.push_back({i * row, (i + 1) * row});
    printf("lead sounds on %zu of %zu rows; loudness there (LUFS):\n", spans.size(), lead_rows.size());
    std::vector<double> lu(m.n_channels);
    for (int ch = 0; ch < m.n_channels; ++ch) {
        lu[ch] = lufs(k_weighted(part[ch]), spans);
        printf("  %-8s %6.1f\n", names[ch], lu[ch]);
    }
    const double arp = lufs(k_weighted(render(path, 0, pass, bit(ARP) | bit(ARP_ECHO))), spans);
    printf("lead - arp (with its echo, %.1f LUFS) %.1f LU, lead - kick %.1f LU\n", arp, lu[LEAD] - arp,
           lu[LEAD] - lu[KICK]);

    const double all = energy(mix);
    printf("energy shares: kick %.1f %%, bass %.1f %%, 2-8 kHz %.1f %%\n", 100 * energy(part[KICK]) / all,
           100 * energy(part[BASS]) / all, 100 * band_share(mix, 2000, 8000));
    printf("bass below 30 Hz %.1f %%; masked: snare %.0f %%, hats %.0f %%, bass by the kick %.0f %%\n",
           100 * band_share(part[BASS], 0, 30), 100 * masked_share(part[SNARE], minus(mix, part[SNARE])),
           100 * masked_share(part[HATS], minus(mix, part[HATS])), 100 * masked_share(part[BASS], part[KICK]));

    printf("stereo: correlation %.3f, balance %+.2f dB (left over right)\n", correlation(mix), balance_db(mix));

    // Level of each order (all but the shortest patterns have 64 rows).
    printf("loudness per order (LUFS):");
    const stereo kw = k_weighted(mix);
    for (size_t o = 0; o < m.orders.size(); ++o)
        printf(" %d:%.1f", static_cast<int>(o), lufs(kw, {{o * 64 * row, (o + 1) * 64 * row}}));
    printf("\n");
    const size_t pattern = 64 * row, last = m.orders.size() - 6;
    printf("last six orders %.1f LUFS, the orders from the restart to them %.1f LUFS\n",
           lufs(kw, {{last * pattern, m.orders.size() * pattern}}), lufs(kw, {{m.restart * pattern, last * pattern}}));

    // Across the loop point.
    const stereo wrap = render(path, pass - 2, 6);
    const size_t s1 = static_cast<size_t>(rate);
    printf("restart order %d; 1 s before the wrap %.1f dBFS, 1 s after %.1f dBFS\n", m.restart,
           rms_db(wrap, s1, 2 * s1), rms_db(wrap, 2 * s1, 3 * s1));
    const stereo drums = render(path, pass, 4, bit(KICK) | bit(SNARE));
    size_t back = 0;
    while (back + 441 < drums.l.size() && rms_db(drums, back, back + 441) < -30)
        back += 441;
    printf("drums back %.2f s after the wrap\n", back / double(rate));

    printf("commonest chord loop %.0f %% of the orders; distinct patterns %.0f %%; clashing melodic rows %.1f %%\n",
           100 * commonest_chord_loop_share(m, {PAD1, PAD2, PAD3}), 100 * distinct_pattern_share(m),
           100 * clash_share(m, {LEAD, COUNTER}, {BASS, PAD1, PAD2, PAD3}));

    for (size_t i = 0; i < m.instruments.size(); ++i)
        for (size_t k = 0; k < m.instruments[i].size(); ++k) {
            const xm_sample &s = m.instruments[i][k];
            double top = 0;
            for (double v : s.wave)
                top = std::max(top, std::fabs(v));
            printf("instrument %zu sample %zu: %zu frames, first %.3f of peak", i + 1, k, s.wave.size(),
                   s.wave.empty() ? 0 : std::fabs(s.wave[0]) / top);
            if (s.loop_len) {
                const double period = c4_rate(s) / 261.6255653005986;
                const size_t cycles = static_cast<size_t>(s.loop_len / period + 0.5);
                const std::vector<double> p = loop_spectrum(s, cycles * 24);
                const double peak = *std::max_element(p.begin(), p.end());
                size_t low = 0, high = 0;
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
