// The asset pack appended to an executable: a check of the block before the
// library's loader sees it, and a loader for programs without a display.
#pragma once

#include <allegro.h>

// Null when the block appended to exe_path is whole and is the pack this
// program was built with; otherwise a one-line reason.
const char *check_pack(const char *exe_path);

// Unpacks the block appended to exe_path into an in-memory file and checks
// it on the way: null with *fd open on that file, or a one-line reason.
const char *unpack_appended_pack(const char *exe_path, int *fd);

// Loads the pack from such a file at the current colour depth and closes
// the file; null when the library refuses it.
DATAFILE *load_unpacked_pack(int fd);

// Loads the pack appended to exe_path at the current colour depth, also
// under SYSTEM_NONE, where load_datafile("#") cannot find the executable.
// Checks it first; null when it cannot be had.
DATAFILE *load_appended_pack(const char *exe_path);

// Null when the memory that loading the pack at the given colour depth
// takes can be had: its unpacked bytes and its bitmaps at that depth.
// Otherwise a one-line reason.
const char *check_pack_memory(int depth);
