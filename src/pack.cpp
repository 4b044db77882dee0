// The asset pack appended to an executable. The library's loader does not
// survive a damaged block, so the block is checked whole before loading.
#include "pack.h"
#include "pack_digest.h"
#include "pack_stamp.h"
#include "platform.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

static uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Finds the block through its trailer and checks its header; on success
// *start is its offset in the file.
static const char *locate_block(const char *exe_path, long *start) {
    FILE *f = std::fopen(exe_path, "rb");
    if (!f)
        return "cannot open the program file to read its asset pack";
    unsigned char trailer[8], header[8];
    const char *why = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 8 || std::fseek(f, size - 8, SEEK_SET) != 0 || std::fread(trailer, 1, 8, f) != 8 ||
        be32(trailer) != 0x736C682BU) {
        why = "no asset pack is appended to the program";
    } else {
        const uint32_t length = be32(trailer + 4);
        if (length < 16 || length > static_cast<uint32_t>(size) ||
            std::fseek(f, size - static_cast<long>(length), SEEK_SET) != 0 || std::fread(header, 1, 8, f) != 8) {
            why = "the asset pack appended to the program is damaged (bad trailer)";
        } else if (be32(header) != length - 16 || static_cast<int32_t>(be32(header + 4)) != -PACK_UNPACKED_SIZE) {
            why = "the asset pack appended to the program is damaged or belongs to another build";
        } else {
            *start = size - static_cast<long>(length);
        }
    }
    std::fclose(f);
    return why;
}

// Unpacks the block, feeding every piece to sink, and checks its checksum.
template <typename Sink> static const char *unpack_block(const char *exe_path, Sink sink) {
    long start = 0;
    if (const char *why = locate_block(exe_path, &start))
        return why;
    PACKFILE *f = pack_fopen(exe_path, F_READ);
    if (!f)
        return "cannot open the program file to read its asset pack";
    PACKFILE *chunk = nullptr;
    if (pack_fseek(f, start) == 0)
        chunk = pack_fopen_chunk(f, FALSE);
    if (!chunk) {
        pack_fclose(f);
        return "the asset pack appended to the program cannot be read";
    }
    uint64_t h = pack_digest_seed;
    long total = 0;
    static unsigned char piece[65536];
    long n;
    while ((n = pack_fread(piece, sizeof piece, chunk)) > 0) {
        h = pack_digest_update(h, piece, static_cast<size_t>(n));
        sink(piece, n);
        total += n;
    }
    pack_fclose(pack_fclose_chunk(chunk));
    if (total != PACK_UNPACKED_SIZE || h != PACK_DIGEST)
        return "the asset pack appended to the program is damaged (checksum mismatch)";
    return nullptr;
}

std::string unpack_appended_pack(const char *exe_path, int *fd) {
    // The unpacked pack goes into a file that the loader reads by its path
    // (in memory where the platform has such files), marked as an
    // uncompressed packfile.
    *fd = open_unpacked_pack();
    if (*fd < 0)
        return "cannot make room for the asset pack in memory";
    bool written = write(*fd, "slh.", 4) == 4;
    const char *why = unpack_block(exe_path, [&](const unsigned char *p, long n) {
        written = written && write(*fd, p, static_cast<size_t>(n)) == n;
    });
    if (!why && !written)
        why = "cannot make room for the asset pack in memory";
    if (why) {
        close(*fd);
        *fd = -1;
        return why;
    }
    return "";
}

DATAFILE *load_unpacked_pack(int fd) {
    DATAFILE *pack = load_datafile(unpacked_pack_path(fd).c_str());
    close(fd);
    unpacked_pack_loaded();
    return pack;
}

// The library's loader does not survive running out of memory half way (it
// frees a block twice), so the memory is tried for first, then given back.
std::string check_pack_memory(int depth) {
    const size_t need = PACK_UNPACKED_SIZE + PACK_BITMAP_PIXELS * static_cast<size_t>((depth + 7) / 8);
    if (!memory_can_be_had(need))
        return "not enough memory to load the asset pack appended to the program";
    return "";
}
