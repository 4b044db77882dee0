// Measurements of an XM module as DUMB plays it: renders of the whole mix or
// of chosen channels (the others muted in the renderer), BS.1770 loudness,
// energy in frequency bands, spectral masking of one part by the rest, and
// the stereo image. Shared by the song_figures tool and the module's tests.
#pragma once

#include <dumb.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace song_figures {

const int rate = 44100;
const unsigned all_channels = ~0u;

struct stereo {
    std::vector<double> l, r; // full scale is 1.0
};

inline double pass_seconds(const std::string &path) {
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm(path.c_str());
    if (!duh)
        return 0;
    const double s = duh_get_length(duh) / 65536.0;
    unload_duh(duh);
    return s;
}

// The channels whose bits are set.
inline std::vector<int> channels_of(unsigned bits) {
    std::vector<int> out;
    for (int ch = 0; ch < 32; ++ch)
        if (bits >> ch & 1)
            out.push_back(ch);
    return out;
}

// Renders `seconds` from `from` at volume 1.0 as the intro's player does,
// with only the channels whose bit is set in `heard` audible.
inline stereo render(const std::string &path, double from, double seconds, unsigned heard = all_channels) {
    stereo out;
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm(path.c_str());
    if (!duh)
        return out;
    DUH_SIGRENDERER *sr = duh_start_sigrenderer(duh, 0, 2, static_cast<long>(from * 65536));
    DUMB_IT_SIGRENDERER *it = duh_get_it_sigrenderer(sr);
    for (int ch = 0; ch < 32 && it; ++ch)
        dumb_it_sr_set_channel_muted(it, ch, !(heard >> ch & 1));
    const long wanted = static_cast<long>(seconds * rate);
    // Grown in place, a render of minutes spends longer copying than playing.
    out.l.reserve(wanted);
    out.r.reserve(wanted);
    std::vector<int16_t> buf(4096 * 2);
    long done = 0;
    while (done < wanted) {
        const long got = duh_render(sr, 16, 0, 1.0f, 65536.0f / rate, std::min<long>(4096, wanted - done), buf.data());
        if (got <= 0)
            break;
        for (long i = 0; i < got; ++i) {
            out.l.push_back(buf[2 * i] / 32768.0);
            out.r.push_back(buf[2 * i + 1] / 32768.0);
        }
        done += got;
    }
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    return out;
}

inline double energy(const stereo &s, size_t from = 0, size_t to = SIZE_MAX) {
    double e = 0;
    const size_t end = std::min({to, s.l.size(), s.r.size()});
    for (size_t i = from; i < end; ++i)
        e += s.l[i] * s.l[i] + s.r[i] * s.r[i];
    return e;
}

// RMS of both channels together over [from, to), in dBFS.
inline double rms_db(const stereo &s, size_t from, size_t to) {
    to = std::min(to, s.l.size());
    if (to <= from)
        return -300;
    return 10 * std::log10(energy(s, from, to) / (2.0 * (to - from)) + 1e-30);
}

inline double peak_db(const stereo &s) {
    double m = 0;
    for (size_t i = 0; i < s.l.size(); ++i)
        m = std::max({m, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return 20 * std::log10(m + 1e-30);
}

// Direct-form biquad run over a whole signal.
inline std::vector<double> biquad(const std::vector<double> &x, const double b[3], const double a[3]) {
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = (b[0] * x[n] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

// The K-weighting of ITU-R BS.1770 (high shelf, then high-pass), designed
// for 44.1 kHz from the analogue prototypes of the standard's 48 kHz filters.
inline stereo k_weighted(const stereo &s) {
    const double pi = 3.14159265358979323846;
    double k = std::tan(pi * 1681.974450955533 / rate), q = 0.7071752369554196;
    const double vh = std::pow(10, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    const double shelf_b[3] = {vh + vb * k / q + k * k, 2 * (k * k - vh), vh - vb * k / q + k * k};
    const double shelf_a[3] = {1 + k / q + k * k, 2 * (k * k - 1), 1 - k / q + k * k};
    k = std::tan(pi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    const double a0 = 1 + k / q + k * k;
    const double hp_b[3] = {a0, -2 * a0, a0};
    const double hp_a[3] = {a0, 2 * (k * k - 1), 1 - k / q + k * k};
    return {biquad(biquad(s.l, shelf_b, shelf_a), hp_b, hp_a), biquad(biquad(s.r, shelf_b, shelf_a), hp_b, hp_a)};
}

// Ungated loudness in LUFS of a K-weighted signal over the given frame spans.
inline double lufs(const stereo &kw, const std::vector<std::pair<size_t, size_t>> &spans) {
    double e = 0;
    size_t n = 0;
    for (const auto &sp : spans) {
        e += energy(kw, sp.first, sp.second);
        n += std::min(sp.second, kw.l.size()) - std::min(sp.first, kw.l.size());
    }
    return n ? -0.691 + 10 * std::log10(e / n + 1e-30) : -300;
}

inline double correlation(const stereo &s) {
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < s.l.size(); ++i) {
        lr += s.l[i] * s.r[i];
        ll += s.l[i] * s.l[i];
        rr += s.r[i] * s.r[i];
    }
    return lr / std::sqrt(ll * rr + 1e-30);
}

// Left over right energy in dB: positive leans left.
inline double balance_db(const stereo &s) {
    double ll = 0, rr = 0;
    for (size_t i = 0; i < s.l.size(); ++i) {
        ll += s.l[i] * s.l[i];
        rr += s.r[i] * s.r[i];
    }
    return 10 * std::log10((ll + 1e-30) / (rr + 1e-30));
}

const int fft_size = 2048;

inline void fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * 3.14159265358979323846 / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> z = 1;
            for (size_t k = 0; k < len / 2; ++k, z *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The Hann window of `size` frames, kept for the next block of that size:
// the blocks of a render number in thousands.
inline const std::vector<double> &hann_window(int size) {
    static std::vector<double> w;
    if (static_cast<int>(w.size()) != size) {
        w.resize(size);
        for (int i = 0; i < size; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * i / size);
    }
    return w;
}

// Power spectrum (both channels summed) of the Hann-windowed block at `at`.
inline std::vector<double> block_power(const stereo &s, size_t at, int size = fft_size) {
    std::vector<double> p(size / 2 + 1, 0.0);
    const std::vector<double> &w = hann_window(size);
    for (const std::vector<double> *ch : {&s.l, &s.r}) {
        std::vector<std::complex<double>> a(size);
        for (int i = 0; i < size; ++i)
            a[i] = at + i < ch->size() ? (*ch)[at + i] * w[i] : 0.0;
        fft(a);
        for (int k = 0; k <= size / 2; ++k)
            p[k] += std::norm(a[k]);
    }
    return p;
}

// Share of the signal's energy between lo and hi Hz, from blocks of `size`
// frames (2048: bins of 21.5 Hz; a narrow low band needs longer blocks).
inline double band_share(const stereo &s, double lo, double hi, int size = fft_size) {
    double in = 0, all = 0;
    for (size_t at = 0; at + size <= s.l.size(); at += size / 2) {
        const std::vector<double> p = block_power(s, at, size);
        for (int k = 1; k <= size / 2; ++k) {
            const double hz = static_cast<double>(k) * rate / size;
            all += p[k];
            if (hz >= lo && hz < hi)
                in += p[k];
        }
    }
    return all > 0 ? in / all : 0;
}

// Share of a part's energy that lies in time-frequency cells (46 ms by
// 21.5 Hz) where the rest of the mix is louder than the part.
inline double masked_share(const stereo &part, const stereo &rest) {
    double masked = 0, all = 0;
    for (size_t at = 0; at + fft_size <= part.l.size(); at += fft_size / 2) {
        const std::vector<double> p = block_power(part, at), q = block_power(rest, at);
        for (int k = 1; k <= fft_size / 2; ++k) {
            all += p[k];
            if (q[k] > p[k])
                masked += p[k];
        }
    }
    return all > 0 ? masked / all : 0;
}

// Mix minus one part: DUMB mixes channels by plain addition.
inline stereo minus(const stereo &a, const stereo &b) {
    stereo d = a;
    for (size_t i = 0; i < std::min(a.l.size(), b.l.size()); ++i) {
        d.l[i] -= b.l[i];
        d.r[i] -= b.r[i];
    }
    return d;
}

// Band-pass between lo and hi Hz: two second-order high-passes, then two
// low-passes (24 dB per octave on each side).
inline std::vector<double> band_pass(const std::vector<double> &x, double lo, double hi) {
    const double pi = 3.14159265358979323846;
    std::vector<double> y = x;
    for (int k = 0; k < 4; ++k) {
        const bool high = k < 2;
        const double w = 2 * pi * (high ? lo : hi) / rate, alpha = std::sin(w) / (2 * 0.7071067811865476);
        const double c = std::cos(w), g = high ? (1 + c) / 2 : (1 - c) / 2;
        const double b[3] = {g, high ? -2 * g : 2 * g, g}, a[3] = {1 + alpha, -2 * c, 1 - alpha};
        y = biquad(y, b, a);
    }
    return y;
}

inline stereo band_pass(const stereo &s, double lo, double hi) {
    return {band_pass(s.l, lo, hi), band_pass(s.r, lo, hi)};
}

const size_t frame_5ms = rate / 200;

// RMS level in dB of each 5 ms frame.
inline std::vector<double> frame_levels(const stereo &s) {
    std::vector<double> out;
    for (size_t at = 0; at + frame_5ms <= s.l.size(); at += frame_5ms)
        out.push_back(rms_db(s, at, at + frame_5ms));
    return out;
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

// A run of 5 ms frames each more than `depth` dB under the median of the
// second around it.
struct dropout {
    double at, seconds, depth; // start, length, deepest frame under the median
};

inline std::vector<dropout> dropouts(const stereo &mix, double depth = 15) {
    const std::vector<double> level = frame_levels(mix);
    const size_t half = 100; // frames on each side: one second in all
    std::vector<dropout> out;
    bool in = false;
    for (size_t i = 0; i < level.size(); ++i) {
        const size_t from = i > half ? i - half : 0, to = std::min(level.size(), i + half);
        const double median = percentile(std::vector<double>(level.begin() + from, level.begin() + to), 0.5);
        const double under = median - level[i];
        if (under > depth) {
            if (!in)
                out.push_back({static_cast<double>(i * frame_5ms) / rate, 0, 0});
            out.back().seconds += static_cast<double>(frame_5ms) / rate;
            out.back().depth = std::max(out.back().depth, under);
        }
        in = under > depth;
    }
    return out;
}

// Loudness range in LU after EBU Tech 3342: 3 s short-term loudness every
// 0.1 s, gated at -70 LUFS and 20 LU under the gated mean, from the 10th to
// the 95th percentile. Takes a K-weighted signal.
inline double loudness_range(const stereo &kw) {
    const size_t window = 3 * rate, hop = rate / 10;
    std::vector<double> st;
    for (size_t at = 0; at + window <= kw.l.size(); at += hop)
        st.push_back(lufs(kw, {{at, at + window}}));
    std::vector<double> kept;
    double e = 0;
    for (double v : st)
        if (v > -70) {
            kept.push_back(v);
            e += std::pow(10, v / 10);
        }
    if (kept.empty())
        return 0;
    const double gate = 10 * std::log10(e / kept.size()) - 20;
    std::vector<double> gated;
    for (double v : kept)
        if (v > gate)
            gated.push_back(v);
    return percentile(gated, 0.95) - percentile(gated, 0.10);
}

// "Snap": how far the loudest 5 ms frames of the 2-8 kHz band stand over its
// median frame, in dB (95th minus 50th percentile).
inline double snap_db(const stereo &mix) {
    const std::vector<double> level = frame_levels(band_pass(mix, 2000, 8000));
    return percentile(level, 0.95) - percentile(level, 0.5);
}

// Energy of a part over the windows [start, start + length) beside that of
// the mix over the same windows, in dB.
inline double level_over_mix_db(const stereo &part, const stereo &mix, const std::vector<size_t> &starts,
                                size_t length) {
    double p = 0, m = 0;
    for (size_t at : starts) {
        p += energy(part, at, at + length);
        m += energy(mix, at, at + length);
    }
    return 10 * std::log10((p + 1e-30) / (m + 1e-30));
}

// A drum's attack over its body: the loudest 1 ms of the first 10 ms of each
// hit over the mean level 30-130 ms after it, in dB.
inline double transient_over_body_db(const stereo &drum, const std::vector<size_t> &hits) {
    const size_t ms = rate / 1000;
    double attack = 0, body = 0;
    for (size_t at : hits) {
        double top = 0;
        for (size_t k = 0; k < 10; ++k)
            top = std::max(top, energy(drum, at + k * ms, at + (k + 1) * ms));
        attack += top / ms;
        body += energy(drum, at + 30 * ms, at + 130 * ms) / (100 * ms);
    }
    return 10 * std::log10((attack + 1e-30) / (body + 1e-30));
}

// Integrated loudness in LUFS after BS.1770-4: 400 ms blocks every 100 ms,
// gated at -70 LUFS and then 10 LU under the mean of the blocks kept. Takes
// a K-weighted signal.
inline double integrated_lufs(const stereo &kw) {
    const size_t block = rate * 4 / 10, hop = rate / 10;
    std::vector<double> e;
    for (size_t at = 0; at + block <= kw.l.size(); at += hop)
        e.push_back(energy(kw, at, at + block) / block);
    auto gated_mean = [&](double gate_lufs) {
        double sum = 0;
        size_t n = 0;
        for (double v : e)
            if (-0.691 + 10 * std::log10(v + 1e-30) > gate_lufs) {
                sum += v;
                ++n;
            }
        return n ? -0.691 + 10 * std::log10(sum / n + 1e-30) : -300.0;
    };
    return gated_mean(gated_mean(-70) - 10);
}

// Crest factor: the peak over the RMS of the whole signal, in dB.
inline double crest_db(const stereo &s) { return peak_db(s) - rms_db(s, 0, s.l.size()); }

// Energy of part `a` over that of part `b` in the window [at, at + length)
// after each start, in dB, one figure per start.
inline std::vector<double> levels_over(const stereo &a, const stereo &b, const std::vector<size_t> &starts,
                                       size_t length) {
    std::vector<double> out;
    for (size_t at : starts)
        out.push_back(10 * std::log10((energy(a, at, at + length) + 1e-30) / (energy(b, at, at + length) + 1e-30)));
    return out;
}

// Share of the figures at or over `floor`.
inline double share_at_least(const std::vector<double> &v, double floor) {
    if (v.empty())
        return 0;
    return static_cast<double>(std::count_if(v.begin(), v.end(), [&](double x) { return x >= floor; })) / v.size();
}

// The loudest 1 ms of a signal (RMS of both channels), in dBFS.
inline double loudest_ms_db(const stereo &s) {
    const size_t ms = rate / 1000;
    double top = -300;
    for (size_t at = 0; at + ms <= s.l.size(); at += ms / 2)
        top = std::max(top, rms_db(s, at, at + ms));
    return top;
}

// The largest step between neighbouring frames (either channel) in
// [from, to).
inline double largest_step(const stereo &s, size_t from, size_t to) {
    double top = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, s.l.size()); ++i)
        top = std::max({top, std::fabs(s.l[i] - s.l[i - 1]), std::fabs(s.r[i] - s.r[i - 1])});
    return top;
}

// A channel's usual step: the given percentile of the steps between
// neighbouring frames (the larger of the two channels) where it sounds.
inline double step_percentile(const stereo &s, double p) {
    std::vector<double> steps;
    for (size_t i = 1; i < s.l.size(); ++i) {
        const double d = std::max(std::fabs(s.l[i] - s.l[i - 1]), std::fabs(s.r[i] - s.r[i - 1]));
        if (d > 0)
            steps.push_back(d);
    }
    return percentile(steps, p);
}

// Energy between lo and hi Hz, from Hann-windowed blocks of `size` frames
// overlapping by half (the same blocks as band_share).
inline double band_energy(const stereo &s, double lo, double hi, int size = fft_size) {
    double in = 0;
    for (size_t at = 0; at + size <= s.l.size(); at += size / 2) {
        const std::vector<double> p = block_power(s, at, size);
        for (int k = 1; k <= size / 2; ++k) {
            const double hz = static_cast<double>(k) * rate / size;
            if (hz >= lo && hz < hi)
                in += p[k];
        }
    }
    return in;
}

// Share of the signal's energy in the octave centred on `hz` (hz/sqrt 2 to
// hz*sqrt 2).
inline double octave_share(const stereo &s, double hz) {
    return band_share(s, hz / std::sqrt(2.0), hz * std::sqrt(2.0));
}

// Spectral centroid of the whole signal: the power-weighted mean frequency
// of its blocks' spectra, in Hz.
inline double spectral_centroid(const stereo &s) {
    double weighted = 0, all = 0;
    for (size_t at = 0; at + fft_size <= s.l.size(); at += fft_size / 2) {
        const std::vector<double> p = block_power(s, at);
        for (int k = 1; k <= fft_size / 2; ++k) {
            weighted += p[k] * k * rate / fft_size;
            all += p[k];
        }
    }
    return all > 0 ? weighted / all : 0;
}

// True peak after BS.1770-4 Annex 2: the largest magnitude of the signal
// upsampled four times (a 48-tap windowed-sinc interpolator, 12 taps a
// phase), in dBTP.
inline double true_peak_db(const stereo &s) {
    const double pi = 3.14159265358979323846;
    const int up = 4, taps = 12;
    double h[up][taps];
    for (int ph = 0; ph < up; ++ph)
        for (int k = 0; k < taps; ++k) {
            const double x = k - taps / 2 + 1 - static_cast<double>(ph) / up; // offset from the output point
            const double sinc = x == 0 ? 1 : std::sin(pi * x) / (pi * x);
            const double w = 0.5 + 0.5 * std::cos(pi * x / (taps / 2));
            h[ph][k] = sinc * w;
        }
    double top = 0;
    for (const std::vector<double> *ch : {&s.l, &s.r})
        for (size_t n = taps; n < ch->size(); ++n)
            for (int ph = 0; ph < up; ++ph) {
                double v = 0;
                for (int k = 0; k < taps; ++k)
                    v += h[ph][k] * (*ch)[n - taps + 1 + k];
                top = std::max(top, std::fabs(v));
            }
    return 20 * std::log10(top + 1e-30);
}

// How far a part stands over the rest of the mix in the band lo-hi Hz in
// the `length` frames after each of its hits, in dB, one figure per hit.
inline std::vector<double> hits_over_rest(const stereo &part, const stereo &mix, const std::vector<size_t> &hits,
                                          double lo, double hi, size_t length) {
    return levels_over(band_pass(part, lo, hi), band_pass(minus(mix, part), lo, hi), hits, length);
}

// The loudest 5 ms frame in the `length` frames after each start, over the
// RMS level of the whole span [from, to), in dB, one figure per start.
inline std::vector<double> bursts_over_span(const stereo &s, const std::vector<size_t> &starts, size_t length,
                                            size_t from, size_t to) {
    const double span = rms_db(s, from, to);
    std::vector<double> out;
    for (size_t at : starts) {
        double top = -300;
        for (size_t f = at; f + frame_5ms <= at + length; f += frame_5ms / 2)
            top = std::max(top, rms_db(s, f, f + frame_5ms));
        out.push_back(top - span);
    }
    return out;
}

// ------------------------------------------------------------ the XM file

struct xm_cell {
    int note = 0, ins = 0, vol = 0, fx = 0, param = 0; // raw XM fields
};

struct xm_sample {
    std::vector<double> wave; // full scale 1.0
    size_t loop_start = 0, loop_len = 0;
    int relnote = 0, finetune = 0, pan = 128;
};

struct xm_module {
    bool ok = false;
    int n_channels = 0, song_length = 0, restart = 0, speed = 0, bpm = 0, flags = 0;
    std::vector<int> orders;
    std::vector<std::vector<xm_cell>> patterns; // rows x channels, row-major
    std::vector<int> pattern_rows;
    std::vector<std::vector<xm_sample>> instruments; // from instrument 1
};

inline unsigned le16(const std::vector<uint8_t> &d, size_t at) { return d.at(at) | d.at(at + 1) << 8; }

inline uint32_t le32(const std::vector<uint8_t> &d, size_t at) {
    return le16(d, at) | static_cast<uint32_t>(le16(d, at + 2)) << 16;
}

inline std::vector<uint8_t> read_file(const std::string &path) {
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

// After the last sample an XM may carry OpenMPT's song extensions up to the
// end of the file: "STPM", then fields of a 4-byte code, a 16-bit size and
// that many bytes.
inline bool extensions_fill(const std::vector<uint8_t> &d, size_t pos) {
    if (pos == d.size())
        return true;
    if (d.size() - pos < 4 || std::string(d.begin() + pos, d.begin() + pos + 4) != "STPM")
        return false;
    for (pos += 4; pos + 6 <= d.size();)
        pos += 6 + le16(d, pos + 4);
    return pos == d.size();
}

// Reads patterns and samples of an XM file (delta-coded sample data decoded).
// Throws std::out_of_range on a truncated file.
inline xm_module parse_xm(const std::vector<uint8_t> &d) {
    xm_module m;
    if (d.size() < 336)
        return m;
    const size_t header = le32(d, 60);
    m.song_length = static_cast<int>(le16(d, 64));
    m.restart = static_cast<int>(le16(d, 66));
    m.n_channels = static_cast<int>(le16(d, 68));
    const int n_patterns = static_cast<int>(le16(d, 70)), n_instruments = static_cast<int>(le16(d, 72));
    m.flags = static_cast<int>(le16(d, 74));
    m.speed = static_cast<int>(le16(d, 76));
    m.bpm = static_cast<int>(le16(d, 78));
    for (int i = 0; i < m.song_length; ++i)
        m.orders.push_back(d.at(80 + i));
    size_t pos = 60 + header;
    for (int p = 0; p < n_patterns; ++p) {
        const int rows = static_cast<int>(le16(d, pos + 5));
        const size_t packed = le16(d, pos + 7);
        size_t at = pos + le32(d, pos);
        std::vector<xm_cell> cells(static_cast<size_t>(rows) * m.n_channels);
        for (size_t c = 0; c < cells.size() && packed; ++c) {
            const uint8_t flags = d.at(at++);
            int f[5] = {};
            if (flags & 0x80) {
                for (int k = 0; k < 5; ++k)
                    if (flags & (1 << k))
                        f[k] = d.at(at++);
            } else {
                f[0] = flags;
                for (int k = 1; k < 5; ++k)
                    f[k] = d.at(at++);
            }
            cells[c] = {f[0], f[1], f[2], f[3], f[4]};
        }
        if (at != pos + le32(d, pos) + packed)
            return m;
        m.patterns.push_back(cells);
        m.pattern_rows.push_back(rows);
        pos = at;
    }
    for (int i = 0; i < n_instruments; ++i) {
        const size_t size = le32(d, pos);
        const int n_samples = static_cast<int>(le16(d, pos + 27));
        std::vector<xm_sample> samples(n_samples);
        std::vector<size_t> bytes(n_samples);
        std::vector<bool> wide(n_samples);
        size_t at = pos + size;
        for (int s = 0; s < n_samples; ++s, at += 40) {
            bytes[s] = le32(d, at);
            wide[s] = d.at(at + 14) & 0x10;
            const size_t unit = wide[s] ? 2 : 1;
            if (d.at(at + 14) & 3) {
                samples[s].loop_start = le32(d, at + 4) / unit;
                samples[s].loop_len = le32(d, at + 8) / unit;
            }
            samples[s].finetune = static_cast<int8_t>(d.at(at + 13));
            samples[s].pan = d.at(at + 15);
            samples[s].relnote = static_cast<int8_t>(d.at(at + 16));
        }
        for (int s = 0; s < n_samples; ++s) {
            int prev = 0;
            for (size_t b = 0; b < bytes[s]; b += wide[s] ? 2 : 1) {
                if (wide[s]) {
                    prev = static_cast<int16_t>(prev + static_cast<int16_t>(le16(d, at + b)));
                    samples[s].wave.push_back(prev / 32768.0);
                } else {
                    prev = static_cast<int8_t>(prev + static_cast<int8_t>(d.at(at + b)));
                    samples[s].wave.push_back(prev / 128.0);
                }
            }
            at += bytes[s];
        }
        m.instruments.push_back(samples);
        pos = at;
    }
    m.ok = extensions_fill(d, pos);
    return m;
}

inline const xm_cell &cell_at(const xm_module &m, int pattern, int row, int channel) {
    return m.patterns.at(pattern).at(static_cast<size_t>(row) * m.n_channels + channel);
}

// Frames per second at which note C-4 plays a sample (linear frequency table).
inline double c4_rate(const xm_sample &s) { return 8363.0 * std::pow(2.0, (s.relnote + s.finetune / 128.0) / 12); }

// Power of each Fourier component of a sample's loop, from 0 to `max_cycles`
// cycles per loop (Goertzel, so any loop length will do).
inline std::vector<double> loop_spectrum(const xm_sample &s, size_t max_cycles) {
    std::vector<double> p(max_cycles + 1, 0.0);
    for (size_t c = 1; c <= max_cycles && c < s.loop_len / 2; ++c) {
        const double k = 2 * std::cos(2 * 3.14159265358979323846 * c / s.loop_len);
        double s1 = 0, s2 = 0;
        for (size_t n = 0; n < s.loop_len; ++n) {
            const double s0 = s.wave[s.loop_start + n] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        p[c] = s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    return p;
}

// The pitch of every channel on every row of one pass, in XM note numbers
// (0 while nothing sounds): a note starts on its row, a key off ends it.
inline std::vector<int> channel_notes(const xm_module &m, int channel) {
    std::vector<int> out;
    int now = 0;
    for (int order : m.orders)
        for (int r = 0; r < m.pattern_rows.at(order); ++r) {
            const int note = cell_at(m, order, r, channel).note;
            if (note == 97)
                now = 0;
            else if (note)
                now = note;
            out.push_back(now);
        }
    return out;
}

// The rows (counted from the start of the pass) on which a channel starts a
// note; a note without an instrument under a tone portamento is a slide,
// not a new note.
inline std::vector<size_t> note_rows(const xm_module &m, int channel) {
    std::vector<size_t> out;
    size_t row = 0;
    for (int order : m.orders)
        for (int r = 0; r < m.pattern_rows.at(order); ++r, ++row) {
            const xm_cell &c = cell_at(m, order, r, channel);
            if (c.note && c.note != 97 && !(c.fx == 3 && !c.ins))
                out.push_back(row);
        }
    return out;
}

// The first row of the first bar (16 rows) in which the kick hits at least
// four times and the snare at least twice: where the full beat enters.
inline size_t full_beat_row(const xm_module &m, int kick, int snare) {
    const std::vector<size_t> k = note_rows(m, kick), s = note_rows(m, snare);
    for (size_t bar = 0;; ++bar) {
        if (k.empty() || bar * 16 > k.back())
            return SIZE_MAX;
        auto in_bar = [&](const std::vector<size_t> &v) {
            return std::count_if(v.begin(), v.end(), [&](size_t r) { return r / 16 == bar; });
        };
        if (in_bar(k) >= 4 && in_bar(s) >= 2)
            return bar * 16;
    }
}

// How many channels start a note in the orders [first, first + count).
inline int channels_playing(const xm_module &m, int first, int count) {
    int n = 0;
    for (int ch = 0; ch < m.n_channels; ++ch) {
        bool plays = false;
        for (int o = first; o < first + count && o < static_cast<int>(m.orders.size()); ++o)
            for (int r = 0; r < m.pattern_rows.at(m.orders[o]); ++r) {
                const int note = cell_at(m, m.orders[o], r, ch).note;
                plays |= note && note != 97;
            }
        n += plays;
    }
    return n;
}

// Pitch classes sounding on the given channels, one bit each, per row.
inline std::vector<int> pitch_classes(const xm_module &m, const std::vector<int> &channels) {
    std::vector<int> out;
    for (int ch : channels) {
        const std::vector<int> notes = channel_notes(m, ch);
        out.resize(notes.size(), 0);
        for (size_t r = 0; r < notes.size(); ++r)
            if (notes[r])
                out[r] |= 1 << ((notes[r] - 1) % 12);
    }
    return out;
}

// Share of the rows on which a melodic channel sounds that put it a semitone
// from a note of the harmony (a minor second or major seventh clash).
inline double clash_share(const xm_module &m, const std::vector<int> &melodic, const std::vector<int> &harmony) {
    const std::vector<int> chord = pitch_classes(m, harmony);
    long rows = 0, clashes = 0;
    for (int ch : melodic) {
        const std::vector<int> notes = channel_notes(m, ch);
        for (size_t r = 0; r < notes.size(); ++r) {
            if (!notes[r] || !chord[r])
                continue;
            const int pc = (notes[r] - 1) % 12;
            ++rows;
            clashes += (chord[r] >> (pc + 1) % 12 & 1) || (chord[r] >> (pc + 11) % 12 & 1);
        }
    }
    return rows ? static_cast<double>(clashes) / rows : 0;
}

// A part's melody as events: each note start or bend (a note under a tone
// portamento) with its pitch and the rows until the part's next event or
// key off. Rows count from the start of the pass.
struct melody_event {
    size_t row, rows;
    int note;
    bool slide = false; // reached by a tone portamento from the note before
};

inline std::vector<melody_event> melody(const xm_module &m, const std::vector<int> &channels) {
    std::vector<melody_event> out;
    size_t row = 0;
    for (int order : m.orders)
        for (int r = 0; r < m.pattern_rows.at(order); ++r, ++row) {
            bool off = false, slide = false;
            int note = 0;
            for (int ch : channels) {
                const xm_cell &c = cell_at(m, order, r, ch);
                off |= c.note == 97;
                if (c.note && c.note != 97) {
                    note = c.note;
                    slide = c.fx == 3 && !c.ins;
                }
            }
            if ((note || off) && !out.empty() && !out.back().rows)
                out.back().rows = row - out.back().row;
            if (note)
                out.push_back({row, 0, note, slide});
        }
    if (!out.empty() && !out.back().rows)
        out.back().rows = row - out.back().row;
    return out;
}

// Where a figure (pitch steps in semitones between its notes, and each
// note's rows) starts in a melody, in any key.
inline std::vector<size_t> figure_starts(const std::vector<melody_event> &line, const std::vector<int> &steps,
                                         const std::vector<size_t> &rows) {
    std::vector<size_t> out;
    for (size_t i = 0; i + rows.size() <= line.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < rows.size() && same; ++k)
            same = line[i + k].rows == rows[k] && (k == 0 || line[i + k].note - line[i + k - 1].note == steps[k - 1]);
        if (same)
            out.push_back(line[i].row);
    }
    return out;
}

// The intervals between neighbouring notes of a melody within one bar (16
// rows), by size: unisons, steps (1-2 semitones), thirds (3-4) and leaps (5
// or more), as shares of all of them.
struct interval_shares {
    double unison = 0, step = 0, third = 0, leap = 0;
    long count = 0;
};

inline interval_shares intervals_in_bars(const std::vector<melody_event> &line) {
    interval_shares out;
    long n[4] = {};
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i].row / 16 != line[i - 1].row / 16)
            continue;
        const int d = std::abs(line[i].note - line[i - 1].note);
        ++n[d == 0 ? 0 : d <= 2 ? 1 : d <= 4 ? 2 : 3];
    }
    out.count = n[0] + n[1] + n[2] + n[3];
    if (out.count) {
        out.unison = static_cast<double>(n[0]) / out.count;
        out.step = static_cast<double>(n[1]) / out.count;
        out.third = static_cast<double>(n[2]) / out.count;
        out.leap = static_cast<double>(n[3]) / out.count;
    }
    return out;
}

// The rhythm of each bar (16 rows) of the given orders: the rows within the
// bar on which the melody starts or bends to a note, one bit a row.
inline std::vector<int> bar_rhythms(const std::vector<melody_event> &line, const std::vector<bool> &orders) {
    std::vector<int> cell(orders.size() * 4, 0);
    for (const melody_event &e : line)
        if (e.row / 16 < cell.size())
            cell[e.row / 16] |= 1 << (e.row % 16);
    std::vector<int> out;
    for (size_t bar = 0; bar < cell.size(); ++bar)
        if (orders[bar / 4])
            out.push_back(cell[bar]);
    return out;
}

// How many different rhythms the bars have, and the share of the bars that
// the commonest one takes.
inline std::pair<int, double> rhythm_variety(const std::vector<int> &rhythms) {
    std::vector<int> kinds;
    size_t most = 0;
    for (int r : rhythms) {
        if (std::find(kinds.begin(), kinds.end(), r) == kinds.end())
            kinds.push_back(r);
        most = std::max(most, static_cast<size_t>(std::count(rhythms.begin(), rhythms.end(), r)));
    }
    return {static_cast<int>(kinds.size()), rhythms.empty() ? 0 : static_cast<double>(most) / rhythms.size()};
}

// The bars (16 rows, counted from the start of the pass) in which a channel
// starts at least `hits` notes.
inline std::vector<size_t> busy_bars(const xm_module &m, int channel, int hits) {
    std::vector<size_t> out;
    const std::vector<size_t> rows = note_rows(m, channel);
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t bar = rows[i] / 16;
        if (!out.empty() && out.back() == bar)
            continue;
        if (std::count_if(rows.begin() + i, rows.end(), [&](size_t r) { return r / 16 == bar; }) >= hits)
            out.push_back(bar);
    }
    return out;
}

// The orders in which a part starts a note.
inline std::vector<bool> orders_playing(const xm_module &m, const std::vector<int> &channels) {
    std::vector<bool> out(m.orders.size(), false);
    for (const melody_event &e : melody(m, channels))
        out.at(e.row / 64) = true;
    return out;
}

// Rows on which none of the channels sounds (between a key off and the next
// note), as a share of the rows of the orders in which they play.
inline double rest_share(const xm_module &m, const std::vector<int> &channels) {
    const std::vector<bool> playing = orders_playing(m, channels);
    std::vector<int> sounding;
    for (int ch : channels) {
        const std::vector<int> notes = channel_notes(m, ch);
        sounding.resize(notes.size(), 0);
        for (size_t r = 0; r < notes.size(); ++r)
            sounding[r] |= notes[r] != 0;
    }
    size_t rows = 0, rests = 0;
    for (size_t r = 0; r < sounding.size(); ++r)
        if (playing.at(r / 64)) {
            ++rows;
            rests += !sounding[r];
        }
    return rows ? static_cast<double>(rests) / rows : 0;
}

// Notes reached by a slide (a tone portamento onto a new note).
inline int slides(const xm_module &m, const std::vector<int> &channels) {
    int n = 0;
    for (int order : m.orders)
        for (int r = 0; r < m.pattern_rows.at(order); ++r)
            for (int ch : channels) {
                const xm_cell &c = cell_at(m, order, r, ch);
                n += c.note && c.note != 97 && c.fx == 3 && !c.ins;
            }
    return n;
}

// Bars (16 rows) of the orders [first, first + count) in which the answer
// starts a note while the call rests, and the call plays in the bar.
inline int answered_bars(const xm_module &m, const std::vector<int> &call, const std::vector<int> &answer, int first,
                         int count) {
    std::vector<int> sounding;
    for (int ch : call) {
        const std::vector<int> notes = channel_notes(m, ch);
        sounding.resize(notes.size(), 0);
        for (size_t r = 0; r < notes.size(); ++r)
            sounding[r] |= notes[r] != 0;
    }
    const std::vector<melody_event> answers = melody(m, answer);
    int bars = 0;
    for (size_t bar = first * 4; bar < static_cast<size_t>(first + count) * 4; ++bar) {
        bool calls = false, answered = false;
        for (size_t r = bar * 16; r < (bar + 1) * 16 && r < sounding.size(); ++r)
            calls |= sounding[r] != 0;
        for (const melody_event &e : answers)
            answered |= e.row / 16 == bar && !sounding.at(e.row);
        bars += calls && answered;
    }
    return bars;
}

// The shape of each bar of a melody, in any key: the row and the pitch over
// the bar's first note of every note in it.
inline std::vector<std::vector<std::pair<int, int>>> bar_shapes(const std::vector<melody_event> &line, size_t bars) {
    std::vector<std::vector<std::pair<int, int>>> out(bars);
    std::vector<int> first(bars, -1);
    for (const melody_event &e : line) {
        const size_t bar = e.row / 16;
        if (bar >= bars)
            continue;
        if (first[bar] < 0)
            first[bar] = e.note;
        out[bar].push_back({static_cast<int>(e.row % 16), e.note - first[bar]});
    }
    return out;
}

// Runs of four bars from `from_bar` on, each played and none of them the
// shape (in any key) of a bar played before `from_bar`.
inline int new_four_bar_figures(const std::vector<melody_event> &line, size_t from_bar, size_t bars) {
    const auto shapes = bar_shapes(line, bars);
    auto is_new = [&](size_t bar) {
        if (shapes[bar].empty())
            return false;
        for (size_t b = 0; b < from_bar; ++b)
            if (shapes[b] == shapes[bar])
                return false;
        return true;
    };
    int runs = 0;
    for (size_t bar = from_bar; bar + 4 <= bars; ++bar)
        runs += is_new(bar) && is_new(bar + 1) && is_new(bar + 2) && is_new(bar + 3);
    return runs;
}

// The harmony of each bar: pitch classes of the pads (one bit each) and of
// the bass at the bar's first row.
struct bar_chord {
    int pads = 0, bass = -1;
};

inline std::vector<bar_chord> bar_chords(const xm_module &m, const std::vector<int> &pads,
                                         const std::vector<int> &bass) {
    const std::vector<int> p = pitch_classes(m, pads), b = pitch_classes(m, bass);
    std::vector<bar_chord> out;
    for (size_t r = 0; r < p.size(); r += 16) {
        bar_chord c;
        c.pads = p[r];
        for (int pc = 0; pc < 12; ++pc)
            if (b[r] >> pc & 1)
                c.bass = pc;
        out.push_back(c);
    }
    return out;
}

// Bars whose chord lies outside plain triads: a suspended fourth over the
// bass (its fourth and fifth, no third), or a pedal (the bass holds its note
// from the bar before while the chord above changes to one without it).
inline int suspended_or_pedal_bars(const std::vector<bar_chord> &bars) {
    int n = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        const bar_chord &c = bars[i];
        if (c.bass < 0 || !c.pads)
            continue;
        auto has = [&](int semis) { return c.pads >> (c.bass + semis) % 12 & 1; };
        const bool sus = has(5) && has(7) && !has(3) && !has(4);
        const bool pedal = i > 0 && bars[i - 1].bass == c.bass && bars[i - 1].pads != c.pads && !has(0);
        n += sus || pedal;
    }
    return n;
}

// A seventh (10 or 11 semitones) or a ninth (2) over the bass.
inline bool seventh_or_ninth(const bar_chord &c) {
    if (c.bass < 0 || !c.pads)
        return false;
    return c.pads >> (c.bass + 10) % 12 & 1 || c.pads >> (c.bass + 11) % 12 & 1 || c.pads >> (c.bass + 2) % 12 & 1;
}

// Share of the orders whose harmony (the succession of chords over the
// pattern, from the given channels) is the most common one.
inline double commonest_chord_loop_share(const xm_module &m, const std::vector<int> &harmony) {
    const std::vector<int> chord = pitch_classes(m, harmony);
    std::vector<std::vector<int>> loops;
    size_t row = 0;
    for (int order : m.orders) {
        std::vector<int> seq;
        for (int r = 0; r < m.pattern_rows.at(order); ++r, ++row)
            if (chord[row] && (seq.empty() || seq.back() != chord[row]))
                seq.push_back(chord[row]);
        loops.push_back(seq);
    }
    size_t best = 0;
    for (const auto &a : loops)
        best = std::max(best, static_cast<size_t>(std::count(loops.begin(), loops.end(), a)));
    return loops.empty() ? 0 : static_cast<double>(best) / loops.size();
}

// Share of the patterns not 80 % or more identical to another one: cells
// compared where either pattern has something.
inline double distinct_pattern_share(const xm_module &m) {
    const size_t n = m.patterns.size();
    size_t distinct = 0;
    for (size_t a = 0; a < n; ++a) {
        bool alike = false;
        for (size_t b = 0; b < n && !alike; ++b) {
            if (a == b || m.patterns[a].size() != m.patterns[b].size())
                continue;
            size_t used = 0, same = 0;
            for (size_t c = 0; c < m.patterns[a].size(); ++c) {
                const xm_cell &x = m.patterns[a][c], &y = m.patterns[b][c];
                const bool empty_x = !x.note && !x.ins && !x.vol && !x.fx && !x.param;
                const bool empty_y = !y.note && !y.ins && !y.vol && !y.fx && !y.param;
                if (empty_x && empty_y)
                    continue;
                ++used;
                same += x.note == y.note && x.ins == y.ins && x.vol == y.vol && x.fx == y.fx && x.param == y.param;
            }
            alike = used && same >= 0.8 * used;
        }
        distinct += !alike;
    }
    return n ? static_cast<double>(distinct) / n : 0;
}

} // namespace song_figures
