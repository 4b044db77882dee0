// The asset pack appended to an executable. The library's loader does not
// survive a damaged block, so the block is checked whole before loading.
#include "pack.h"
#include "pack_digest.h"
#include "pack_stamp.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <winalleg.h>
#else
#include <sys/mman.h>
#endif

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

#ifdef __EMSCRIPTEN__
// In the browser every file is in memory already, and /proc has no
// descriptor paths to read one by: the unpacked pack gets a plain name.
static const char unpacked_name[] = "/tmp/unpacked-pack.dat";
static int open_unpacked() { return open(unpacked_name, O_RDWR | O_CREAT | O_TRUNC, 0600); }
static std::string unpacked_path(int) { return unpacked_name; }
#elif defined(_WIN32)
// Windows has no in-memory file the library's loader could open by name:
// the block, once checked whole, is loaded from the program itself, which
// the library finds as "#"; the unpacked bytes are not kept.
static int open_unpacked() { return open("NUL", O_WRONLY | O_BINARY); }
static std::string unpacked_path(int) { return "#"; }
#else
static int open_unpacked() { return memfd_create("pack", MFD_CLOEXEC); }
static std::string unpacked_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

std::string unpack_appended_pack(const char *exe_path, int *fd) {
    // The unpacked pack goes into an in-memory file that the loader reads by
    // its path, marked as an uncompressed packfile.
    *fd = open_unpacked();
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
    DATAFILE *pack = load_datafile(unpacked_path(fd).c_str());
    close(fd);
#ifdef __EMSCRIPTEN__
    unlink(unpacked_name);
#endif
    return pack;
}

// The library's loader does not survive running out of memory half way (it
// frees a block twice), so the memory is tried for first, then given back.
std::string check_pack_memory(int depth) {
    const size_t need = PACK_UNPACKED_SIZE + PACK_BITMAP_PIXELS * static_cast<size_t>((depth + 7) / 8);
#ifdef _WIN32
    void *p = VirtualAlloc(nullptr, need, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        return "not enough memory to load the asset pack appended to the program";
    VirtualFree(p, 0, MEM_RELEASE);
#else
    void *p = mmap(nullptr, need, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return "not enough memory to load the asset pack appended to the program";
    munmap(p, need);
#endif
    return "";
}
