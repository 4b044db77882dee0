// Writes the intro's music, demosong.xm, into the directory given as the only
// argument. Every sample is synthesised here and the pattern data comes from
// the score in song_score.h, so the module is reproducible byte for byte.
//
// Build: g++ -std=c++17 -O2 -Wall -Wextra -Werror -o make_song assets/make_song.cpp
// Run:   make_song OUTDIR
#include "song_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const double pi = 3.14159265358979323846;
static const int rows_per_pattern = 64;
static const int n_channels = CH_COUNT;
static const int speed = 6;
static const int bpm = 125;
static const double c4_hz = 261.6255653005986;

static void fail(const std::string &why) {
    fprintf(stderr, "make_song: %s\n", why.c_str());
    exit(1);
}

// ---------------------------------------------------------------- samples

// Fixed-seed splitmix64: the noise of the drums must be the same on every run.
static uint64_t rng_state = 0x5eed0f5a11ad5eedULL;

static double noise() {
    uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

// RBJ biquad, enough for shaping the noise of the drums.
struct biquad {
    double b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

static biquad make_filter(bool highpass, double hz, double q, double rate) {
    const double w = 2 * pi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    biquad f{};
    if (highpass) {
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
    } else {
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
    }
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

static double run_filter(biquad &f, double x) {
    const double y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}

struct sample {
    std::vector<double> wave;         // normalised to peak 1 before writing
    int loop_start = 0, loop_len = 0; // in sample frames; loop_len 0 = one-shot
    int relnote = 0, finetune = 0;
    int pan = 128;
    bool eight_bit = false; // noise hides 8-bit steps; halves the size
};

// Sets relative note and finetune so that the tracker note C-4 plays the
// sample at c4_rate frames per second (period x c4_hz for tonal samples, so
// C-4 sounds at middle C; the recording rate for drums).
static void tune(sample &s, double c4_rate) {
    const double semis = 12 * std::log2(c4_rate / 8363.0);
    s.relnote = static_cast<int>(std::floor(semis + 0.5));
    s.finetune = static_cast<int>(std::floor((semis - s.relnote) * 128 + 0.5));
}

static void normalise(sample &s, double peak) {
    double m = 0;
    for (double v : s.wave)
        m = std::max(m, std::fabs(v));
    for (double &v : s.wave)
        v *= peak / m;
}

// Rounds off the rare tall peaks of a noise drum above `knee` (of its peak)
// so its level can rise without its first milliseconds setting the mix's
// peak; below the knee the sound is untouched.
static void soften_peaks(sample &s, double knee) {
    normalise(s, 1.0);
    for (double &v : s.wave) {
        const double a = std::fabs(v);
        if (a > knee)
            v = std::copysign(knee + (1 - knee) * std::tanh((a - knee) / (1 - knee)), v);
    }
}

// Phase of harmonic `k` of an oscillator with `cycles` periods per loop of
// `loop` frames at frame n: integer arithmetic keeps the loop exactly periodic.
static double phase(long k, long cycles, long n, long loop) {
    return 2 * pi * static_cast<double>((k * cycles * (n % loop)) % loop) / loop;
}

// Low-pass weight of a harmonic at hz for cutoff fc (falls 12 dB per octave).
static double lowpass_weight(double hz, double fc) {
    const double r = hz / fc;
    return 1.0 / std::sqrt(1 + r * r * r * r);
}

// What a tonal synth is asked for: frames per period, the highest harmonic
// it may use, and the pitch it is tuned for. Each synth lays out its sample as
// an optional attack head followed by a loop of whole periods.
struct tonal_shape {
    int period;
    int kmax;
    double zone_hz; // typical pitch played from this sample
};

static int periods_for(double seconds, double hz) { return std::max(1, static_cast<int>(seconds * hz + 0.5)); }

// Puts a few milliseconds of fade-in in front of a sample that is one whole
// loop: the head is the loop's own last frames, so it runs seamlessly into the
// loop, and a note starts without the click of jumping in mid-waveform.
static void add_fade_in(sample &s, const tonal_shape &t) {
    const int head = periods_for(0.005, t.zone_hz) * t.period;
    std::vector<double> w(s.wave.end() - head, s.wave.end());
    for (int n = 0; n < head; ++n)
        w[n] *= 0.5 - 0.5 * std::cos(pi * n / head);
    s.wave.insert(s.wave.begin(), w.begin(), w.end());
    s.loop_start = head;
}

// Raised-cosine fade over the first `frames` frames of a sample with a head
// of its own (the loop lies further on), so no note starts with a jump.
static void fade_head(sample &s, int frames) {
    for (int n = 0; n < frames && n < static_cast<int>(s.wave.size()); ++n)
        s.wave[n] *= 0.5 - 0.5 * std::cos(pi * n / frames);
}

// Bass: two saws at the note's own pitch, the second one cycle a loop apart
// (slow beating), through a filter that snaps shut over the head (pluck) and
// stays nearly closed, over a sine at the fundamental for weight.
static sample synth_bass(const tonal_shape &t) {
    const int m = 32;
    const int loop = m * t.period;
    const int head = periods_for(0.3, t.zone_hz) * t.period;
    sample s;
    s.wave.assign(head + loop, 0.0);
    for (int n = 0; n < head + loop; ++n) {
        const double x = std::min(1.0, static_cast<double>(n) / head);
        const double fc = 600 + 2000 * std::pow(1 - x, 3);
        const double amp = 0.75 + 0.25 * (1 - x) * (1 - x);
        double v = 0;
        for (int k = 1; k <= t.kmax; ++k) {
            const double w = lowpass_weight(k * t.zone_hz, fc) / k;
            v += w * (std::sin(phase(k, m, n, loop)) + 0.6 * std::sin(phase(k, m + 1, n, loop) + 1.3 * k));
        }
        s.wave[n] = amp * v + 0.8 * std::sin(phase(1, m, n, loop));
    }
    fade_head(s, t.period / 2);
    s.loop_start = head;
    s.loop_len = loop;
    return s;
}

// Weight of harmonic k of a lead's saw: the fundamental thinned, so the lead
// carries its line with its second and third harmonics and leaves the octave
// around 1 kHz to the rest, and a low cutoff so it does not fill the band
// where the snare cracks.
static double lead_weight(int k, double zone_hz, double fc) {
    return lowpass_weight(k * zone_hz, fc) / k * (k == 1 ? 0.4 : 1);
}

// Pulse lead: difference of two band-limited saws, the width swept by a slow
// sine (PWM) that completes whole cycles inside the loop.
static sample synth_pulse(const tonal_shape &t) {
    const int m = 128, pwm_cycles = 1;
    const int loop = m * t.period;
    sample s;
    s.wave.assign(loop, 0.0);
    for (int n = 0; n < loop; ++n) {
        const double duty = 0.3 + 0.18 * std::sin(2 * pi * pwm_cycles * n / loop);
        const double at = static_cast<double>(n % t.period) / t.period;
        double v = 0;
        for (int k = 1; k <= t.kmax; ++k) {
            const double w = lead_weight(k, t.zone_hz, 2000);
            v += w * (std::sin(2 * pi * k * at) - std::sin(2 * pi * k * (at - duty)));
        }
        s.wave[n] = v;
    }
    s.loop_len = loop;
    add_fade_in(s, t);
    return s;
}

// Saw lead: two saws a few cents apart and a third an octave up whose level
// swells and fades once a loop (a slow sweep of brightness).
static sample synth_saw(const tonal_shape &t) {
    const int m = 160;
    const int loop = m * t.period;
    sample s;
    s.wave.assign(loop, 0.0);
    for (int n = 0; n < loop; ++n) {
        const double sweep = 0.35 + 0.3 * std::sin(2 * pi * n / loop);
        double v = 0;
        for (int k = 1; k <= t.kmax; ++k) {
            const double w = lead_weight(k, t.zone_hz, 2300);
            v += w * (std::sin(phase(k, m, n, loop)) + std::sin(phase(k, m + 1, n, loop) + 2.0 * k));
            if (2 * k <= t.kmax)
                v += sweep * lowpass_weight(2 * k * t.zone_hz, 4000) / k * std::sin(phase(2 * k, m, n, loop) + k);
        }
        s.wave[n] = v;
    }
    s.loop_len = loop;
    add_fade_in(s, t);
    return s;
}

// Arpeggio pluck: a pulse whose brightness falls quickly, then a pulse whose
// width wanders over a loop of 32 periods.
static sample synth_arp(const tonal_shape &t) {
    const int m = 32;
    const int loop = m * t.period;
    const int head = periods_for(0.06, t.zone_hz) * t.period;
    sample s;
    s.wave.assign(head + loop, 0.0);
    for (int n = 0; n < head + loop; ++n) {
        const double x = std::min(1.0, static_cast<double>(n) / head);
        const double fc = 1400 + 1600 * (1 - x) * (1 - x);
        const int in_loop = n < head ? n : n - head;
        const double duty = 0.38 + 0.1 * std::sin(2 * pi * in_loop / loop);
        const double at = static_cast<double>(n % t.period) / t.period;
        double v = 0;
        for (int k = 1; k <= t.kmax; ++k)
            v += lowpass_weight(k * t.zone_hz, fc) / k *
                 (std::sin(2 * pi * k * at) - std::sin(2 * pi * k * (at - duty)));
        s.wave[n] = v;
    }
    fade_head(s, t.period); // a whole period: the bright head starts without a jump
    s.loop_start = head;
    s.loop_len = loop;
    return s;
}

// Pad: three saws spread by a few cents, darkened, in a long loop so the
// chorus keeps moving.
static sample synth_pad(const tonal_shape &t) {
    const int m = 150;
    const int loop = m * t.period;
    sample s;
    s.wave.assign(loop, 0.0);
    const int cycles[3] = {m - 1, m, m + 1};
    const double offsets[3] = {0.0, 2.1, 4.2};
    for (int n = 0; n < loop; ++n) {
        double v = 0;
        for (int k = 1; k <= t.kmax; ++k) {
            const double w = lowpass_weight(k * t.zone_hz, 1600) / k;
            for (int o = 0; o < 3; ++o)
                v += w * std::sin(phase(k, cycles[o], n, loop) + offsets[o] * k);
        }
        s.wave[n] = v;
    }
    s.loop_len = loop;
    add_fade_in(s, t);
    return s;
}

// Bell: inharmonic partials (ratios of a struck bar and plate) over a quiet
// shimmer that the long loop keeps (64 periods, each partial a whole number
// of cycles in it); the instrument envelope does the decay.
static sample synth_bell(const tonal_shape &t) {
    const int m = 64;
    const int loop = m * t.period;
    const int head = periods_for(0.3, t.zone_hz) * t.period;
    const double ratio[12] = {1.0, 2.0, 2.76, 3.0, 4.07, 5.19, 5.4, 6.9, 8.93, 10.2, 11.6, 13.3};
    const double amp[12] = {1.0, 0.5, 0.45, 0.25, 0.3, 0.2, 0.22, 0.14, 0.12, 0.08, 0.06, 0.05};
    const double keep[12] = {1.0, 0.5, 0.3, 0.4, 0.2, 0.18, 0.15, 0.12, 0.1, 0.1, 0.1, 0.1};
    sample s;
    s.wave.assign(head + loop, 0.0);
    for (int n = 0; n < head + loop; ++n) {
        const double x = std::min(1.0, static_cast<double>(n) / head);
        double v = 0;
        for (int p = 0; p < 12; ++p) {
            const long cycles = std::lround(ratio[p] * m);
            if (ratio[p] * t.zone_hz * 1.5 > 20000)
                break;
            // Only the two lowest partials strike and die away; the upper
            // ones start at the shimmer they keep, so a note's start does
            // not glitter over a quiet passage (a felt mallet).
            const double fall = p < 2 ? keep[p] + (1 - keep[p]) * std::exp(-(2.0 + 1.5 * p) * x) * (1 - x) : keep[p];
            const double air = ratio[p] * t.zone_hz > 5000 ? 0.5 : 1.0; // partials over 5 kHz kept quiet
            v += amp[p] * air * fall * std::sin(phase(cycles, 1, n, loop) + p);
        }
        s.wave[n] = v;
    }
    // A 12 ms rise: struck softly, as with a felt mallet.
    fade_head(s, static_cast<int>(0.012 * t.period * t.zone_hz));
    s.loop_start = head;
    s.loop_len = loop;
    return s;
}

static const int drum_rate = 44100;

// Raised-cosine rise over the first 1.5 ms of a noise drum: quick enough to
// keep the attack, slow enough not to start with a jump.
static double onset(int n, int rate) {
    const double rise = 0.0015 * rate;
    return n < rise ? 0.5 - 0.5 * std::cos(pi * n / rise) : 1.0;
}

// Kick: a sine falling from 230 Hz to 36 Hz, driven towards a square (more
// weight for its peak), rising over 6 ms under a thump that carries the hit
// on a small speaker: a saturated tone falling from 600 to 300 Hz, held for
// about 20 ms and gone by 50 ms, so its overtones land in the 200-2000 Hz a
// laptop plays without a tone ringing on. A 1.6 ms blip falling from 9 kHz
// to 1.5 kHz marks where it lands, softly.
static sample synth_kick() {
    const int len = static_cast<int>(0.34 * drum_rate);
    const double blip = 0.0016;
    sample s;
    s.wave.assign(len, 0.0);
    double ph = 0, blip_ph = 0, thump_ph = 0;
    for (int n = 0; n < len; ++n) {
        const double t = static_cast<double>(n) / drum_rate;
        const double hz = 36 + 66 * std::exp(-t / 0.035) + 130 * std::exp(-t / 0.006);
        ph += 2 * pi * hz / drum_rate;
        // Driven hard in its first 30 ms, so the overtones of the falling
        // sweep add to the thump's.
        const double drive = 2.2 + 4 * std::exp(-t / 0.015);
        const double body = std::tanh(drive * std::sin(ph)) * std::exp(-t / 0.155) * std::min(1.0, t / 0.006);
        thump_ph += 2 * pi * 300 * (1 + std::exp(-t / 0.008)) / drum_rate;
        const double thump =
            2 * std::tanh(2 * std::sin(thump_ph)) * std::exp(-t * t / (0.03 * 0.03)) * onset(n, drum_rate);
        double click = 0;
        if (t < blip) {
            blip_ph += 2 * pi * 9000 * std::pow(1500.0 / 9000, t / blip) / drum_rate;
            click = 0.3 * std::sin(blip_ph) * std::pow(std::sin(pi * t / blip), 2);
        }
        const double tail = std::min(1.0, (len - n) / (0.03 * drum_rate)); // reach zero at the end
        s.wave[n] = (body + thump + click) * tail;
    }
    return s;
}

// Snare: a tuned body (two drum-head modes falling a fifth onto 185 and
// 320 Hz in their first 12 ms) under noise that is high-passed at 1.2 kHz and
// low-passed twice near 7.5 kHz, so the hit has weight and leaves the top
// octave to the hats; a short tail.
static sample synth_snare() {
    const int len = static_cast<int>(0.2 * drum_rate);
    sample s;
    s.wave.assign(len, 0.0);
    double ph1 = 0, ph2 = 0;
    biquad hp = make_filter(true, 1200, 0.7, drum_rate);
    biquad lp1 = make_filter(false, 6500, 0.7, drum_rate);
    biquad lp2 = make_filter(false, 6500, 0.7, drum_rate);
    for (int n = 0; n < len; ++n) {
        const double t = static_cast<double>(n) / drum_rate;
        const double drop = 1 + 0.5 * std::exp(-t / 0.012);
        ph1 += 2 * pi * 185 * drop / drum_rate;
        ph2 += 2 * pi * 320 * drop / drum_rate;
        const double tone = (std::sin(ph1) * std::exp(-t / 0.05) + 0.5 * std::sin(ph2) * std::exp(-t / 0.03));
        // The noise is saturated before the low-passes: dense, without the
        // rare tall peaks that would set the sample's level.
        const double grit = std::tanh(3 * run_filter(hp, noise()));
        const double hiss = run_filter(lp2, run_filter(lp1, grit)) * std::exp(-t / 0.08);
        const double attack = onset(n, drum_rate);
        const double tail = std::min(1.0, (len - n) / (0.02 * drum_rate));
        s.wave[n] = (0.6 * tone + 2.3 * hiss) * attack * tail;
    }
    return s;
}

// Hats and crash: high-passed noise plus a few inharmonic sine partials for
// the metallic ring, all well inside the band.
static sample synth_metal(double seconds, double decay, double hp_hz, int rate) {
    const int len = static_cast<int>(seconds * rate);
    const double partials[6] = {3150, 4230, 5470, 6820, 8110, 9370};
    sample s;
    s.wave.assign(len, 0.0);
    biquad hp1 = make_filter(true, hp_hz, 0.7, rate);
    biquad hp2 = make_filter(true, hp_hz, 0.7, rate);
    // Nothing near the top of the band, where players' resamplers differ.
    biquad lp = make_filter(false, 13000, 0.7, rate);
    for (int n = 0; n < len; ++n) {
        const double t = static_cast<double>(n) / rate;
        double ring = 0;
        for (double hz : partials)
            ring += std::sin(2 * pi * hz * t + hz);
        const double x = run_filter(lp, run_filter(hp2, run_filter(hp1, noise() + 0.08 * ring)));
        const double attack = onset(n, rate);
        const double left = static_cast<double>(len - n) / len; // fade the last third smoothly to zero
        const double tail = left < 0.33 ? std::pow(left / 0.33, 2) : 1.0;
        s.wave[n] = x * std::exp(-t / decay) * attack * tail;
    }
    return s;
}

// ------------------------------------------------------------ instruments

struct envelope_point {
    int tick, level;
};

struct instrument {
    std::string name;
    std::vector<sample> samples;
    uint8_t keymap[96] = {};
    std::vector<envelope_point> env; // empty: no volume envelope
    int sustain = -1;                // envelope point held until key off
    int fadeout = 0;
    int volume = 64; // level the score's 'full' strikes use
};

static instrument instruments[I_COUNT];

// Builds one sample per half octave, the first starting at note lo (in
// semitones from C-0) and the last covering hi: each keeps the harmonics
// below `bandwidth` Hz even when its highest note is raised by the factor
// `reach` (a fifth for arpeggios, a little for vibrato), at most 32 and at
// least 10 of them, so the brightness does not step at the zone boundaries.
// The period (a multiple of 8 frames, at least 64) carries them with room for
// the player's interpolation: with fewer frames per period its cubic
// interpolation leaves audible images above the note.
static void build_tonal(instrument &ins, int lo, int hi, double bandwidth, double reach,
                        sample (*synth)(const tonal_shape &), int pan) {
    for (int z = lo; z <= hi; z += 6) {
        const double zone_c = c4_hz * std::pow(2.0, (z - 48) / 12.0);
        const double top = zone_c * std::pow(2.0, 5 / 12.0) * reach;
        tonal_shape t;
        t.kmax = std::min(32, static_cast<int>(bandwidth / top));
        if (t.kmax < 10)
            fail(ins.name + ": too few harmonics fit below the bandwidth");
        t.period = std::max(64, (3 * t.kmax + 7) / 8 * 8);
        t.zone_hz = zone_c * 1.2;
        sample s = synth(t);
        tune(s, c4_hz * t.period);
        s.pan = pan;
        const int idx = static_cast<int>(ins.samples.size());
        for (int note = 0; note < 96; ++note)
            if ((note >= z || z == lo) && (note < z + 6 || z + 6 > hi))
                ins.keymap[note] = static_cast<uint8_t>(idx);
        ins.samples.push_back(s);
    }
}

static void build_drum(instrument &ins, sample s, int rate, int pan, double knee = 1.0) {
    if (knee < 1.0)
        soften_peaks(s, knee);
    tune(s, rate);
    s.pan = pan;
    ins.samples.push_back(s);
}

static void build_instruments() {
    instrument *in = instruments;
    in[I_KICK].name = "kick";
    build_drum(in[I_KICK], synth_kick(), drum_rate, 128, 0.5);
    in[I_KICK].volume = 60;
    in[I_SNARE].name = "snare";
    build_drum(in[I_SNARE], synth_snare(), drum_rate, 128, 0.2);
    in[I_SNARE].volume = 64;
    in[I_HAT_CLOSED].name = "closed hat";
    build_drum(in[I_HAT_CLOSED], synth_metal(0.07, 0.018, 7000, drum_rate), drum_rate, 196, 0.25);
    in[I_HAT_CLOSED].volume = 34;
    in[I_HAT_OPEN].name = "open hat";
    build_drum(in[I_HAT_OPEN], synth_metal(0.3, 0.06, 6500, drum_rate), drum_rate, 176, 0.25);
    in[I_HAT_OPEN].samples[0].eight_bit = true;
    in[I_HAT_OPEN].volume = 9;
    in[I_CRASH].name = "crash";
    build_drum(in[I_CRASH], synth_metal(1.2, 0.4, 4000, 32000), 32000, 72, 0.4);
    in[I_CRASH].samples[0].eight_bit = true;
    in[I_CRASH].volume = 24;

    in[I_BASS].name = "bass";
    build_tonal(in[I_BASS], 18, 47, 8000, 1.06, synth_bass, 128);
    in[I_BASS].env = {{0, 64}, {1, 64}, {3, 24}, {5, 0}};
    in[I_BASS].sustain = 1;
    in[I_BASS].volume = 41;

    in[I_LEAD_PULSE].name = "pulse lead";
    build_tonal(in[I_LEAD_PULSE], 54, 77, 19000, 1.06, synth_pulse, 128);
    in[I_LEAD_PULSE].env = {{0, 64}, {8, 52}, {12, 0}};
    in[I_LEAD_PULSE].sustain = 1;
    in[I_LEAD_PULSE].volume = 36;

    in[I_LEAD_SAW].name = "saw lead";
    build_tonal(in[I_LEAD_SAW], 54, 77, 19000, 1.06, synth_saw, 128);
    in[I_LEAD_SAW].env = {{0, 64}, {8, 54}, {12, 0}};
    in[I_LEAD_SAW].sustain = 1;
    in[I_LEAD_SAW].volume = 32;

    in[I_ARP].name = "arp pluck";
    build_tonal(in[I_ARP], 40, 51, 16000, 1.5, synth_arp, 16);
    in[I_ARP].env = {{0, 64}, {6, 34}, {18, 18}, {40, 12}, {46, 0}};
    in[I_ARP].sustain = 3;
    in[I_ARP].fadeout = 8192;
    in[I_ARP].volume = 15;

    in[I_PAD].name = "pad";
    build_tonal(in[I_PAD], 36, 52, 8000, 1.06, synth_pad, 128);
    in[I_PAD].env = {{0, 0}, {5, 64}, {11, 0}};
    in[I_PAD].sustain = 1;
    in[I_PAD].volume = 12;

    in[I_BELL].name = "bell";
    build_tonal(in[I_BELL], 54, 77, 16000, 1.06, synth_bell, 200);
    in[I_BELL].env = {{0, 64}, {10, 44}, {48, 24}, {140, 10}, {300, 0}};
    in[I_BELL].fadeout = 4096;
    in[I_BELL].volume = 22;

    for (int i = 1; i < I_COUNT; ++i)
        for (sample &s : in[i].samples)
            normalise(s, 0.89);
}

// ------------------------------------------------------------------ score

struct cell {
    int note = 0; // 1..96 = C-0..B-7, 97 = key off
    int ins = 0;
    int vol = -1; // 0..64, -1 = none
    int fx = 0, param = 0;
};

static const int key_off = 97;
static std::vector<cell> grid; // rows of the whole song, n_channels cells each

static cell &at(int row, int ch) { return grid.at(static_cast<size_t>(row) * n_channels + ch); }

static int xm_note(int semis_from_c0) { return semis_from_c0 + 1; }

// A chord as the score names it: root, minor third or major, and a colour
// (7: the minor seventh, 9: the added ninth, sus4: the fourth for the
// third), optionally over another bass note ("F/A").
struct chord {
    int root;    // pitch class, C = 0
    int pads[3]; // the pads' tones in semitones over the root
    int bass;    // pitch class of the bass
    int arp;     // the tracker arpeggio's two steps, 0xXY
};

static int pitch_class(const char *&p, const char *text) {
    static const char *names = "C.D.EF.G.A.B";
    const char *c = *p ? strchr(names, *p) : nullptr;
    if (!c || *p == '.')
        fail(std::string("bad chord in \"") + text + "\"");
    int pc = static_cast<int>(c - names);
    ++p;
    if (*p == 'b') {
        pc = (pc + 11) % 12;
        ++p;
    } else if (*p == '#') {
        pc = (pc + 1) % 12;
        ++p;
    }
    return pc;
}

static std::vector<chord> parse_chords(const char *text) {
    std::vector<chord> out;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        chord ch{};
        ch.root = ch.bass = pitch_class(p, text);
        const bool minor = *p == 'm';
        p += minor;
        const int third = minor ? 3 : 4;
        const int triad[3] = {0, third, 7}, seventh[3] = {third, 7, 10}, ninth[3] = {third, 7, 14}, sus[3] = {0, 5, 7};
        const int *pads = triad;
        ch.arp = third << 4 | 7;
        if (*p == '7') {
            pads = seventh;
            ++p;
        } else if (*p == '9') {
            pads = ninth;
            ++p;
        } else if (strncmp(p, "sus4", 4) == 0) {
            pads = sus;
            ch.arp = 0x57;
            p += 4;
        }
        std::copy(pads, pads + 3, ch.pads);
        if (*p == '/')
            ch.bass = pitch_class(++p, text);
        if (*p && *p != ' ')
            fail(std::string("bad chord in \"") + text + "\"");
        out.push_back(ch);
    }
    if (out.size() != 4)
        fail(std::string("a pattern needs four chords: \"") + text + "\"");
    return out;
}

// Strips bar separators and checks a one-character-per-row track.
static std::string row_track(const char *text) {
    std::string t;
    for (const char *p = text; *p; ++p)
        if (*p != '|')
            t += *p;
    if (t.size() != rows_per_pattern)
        fail(std::string("track is not 64 rows: \"") + text + "\"");
    return t;
}

// The level of the pattern being written, in per cent of full.
static int pattern_gain = 100;

static int at_gain(int volume) { return std::min(64, (volume * pattern_gain + 50) / 100); }

static int strike_volume(char c, int full) {
    if (c >= '1' && c <= '9')
        return full * (c - '0') / 9;
    return full;
}

static void write_drums(int base, int ch, const char *text, int ins) {
    const std::string t = row_track(text);
    for (int r = 0; r < rows_per_pattern; ++r) {
        const char c = t[r];
        if (c == '.')
            continue;
        cell &e = at(base + r, ch);
        e.note = xm_note(48);
        e.ins = ins;
        e.vol = at_gain(strike_volume(c, instruments[ins].volume));
    }
}

static void write_hats(int base, const char *text) {
    const std::string t = row_track(text);
    for (int r = 0; r < rows_per_pattern; ++r) {
        const char c = t[r];
        if (c == '.')
            continue;
        cell &e = at(base + r, CH_HATS);
        e.note = xm_note(48);
        e.ins = c == 'o' ? I_HAT_OPEN : I_HAT_CLOSED;
        // Under the kick a closed hat plays soft (an accented one plain): it
        // is hardly heard there, and at full level it only adds to the
        // kick's peak. Over the snare it keeps its level, so the hats still
        // tick through a roll.
        const bool kick = at(base + r, CH_KICK).note;
        const bool soft = c == 'h' || (c == 'c' && kick);
        e.vol = at_gain(instruments[e.ins].volume * (c == 'C' && !kick ? 12 : soft ? 5 : 9) / 9);
    }
}

// A part played on two channels in turn: each note starts on the channel
// that is free while the note before is keyed off on the same row, so the
// old note's release overlaps the new one's fade-in instead of leaving a gap.
struct voice {
    int ch[2];
    int on = -1; // which of the two sounds, -1 when neither
};

static voice bass_voice{{CH_BASS, CH_BASS_2}}, arp_voice{{CH_ARP, CH_ARP_2}}, lead_voice{{CH_LEAD, CH_LEAD_2}},
    counter_voice{{CH_COUNTER, CH_COUNTER_2}};

static void release(voice &v, int row) {
    if (v.on >= 0 && at(row, v.ch[v.on]).note == 0)
        at(row, v.ch[v.on]).note = key_off;
    v.on = -1;
}

static cell &start_note(voice &v, int row) {
    const int next = v.on < 0 ? 0 : 1 - v.on;
    release(v, row);
    v.on = next;
    return at(row, v.ch[next]);
}

// The bass makes way for the kick: on a row where the kick strikes, the
// bass (a new note or one still ringing, and the one being released) drops
// to a quarter of its level and climbs back over the row, as a compressor
// keyed from the kick would have it, so the kick's first 80 ms own the low end.
static void duck_bass(int row, int level) {
    const int low = level / 4, rows = static_cast<int>(grid.size() / n_channels);
    for (int k = 0; k < 2; ++k) {
        const int ch = bass_voice.ch[k];
        cell &e = at(row, ch);
        const bool ringing = bass_voice.on == k;
        if (!ringing && e.note != key_off)
            continue;
        e.vol = low;
        e.fx = 0xa;
        e.param = std::min(15, (level - low + 4) / 5) << 4;
        if (ringing && row + 1 < rows && at(row + 1, ch).note == 0 && at(row + 1, ch).vol < 0)
            at(row + 1, ch).vol = level;
    }
}

static void write_bass(int base, const char *text, const std::vector<chord> &chords, char bass_level) {
    const std::string t = row_track(text);
    const int level = at_gain(strike_volume(bass_level, instruments[I_BASS].volume));
    for (int r = 0; r < rows_per_pattern; ++r) {
        const char c = t[r];
        const chord &ch = chords[r / 16];
        int root = 12 + ch.bass; // F#1..F2: under the arpeggio, in one register
        if (ch.bass < 6)
            root += 12;
        if (c == '-') {
            release(bass_voice, base + r);
        } else if (c != '.') {
            cell &e = start_note(bass_voice, base + r);
            e.note = xm_note(root + (c == '8' ? 12 : c == '5' ? 7 : 0));
            e.ins = I_BASS;
            e.vol = level;
        }
        if (at(base + r, CH_KICK).note)
            duck_bass(base + r, level);
    }
}

// The arpeggio's root: E3..D#4, under the leads' register, an octave over
// the bass.
static int arp_note(const chord &ch) { return xm_note(36 + ch.root + (ch.root < 4 ? 12 : 0)); }

// The chord of the bar a row (from the start of the song) falls in, and its
// pitch classes (the pads' and the bass's), one bit each.
static chord chord_at(int row) {
    return parse_chords(song_score[row / rows_per_pattern].chords)[row % rows_per_pattern / 16];
}

static int chord_bits(const chord &ch) {
    int bits = 1 << ch.bass;
    for (int t : ch.pads)
        bits |= 1 << (ch.root + t) % 12;
    return bits;
}

// A note a semitone from a tone of the chord.
static bool clashes(int note, const chord &ch) {
    const int pc = (note - 1) % 12, bits = chord_bits(ch);
    return (bits >> (pc + 1) % 12 & 1) || (bits >> (pc + 11) % 12 & 1);
}

static void write_arp(int base, const char *text, const std::vector<chord> &chords) {
    const std::string t = row_track(text);
    for (int r = 0; r < rows_per_pattern; ++r) {
        const char c = t[r];
        const chord &ch = chords[r / 16];
        if (c == '-') {
            release(arp_voice, base + r);
            continue;
        }
        if (c != '.') {
            cell &e = start_note(arp_voice, base + r);
            e.note = arp_note(ch);
            e.ins = I_ARP;
            e.vol = at_gain(strike_volume(c, instruments[I_ARP].volume));
        }
        if (arp_voice.on >= 0) {
            cell &e = at(base + r, arp_voice.ch[arp_voice.on]);
            e.fx = 0x0;
            e.param = ch.arp;
        }
    }
}

// Pad voicing: each chord tone in the octave F3..E4, beside the arpeggio's
// roots, where it fills the space between the bass and the lead, so the
// three voices move by small steps from chord to chord. A
// voice glides to its next note (a fast tone portamento) rather than
// striking it again, so the pad never stops between chords.
static bool pad_on = false;
static int pad_notes[3];

static void write_pad(int base, const char *text, const std::vector<chord> &chords) {
    const std::string t = row_track(text);
    for (int r = 0; r < rows_per_pattern; ++r) {
        const char c = t[r];
        const chord &ch = chords[r / 16];
        if (c == '-') {
            if (pad_on)
                for (int v = 0; v < 3; ++v)
                    at(base + r, CH_PAD1 + v).note = key_off;
            pad_on = false;
            continue;
        }
        if (c == '.')
            continue;
        int tones[3] = {ch.root + ch.pads[0], ch.root + ch.pads[1], ch.root + ch.pads[2]};
        for (int &n : tones) {
            n = 36 + n % 12;
            if (n < 41)
                n += 12;
        }
        std::sort(tones, tones + 3);
        // The three voices spread from left to right.
        static const int pans[3] = {0x10, 0x88, 0xf0};
        for (int v = 0; v < 3; ++v) {
            cell &e = at(base + r, CH_PAD1 + v);
            if (pad_on && tones[v] == pad_notes[v])
                continue;
            e.note = xm_note(tones[v]);
            e.vol = at_gain(instruments[I_PAD].volume);
            if (pad_on) {
                e.fx = 0x3;
                e.param = 0x20;
            } else {
                e.ins = I_PAD;
                e.fx = 0x8;
                e.param = pans[v];
            }
            pad_notes[v] = tones[v];
        }
        pad_on = true;
    }
}

static int parse_note(const std::string &s) {
    static const int steps[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    size_t i = 0;
    if (s.empty() || s[0] < 'A' || s[0] > 'G')
        fail("bad note \"" + s + "\"");
    int pc = steps[s[0] - 'A'];
    ++i;
    if (i < s.size() && s[i] == '#') {
        ++pc;
        ++i;
    } else if (i < s.size() && s[i] == 'b') {
        --pc;
        ++i;
    }
    if (i + 1 != s.size() || s[i] < '0' || s[i] > '7')
        fail("bad note \"" + s + "\"");
    return (s[i] - '0') * 12 + pc;
}

// The lead's notes as written, for the second repeat of its echo.
struct lead_note {
    int row, rows, note, ins, vol;
};
static std::vector<lead_note> lead_notes;

// Melody tokens NOTE/ROWS with ~ (slide in) and * (vibrato), r/ROWS rests.
static void write_melody(int base, voice &v, int ins, int vol, const char *text) {
    int row = 0;
    const char *p = text;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (*p == '|') {
            if (row % 16 != 0)
                fail(std::string("bar does not add up to 16 rows in \"") + text + "\"");
            ++p;
            continue;
        }
        if (!*p)
            break;
        std::string tok;
        while (*p && *p != ' ' && *p != '|')
            tok += *p++;
        const bool slide = tok[0] == '~';
        const bool vibrato = tok.back() == '*';
        const std::string body = tok.substr(slide ? 1 : 0, tok.size() - (slide ? 1 : 0) - (vibrato ? 1 : 0));
        const size_t slash = body.find('/');
        if (slash == std::string::npos)
            fail("bad melody token \"" + tok + "\"");
        const int len = atoi(body.c_str() + slash + 1);
        const std::string name = body.substr(0, slash);
        if (len <= 0 || row + len > rows_per_pattern)
            fail("melody runs past its pattern at \"" + tok + "\"");
        if (name == "r") {
            release(v, base + row);
        } else {
            // A slide bends the note that sounds; anything else is a new note.
            const bool bend = slide && v.on >= 0;
            cell &e = bend ? at(base + row, v.ch[v.on]) : start_note(v, base + row);
            const int ch = v.ch[v.on];
            e.note = xm_note(parse_note(name));
            e.vol = at_gain(vol);
            if (&v == &lead_voice)
                lead_notes.push_back({base + row, len, e.note, ins, e.vol});
            if (bend) {
                // Tone portamento: one semitone per tick, kept going for two rows.
                e.fx = 0x3;
                e.param = 0x10;
                for (int k = 1; k < std::min(len, 3); ++k) {
                    at(base + row + k, ch).fx = 0x3;
                    at(base + row + k, ch).param = 0;
                }
            } else {
                e.ins = ins;
            }
            if (vibrato)
                for (int k = 3; k < len; ++k) {
                    at(base + row + k, ch).fx = 0x4;
                    at(base + row + k, ch).param = 0x53;
                }
        }
        row += len;
    }
    if (row != rows_per_pattern)
        fail(std::string("melody is not 64 rows: \"") + text + "\"");
}

// The echo channels repeat the arpeggio's two channels three rows late,
// quieter and on the right, against the arpeggio's own place on the left.
// The echo plays the chord of the bar it lands in, and a note it still
// holds over a new chord that it would clash with is keyed off there.
static int echo_held[2];

static void write_echo(int base) {
    const int delay = 3;
    for (int r = 0; r < rows_per_pattern; ++r) {
        const int to = base + r + delay;
        if (to >= static_cast<int>(grid.size() / n_channels))
            break;
        const chord here = chord_at(to);
        for (int k = 0; k < 2; ++k) {
            const cell &src = at(base + r, arp_voice.ch[k]);
            cell &e = at(to, k ? CH_ARP_ECHO_2 : CH_ARP_ECHO);
            e.note = src.note;
            e.ins = src.ins;
            e.vol = src.vol < 0 ? -1 : src.vol * 3 / 5;
            e.fx = src.fx;
            e.param = src.param;
            if (src.note && src.note != key_off)
                e.note = arp_note(here);
            else if (!src.note && echo_held[k] && clashes(echo_held[k], here))
                e.note = key_off;
            if (e.fx == 0x0 && e.param)
                e.param = here.arp;
            if (src.ins && src.note != key_off) {
                e.fx = 0x8;
                e.param = 0xf0;
            }
            if (e.note)
                echo_held[k] = e.note == key_off ? 0 : e.note;
        }
    }
}

// The lead's echo: its two channels repeated a dotted eighth (three rows)
// later at about -9 dB on the left, against the arpeggio's echo on the
// right; notes of six rows or more come back a second time, six rows
// later at about -15 dB on the right.
static void write_lead_echo() {
    const int rows = static_cast<int>(grid.size() / n_channels), delay = 3;
    for (int r = rows - 1 - delay; r >= 0; --r)
        for (int k = 0; k < 2; ++k) {
            const cell &src = at(r, lead_voice.ch[k]);
            cell &e = at(r + delay, k ? CH_LEAD_ECHO_2 : CH_LEAD_ECHO);
            e = src;
            if (src.vol >= 0)
                e.vol = src.vol * 10 / 40;
            if (src.ins && src.note != key_off) {
                e.fx = 0x8;
                e.param = 0x18;
            }
        }
    int free_from = 0; // the row from which the long echo's channel is quiet again
    for (const lead_note &n : lead_notes) {
        const int from = n.row + 2 * delay;
        int to = from + n.rows;
        if (n.rows < 6 || to >= rows || from < free_from || clashes(n.note, chord_at(from)))
            continue;
        // Over a chord it would clash with, the long echo stops.
        for (int r = from + 1; r < to; ++r)
            if (clashes(n.note, chord_at(r))) {
                to = r;
                break;
            }
        free_from = to + 2;
        cell &e = at(from, CH_LEAD_ECHO_LONG);
        e.note = n.note;
        e.ins = n.ins;
        e.vol = n.vol * 9 / 50;
        e.fx = 0x8;
        e.param = 0xe0;
        if (at(to, CH_LEAD_ECHO_LONG).note == 0)
            at(to, CH_LEAD_ECHO_LONG).note = key_off;
    }
}

static void build_grid() {
    const int n_patterns = sizeof song_score / sizeof song_score[0];
    grid.assign(static_cast<size_t>(n_patterns) * rows_per_pattern * n_channels, cell());
    for (int p = 0; p < n_patterns; ++p) {
        const score_pattern &s = song_score[p];
        const int base = p * rows_per_pattern;
        const std::vector<chord> chords = parse_chords(s.chords);
        pattern_gain = s.gain;
        write_drums(base, CH_KICK, s.kick, I_KICK);
        write_drums(base, CH_SNARE, s.snare, I_SNARE);
        write_hats(base, s.hats);
        write_drums(base, CH_CRASH, s.crash, I_CRASH);
        write_bass(base, s.bass, chords, s.bass_level);
        write_arp(base, s.arp, chords);
        write_pad(base, s.pad, chords);
        if (s.lead_instrument != I_NONE)
            write_melody(base, lead_voice, s.lead_instrument, instruments[s.lead_instrument].volume, s.lead);
        else
            release(lead_voice, base);
        if (s.counter_instrument != I_NONE)
            write_melody(base, counter_voice, s.counter_instrument,
                         strike_volume(s.counter_level, instruments[s.counter_instrument].volume), s.counter);
        else
            release(counter_voice, base);
    }
    write_lead_echo();
    for (int p = 0; p < n_patterns; ++p)
        if (song_score[p].echo) {
            write_echo(p * rows_per_pattern);
            // Silence the echo once its copy of this pattern has played out.
            const int end = (p + 1) * rows_per_pattern + 3;
            for (int ch : {CH_ARP_ECHO, CH_ARP_ECHO_2})
                if (p + 1 < n_patterns && !song_score[p + 1].echo && at(end, ch).note == 0)
                    at(end, ch).note = key_off;
        }
}

// --------------------------------------------------------------- XM file

static std::vector<uint8_t> out;

static void put8(int v) { out.push_back(static_cast<uint8_t>(v & 0xff)); }

static void put16(int v) {
    put8(v);
    put8(v >> 8);
}

static void put32(uint32_t v) {
    put16(static_cast<int>(v & 0xffff));
    put16(static_cast<int>(v >> 16));
}

static void put_text(const std::string &s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        put8(i < s.size() ? s[i] : 0);
}

static std::vector<uint8_t> pack_pattern(int p) {
    std::vector<uint8_t> d;
    for (int r = 0; r < rows_per_pattern; ++r)
        for (int ch = 0; ch < n_channels; ++ch) {
            const cell &c = at(p * rows_per_pattern + r, ch);
            uint8_t flags = 0x80;
            if (c.note)
                flags |= 1;
            if (c.ins)
                flags |= 2;
            if (c.vol >= 0)
                flags |= 4;
            if (c.fx || c.param)
                flags |= 8 | 16;
            d.push_back(flags);
            if (c.note)
                d.push_back(static_cast<uint8_t>(c.note));
            if (c.ins)
                d.push_back(static_cast<uint8_t>(c.ins));
            if (c.vol >= 0)
                d.push_back(static_cast<uint8_t>(0x10 + c.vol));
            if (c.fx || c.param) {
                d.push_back(static_cast<uint8_t>(c.fx));
                d.push_back(static_cast<uint8_t>(c.param));
            }
        }
    return d;
}

static void write_sample_data(const sample &s) {
    const long full = s.eight_bit ? 127 : 32767;
    long prev = 0;
    for (double v : s.wave) {
        const long cur = std::max(-full, std::min(full, std::lround(v * full)));
        if (s.eight_bit)
            put8(static_cast<int>(cur - prev));
        else
            put16(static_cast<int>(cur - prev));
        prev = cur;
    }
}

// OpenMPT plays an XM at a mix level of its own, 6 LU under DUMB, unless the
// file asks for FastTracker 2's: its song-extension block (tag "STPM") with
// the mix-levels field (".MMP", 4 bytes, 5 = FastTracker 2's), after the last
// sample. DUMB and xmp stop reading at the last sample and play the file
// sample for sample as they did without it.
static void put_ft2_mix_levels() {
    for (char c : std::string("STPM.MMP"))
        put8(c);
    put16(4);
    put32(5);
}

static void write_xm(const std::string &path) {
    const int n_patterns = sizeof song_score / sizeof song_score[0];
    out.clear();
    put_text("Extended Module: ", 17);
    put_text("demosong", 20);
    put8(0x1a);
    put_text("make_song", 20);
    put16(0x0104);
    put32(276);
    put16(n_patterns); // song length: one order per pattern
    put16(restart_order);
    put16(n_channels);
    put16(n_patterns);
    put16(I_COUNT - 1);
    put16(1); // linear frequency table
    put16(speed);
    put16(bpm);
    for (int i = 0; i < 256; ++i)
        put8(i < n_patterns ? i : 0);

    for (int p = 0; p < n_patterns; ++p) {
        const std::vector<uint8_t> d = pack_pattern(p);
        put32(9);
        put8(0);
        put16(rows_per_pattern);
        put16(static_cast<int>(d.size()));
        out.insert(out.end(), d.begin(), d.end());
    }

    for (int i = 1; i < I_COUNT; ++i) {
        const instrument &ins = instruments[i];
        put32(263);
        put_text(ins.name, 22);
        put8(0);
        put16(static_cast<int>(ins.samples.size()));
        put32(40);
        for (int n = 0; n < 96; ++n)
            put8(ins.keymap[n]);
        for (int k = 0; k < 12; ++k) {
            const bool used = k < static_cast<int>(ins.env.size());
            put16(used ? ins.env[k].tick : 0);
            put16(used ? ins.env[k].level : 0);
        }
        for (int k = 0; k < 12; ++k) {
            put16(0);
            put16(32);
        }
        put8(static_cast<int>(ins.env.size()));
        put8(0);
        put8(std::max(0, ins.sustain));
        put8(0);
        put8(0);
        put8(0);
        put8(0);
        put8(0);
        put8(ins.env.empty() ? 0 : 1 | (ins.sustain >= 0 ? 2 : 0));
        put8(0);
        put8(0);
        put8(0);
        put8(0);
        put8(0);
        put16(ins.fadeout);
        put_text("", 22);
        for (const sample &s : ins.samples) {
            const uint32_t bytes = s.eight_bit ? 1 : 2;
            put32(static_cast<uint32_t>(s.wave.size()) * bytes);
            put32(static_cast<uint32_t>(s.loop_start) * bytes);
            put32(static_cast<uint32_t>(s.loop_len) * bytes);
            put8(64);
            put8(s.finetune);
            put8((s.loop_len ? 1 : 0) | (s.eight_bit ? 0 : 0x10));
            put8(s.pan);
            put8(s.relnote);
            put8(0);
            put_text(ins.name, 22);
        }
        for (const sample &s : ins.samples)
            write_sample_data(s);
    }
    put_ft2_mix_levels();

    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0)
        fail("cannot write " + path);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    build_instruments();
    build_grid();
    write_xm(std::string(argv[1]) + "/demosong.xm");
    return 0;
}
