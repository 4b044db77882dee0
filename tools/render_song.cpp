// Renders an XM module through DUMB exactly as the intro's player does
// (stereo, 44100 Hz, 16-bit, default resampling and callbacks) into a WAV
// file, so the music can be inspected offline with sox or any audio tool.
//
// usage: render_song [OPTIONS] IN.xm OUT.wav LENGTH [VOLUME] (render_song --help)
#include "tool_options.h"

#include <dumb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

static const int rate = 44100;

static void put16(FILE *f, uint32_t v) {
    fputc(v & 0xff, f);
    fputc((v >> 8) & 0xff, f);
}

static void put32(FILE *f, uint32_t v) {
    put16(f, v & 0xffff);
    put16(f, v >> 16);
}

static void write_wav_header(FILE *f, uint32_t frames) {
    const uint32_t data_bytes = frames * 4;
    fwrite("RIFF", 1, 4, f);
    put32(f, 36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    fwrite("data", 1, 4, f);
    put32(f, data_bytes);
}

int main(int argc, char **argv) {
    render_song_options opt;
    const reading read = read_render_song_options(argc, argv, &opt);
    if (read.outcome != reading_go_on)
        return say_reading(read);
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm(opt.in.c_str());
    if (!duh) {
        fprintf(stderr, "render_song: DUMB cannot load %s\n", opt.in.c_str());
        return 1;
    }
    DUH_SIGRENDERER *sr = duh_start_sigrenderer(duh, 0, 2, 0);
    if (!sr) {
        fprintf(stderr, "render_song: DUMB cannot start rendering %s\n", opt.in.c_str());
        return 1;
    }
    FILE *out = fopen(opt.out.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "render_song: cannot write %s: %s\n", opt.out.c_str(), strerror(errno));
        return 1;
    }
    const uint32_t wanted = static_cast<uint32_t>(std::round(opt.seconds * rate));
    write_wav_header(out, wanted);
    std::vector<int16_t> buf(2048 * 2);
    uint32_t done = 0;
    while (done < wanted && !ferror(out)) {
        const long n =
            duh_render(sr, 16, 0, opt.volume, 65536.0f / rate, std::min<long>(2048, wanted - done), buf.data());
        if (n <= 0)
            break;
        // WAV is little-endian; write byte by byte so the host order does not matter.
        for (long i = 0; i < n * 2; ++i)
            put16(out, static_cast<uint16_t>(buf[i]));
        done += static_cast<uint32_t>(n);
    }
    if (done < wanted && !ferror(out)) {
        fprintf(stderr, "render_song: song ended after %.2f s\n", done / double(rate));
        fseek(out, 0, SEEK_SET);
        write_wav_header(out, done);
    }
    // A WAV cut short by a full disk would pass for a shorter song.
    const bool failed = ferror(out) != 0;
    const int error = errno;
    if (fclose(out) != 0 || failed) {
        fprintf(stderr, "render_song: cannot write %s: %s\n", opt.out.c_str(), strerror(failed ? error : errno));
        unlink(opt.out.c_str());
        return 1;
    }
    printf("length of one pass: %.3f s\n", duh_get_length(duh) / 65536.0);
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    dumb_exit();
    return 0;
}
