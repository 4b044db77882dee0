// What each tool that renders the intro takes from its command line, read
// by the tool's table of options (command_line.h). Kept apart from the
// tools' main functions so that command lines can be read in-process.
#pragma once

#include "command_line.h"

#include <string>
#include <vector>

// intro-frames: the passes to save, the folder, and the pass after which
// the exit transition runs (0 for none).
struct frames_options {
    drawing_options drawing;
    long quit_at = 0;
    std::string out;
    std::vector<long> frames;
};

reading read_frames_options(int argc, char **argv, frames_options *opt);

// intro-capture's upload copy draws each pixel as a square block this many
// pixels wide.
const int upload_scale = 4;

// intro-capture: passes 1 to passes, or to quit_at and then the exit
// transition; the output file, an upload copy (mp4) or a master.
struct capture_options {
    drawing_options drawing;
    long passes = 0;
    long quit_at = 0;
    std::string out;
    bool mp4 = false;
    bool overwrite = false;
    // Start even when the file is estimated not to fit.
    bool start_anyway = false;
};

reading read_capture_options(int argc, char **argv, capture_options *opt);

// render_song: the module, the WAV file, how much to render and at what
// volume.
struct render_song_options {
    std::string in;
    std::string out;
    double seconds = 0;
    float volume = 1.0f;
};

// The most sample frames a WAV file holds: its sizes are 32-bit.
const double most_wav_frames = (4294967295.0 - 36) / 4;

reading read_render_song_options(int argc, char **argv, render_song_options *opt);

// song_figures: the module to measure.
struct song_figures_options {
    std::string in;
};

reading read_song_figures_options(int argc, char **argv, song_figures_options *opt);
