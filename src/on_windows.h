// On Windows, what main.cpp does through Linux-only means: the library's
// start and the sound driver modules of the Linux release. src/windows.cpp
// defines these and the rest of startup.h and safeguards.h for Windows.
#pragma once

#include <string>

// Empty once the library runs, else why it cannot.
std::string start_allegro();

// The Linux release's bundled sound modules; DirectSound is part of Windows.
void use_bundled_modules();
void register_bundled_sound_driver();
