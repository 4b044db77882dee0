// Renders an XM module through DUMB exactly as the intro's player does
// (stereo, 44100 Hz, 16-bit, default resampling and callbacks) into a WAV
// file, so the music can be inspected offline with sox or any audio tool.
//
// usage: render_song IN.xm OUT.wav SECONDS [VOLUME]
// Build: g++ -std=c++17 -O2 -o render_song tools/render_song.cpp -ldumb -lm
#include <dumb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s IN.xm OUT.wav SECONDS [VOLUME]\n", argv[0]);
        return 2;
    }
    const double seconds = atof(argv[3]);
    const float volume = argc == 5 ? static_cast<float>(atof(argv[4])) : 1.0f;
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm(argv[1]);
    if (!duh) {
        fprintf(stderr, "%s: DUMB cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    DUH_SIGRENDERER *sr = duh_start_sigrenderer(duh, 0, 2, 0);
    FILE *out = fopen(argv[2], "wb");
    if (!sr || !out) {
        fprintf(stderr, "%s: cannot start rendering to %s\n", argv[0], argv[2]);
        return 1;
    }
    const uint32_t wanted = static_cast<uint32_t>(seconds * rate);
    write_wav_header(out, wanted);
    std::vector<int16_t> buf(2048 * 2);
    uint32_t done = 0;
    while (done < wanted) {
        const long n = duh_render(sr, 16, 0, volume, 65536.0f / rate, std::min<long>(2048, wanted - done), buf.data());
        if (n <= 0)
            break;
        // WAV is little-endian; write byte by byte so the host order does not matter.
        for (long i = 0; i < n * 2; ++i)
            put16(out, static_cast<uint16_t>(buf[i]));
        done += static_cast<uint32_t>(n);
    }
    if (done < wanted) {
        fprintf(stderr, "%s: song ended after %.2f s\n", argv[0], done / double(rate));
        fseek(out, 0, SEEK_SET);
        write_wav_header(out, done);
    }
    fclose(out);
    printf("length of one pass: %.3f s\n", duh_get_length(duh) / 65536.0);
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    dumb_exit();
    return 0;
}
