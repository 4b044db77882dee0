// The intro's entry points for its web page: the page's clock hands in the
// ticks it owes and the input, this runs the intro's own passes and exit
// transition through the headless pass code and gives back the picture as
// RGBA and the music as DUMB renders it for the intro's player. One
// instance shows the intro's picture once (the page makes a fresh one to show
// it again); another, in a worker, renders its music.
#include "datastuffs.h"
#include "headless_intro.h"
#include "intro.h"
#include "platform.h"

#include <emscripten/emscripten.h>

#include <cstdint>

enum page_state { web_running = 0, web_outro = 1, web_ended = 2 };

static std::atomic<uint32_t> web_ticks{0};
static page_state state = web_running;
static int outro_passes = 0;
static DUH_SIGRENDERER *song = nullptr;
static uint8_t rgba[window_w * window_h * 4];

static const int sound_frames_max = 4096;
static int16_t sound[sound_frames_max * 2];

static void no_wait() {}

extern "C" {

// The music from its start, for a showing.
EMSCRIPTEN_KEEPALIVE int web_restart_song() {
    duh_end_sigrenderer(song);
    song = duh_start_sigrenderer(static_cast<DUH *>(data[DS_DEMOSONG].dat), 0, 2, 0);
    return song != nullptr;
}

// Starts the library and loads the pack from the file the page wrote to
// /intro.pack. False, with the reason on stderr, when it cannot.
EMSCRIPTEN_KEEPALIVE int web_start() {
    drawing_options opt;
    opt.depth = 32;
    if (!start_headless_intro("intro", opt, "/intro.pack"))
        return 0;
    return web_restart_song();
}

// Takes new_ticks more 60 Hz ticks and runs the passes owed as the intro's
// loops do: at most 9 owed, one pass each. quit is the key or button that
// ends the main loop, looked at after each of its passes. Returns the
// number of passes run.
EMSCRIPTEN_KEEPALIVE int web_run(int new_ticks, int space, int quit) {
    if (state == web_ended)
        return 0;
    web_ticks.fetch_add(static_cast<uint32_t>(new_ticks));
    int run = 0;
    while (web_ticks.load() > 0 && state != web_ended && consume_tick(web_ticks, no_wait)) {
        run++;
        if (state == web_running) {
            headless_pass(space != 0);
            if (quit)
                state = web_outro;
        } else {
            // Begun with its first pass, so the canvas shows the last pass
            // of the main loop until then, as the intro's window does.
            if (outro_passes == 0)
                headless_outro_begin();
            outro_passes++;
            if (!headless_outro_pass())
                state = web_ended;
        }
    }
    return run;
}

EMSCRIPTEN_KEEPALIVE int web_state() { return state; }

// The main loop's pass whose picture the buffer holds.
EMSCRIPTEN_KEEPALIVE int web_pass() { return static_cast<int>(frame); }

// The exit transition's passes run so far.
EMSCRIPTEN_KEEPALIVE int web_outro_pass() { return outro_passes; }

// The picture as 640x480 RGBA bytes, as a canvas takes them.
EMSCRIPTEN_KEEPALIVE uint8_t *web_frame_rgba() {
    uint8_t *out = rgba;
    for (int y = 0; y < buffer->h; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(buffer->line[y]);
        for (int x = 0; x < buffer->w; x++) {
            const int c = static_cast<int>(row[x]);
            *out++ = static_cast<uint8_t>(getr32(c));
            *out++ = static_cast<uint8_t>(getg32(c));
            *out++ = static_cast<uint8_t>(getb32(c));
            *out++ = 255;
        }
    }
    return rgba;
}

// The music's volume after pass n of the exit transition, as its passes set
// it: the zoom falls by a step a pass and sets the volume while it is not
// negative. Known ahead, so the page hands the whole fade to the audio
// thread at once, each volume from its own pass's song frame: sent pass by
// pass, a volume can come after the audio thread has played past its frame.
EMSCRIPTEN_KEEPALIVE int web_outro_length() { return outro_length; }

EMSCRIPTEN_KEEPALIVE float web_outro_volume_after(int n) { return outro_volume_after(n); }

// Renders up to 4096 more stereo 16-bit frames of the music at 44100 Hz and
// full volume, as the intro's player does, into web_sound_buffer(); the
// worklet applies the exit transition's volume. Returns the frames rendered.
EMSCRIPTEN_KEEPALIVE int web_render_sound(int frames) {
    if (!song || frames <= 0)
        return 0;
    if (frames > sound_frames_max)
        frames = sound_frames_max;
    return static_cast<int>(duh_render(song, 16, 0, 1.0f, 65536.0f / sample_rate, frames, sound));
}

EMSCRIPTEN_KEEPALIVE int16_t *web_sound_buffer() { return sound; }

// Frames a second of the music web_render_sound renders.
EMSCRIPTEN_KEEPALIVE int web_sample_rate() { return sample_rate; }
}
