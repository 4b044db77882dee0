// On Windows, what main.cpp does through Linux-only means: the library's
// start, the sound driver modules of the Linux release and the message box's
// caption. src/windows.cpp defines these and the rest of startup.h and
// safeguards.h for Windows.
#pragma once

#include <string>

// Empty once the library runs, else why it cannot.
std::string start_allegro();

// The Linux release's bundled sound modules; DirectSound is part of Windows.
void use_bundled_modules();
void register_bundled_sound_driver();

// The library captions its message box with the window title.
void caption_message_box(const char *caption);

// A message box shown by Windows itself, for when the library is not up.
void show_message_box(const char *caption, const std::string &text);
