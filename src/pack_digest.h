// FNV-1a over the unpacked pack: computed by the build when it makes the
// pack and again by the program over the block appended to itself.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t pack_digest_update(uint64_t h, const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

constexpr uint64_t pack_digest_seed = 0xcbf29ce484222325ULL;
