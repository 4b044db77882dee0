// Build step: records the unpacked length and checksum of the asset pack in
// a header, so the program can recognise the block appended to itself.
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
    FILE *out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "#pragma once\n#define PACK_UNPACKED_SIZE %ldL\n#define PACK_DIGEST 0x%016llxULL\n", total,
                 static_cast<unsigned long long>(h));
    return std::fclose(out) == 0 ? 0 : 1;
}
