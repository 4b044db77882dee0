// Build step: records the unpacked length and checksum of the asset pack in
// a header, so the program can recognise the block appended to itself, and
// the pixel count of its bitmaps, so it can tell whether it has the memory
// to load them.
#include <allegro.h>

#include <cstdio>

#include "../src/pack_digest.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_digest PACK.dat OUT.h\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    PACKFILE *f = pack_fopen(argv[1], F_READ_PACKED);
    if (!f) {
        std::fprintf(stderr, "pack_digest: cannot read %s\n", argv[1]);
        return 1;
    }
    uint64_t h = pack_digest_seed;
    long total = 0;
    unsigned char chunk[65536];
    long n;
    while ((n = pack_fread(chunk, sizeof chunk, f)) > 0) {
        h = pack_digest_update(h, chunk, static_cast<size_t>(n));
        total += n;
    }
    pack_fclose(f);
    DATAFILE *pack = load_datafile(argv[1]);
    if (!pack) {
        std::fprintf(stderr, "pack_digest: cannot load %s\n", argv[1]);
        return 1;
    }
    long pixels = 0;
    for (DATAFILE *d = pack; d->type != DAT_END; d++)
        if (d->type == DAT_BITMAP)
            pixels += static_cast<long>(static_cast<BITMAP *>(d->dat)->w) * static_cast<BITMAP *>(d->dat)->h;
    unload_datafile(pack);
    FILE *out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out,
                 "#pragma once\n#define PACK_UNPACKED_SIZE %ldL\n#define PACK_DIGEST 0x%016llxULL\n"
                 "#define PACK_BITMAP_PIXELS %ldL\n",
                 total, static_cast<unsigned long long>(h), pixels);
    return std::fclose(out) == 0 ? 0 : 1;
}
