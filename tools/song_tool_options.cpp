// The command lines of render_song and song_figures: their tables of
// options and what they ask of the operands.
#include "tool_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// The rate both tools render at, as the intro's player does.
static const int song_rate = 44100;

// "6h45m": the longest render a WAV file holds, in whole minutes.
static std::string longest_wav() {
    // The cast drops the part minute, so the length named in the message still fits: 1073741814.75
    // frames / 44100 is about 24347.9 s, or 405.8 minutes, cut to 405, which the next line splits
    // into 6 h and 45 m.
    const long minutes = static_cast<long>(most_wav_frames / song_rate / 60);
    return std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m";
}

// A volume: a plain decimal number from 0 to 1.
static bool parse_volume(const char *text, float *volume) {
    char *end = nullptr;
    // strtod sets errno on a range error but never clears it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    const double value = std::strtod(text, &end);
    // end == text means no number was read, and a nonzero *end means text follows it, as in
    // "0.5x". The first-character test turns away what strtod would take: leading spaces, a sign,
    // "inf" and "nan".
    if (errno || end == text || *end || (text[0] != '.' && (text[0] < '0' || text[0] > '9')) ||
        !(value >= 0 && value <= 1))
        return false;
    *volume = static_cast<float>(value);
    return true;
}

// Every check comes before opt's fields are set, so a refusal leaves opt as the caller had it.
// With three operands its volume keeps the caller's value.
reading read_render_song_options(int argc, char **argv, render_song_options *opt) {
    const std::string takes = "a length from 1/" + std::to_string(song_rate) + " s up to " + longest_wav() +
                              " (the most a WAV file holds), such as 10s, 1m30s or 2.5 (seconds)";
    tool_command tool = {"render_song",
                         "usage: render_song [OPTIONS] IN.xm OUT.wav LENGTH [VOLUME]\n"
                         "Renders an XM module through DUMB exactly as the intro's player does (stereo, " +
                             std::to_string(song_rate) +
                             " Hz,\n"
                             "16-bit) into a WAV file, and prints the length of one pass of the module.\n"
                             "\n"
                             "  LENGTH            how much to render: 10s, 1m30s, 1h, or 2.5 (seconds)\n"
                             "  VOLUME            the player's volume, from 0 to 1 (default 1)\n",
                         "\n"
                         "example: render_song media/demosong.xm song.wav 3m\n",
                         {help_option(), version_option()}};
    std::vector<std::string> operands;
    const reading read = read_command_line(tool, argc, argv, &operands);
    if (read.outcome != reading_go_on)
        return read;
    // The count is checked first because the code below indexes operands 0 to 2 without asking
    // again.
    if (operands.size() < 3 || operands.size() > 4)
        return refusal(tool, "give IN.xm, OUT.wav and LENGTH, and VOLUME if you like: got " +
                                 std::to_string(operands.size()) + " of them");
    for (size_t i = 0; i < 2; i++) {
        if (operands[i].empty())
            return refusal(tool, std::string(i == 0 ? "IN.xm" : "OUT.wav") + " is empty");
    }
    double seconds = 0;
    // The limits apply to whole frames after rounding: 2.5 s is 110250 frames, while 0.00001 s is
    // 0.441, rounds to 0 and is refused. Written as negated comparisons, they refuse a NaN too.
    if (!parse_seconds(operands[2].c_str(), &seconds) || !(std::round(seconds * song_rate) >= 1) ||
        !(std::round(seconds * song_rate) <= most_wav_frames))
        return refusal(tool, "LENGTH takes " + takes + ", not '" + operands[2] + "'");
    // This check stays last because parse_volume writes straight into opt when it succeeds.
    if (operands.size() == 4 && !parse_volume(operands[3].c_str(), &opt->volume))
        return refusal(tool, "VOLUME takes a number from 0 to 1, not '" + operands[3] + "'");
    opt->in = operands[0];
    opt->out = operands[1];
    opt->seconds = seconds;
    return read;
}

reading read_song_figures_options(int argc, char **argv, song_figures_options *opt) {
    tool_command tool = {"song_figures",
                         "usage: song_figures [OPTIONS] FILE.xm\n"
                         "Prints the measured figures of an XM module as DUMB plays it: loudness per part, energy "
                         "and\n"
                         "band shares, masking, stereo, the loop point, the melody, chords and samples.\n"
                         "\n",
                         "\n"
                         "example: song_figures media/demosong.xm\n",
                         {help_option(), version_option()}};
    std::vector<std::string> operands;
    const reading read = read_command_line(tool, argc, argv, &operands);
    if (read.outcome != reading_go_on)
        return read;
    // The size test must stand first: with no operands, operands[0] would not exist.
    if (operands.size() != 1 || operands[0].empty())
        return refusal(tool, "give one module, FILE.xm: got " + std::to_string(operands.size()) + " operands");
    opt->in = operands[0];
    return read;
}
