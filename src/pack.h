// The asset pack appended to an executable: unpacked and checked whole
// before the library's loader sees it, then loaded from memory, which also
// works under SYSTEM_NONE, where load_datafile("#") cannot find the program.
#pragma once

#include <allegro.h>

#include <string>

// Unpacks the block appended to exe_path into an in-memory file and checks
// that it is whole and is the pack this program was built with: empty with
// *fd open on that file, or a one-line reason.
std::string unpack_appended_pack(const char *exe_path, int *fd);

// Loads the pack from such a file at the current colour depth and closes
// the file; null when the library refuses it.
DATAFILE *load_unpacked_pack(int fd);

// Empty when the memory that loading the pack at the given colour depth
// takes can be had: its unpacked bytes and its bitmaps at that depth.
// Otherwise a one-line reason.
std::string check_pack_memory(int depth);
