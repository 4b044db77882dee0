// Where the pack unpacks to on Linux: an in-memory file, which the library's
// loader opens by its path under /proc.
#include "platform.h"

#include <sys/mman.h>

#include <string>

int open_unpacked_pack() { return memfd_create("pack", MFD_CLOEXEC); }

std::string unpacked_pack_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file went with its descriptor.
void unpacked_pack_loaded() {}

bool memory_can_be_had(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}
