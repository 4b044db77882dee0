// What the intro does about the libraries beneath it at start-up: their
// noise on stderr, the reasons they give for failing, and settings of
// theirs that would bring the program down.
#pragma once

#include <string>

// Silences ALSA's own error lines and keeps the sound driver's repeated
// complaints about a failing device down to one line of ours.
void quiet_library_output();

// Why allegro_init failed, as one line for the user.
std::string why_no_start();

// Configuration text that gives each sound setting that would crash or
// freeze the library's sound code that setting's default; empty when none
// needs it.
std::string sound_setting_repairs();

// Tells the user, once, that the music will not be heard.
void report_silence(const char *why);
