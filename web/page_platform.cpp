// The intro's platform in the page: it has no stop signals, and no library
// input thread that sound work could hold up. The page's files are all in memory already, and
// /proc has no descriptor paths to read one by: the unpacked pack gets a
// plain name.
#include "platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

void handle_input_if_stalled() {}

static const char unpacked_name[] = "/tmp/unpacked-pack.dat";

int open_unpacked_pack() { return open(unpacked_name, O_RDWR | O_CREAT | O_TRUNC, 0600); }

std::string unpacked_pack_path(int) { return unpacked_name; }

void unpacked_pack_loaded() { unlink(unpacked_name); }

bool memory_can_be_had(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}
