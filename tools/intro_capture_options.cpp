// intro-capture's command line: its table of options and what it asks of
// the output file and of the options together.
#include "intro.h"
#include "tool_options.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Only the characters of s are lowered, so tail itself must be given in lower case: "INTRO.MP4"
// matches ".mp4", but no name could match ".MP4".
static bool ends_with_lower(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    // A string no longer than the tail fails, so a bare ".mp4" is not taken as a name with an
    // extension. This also keeps the unsigned subtraction in the loop from wrapping.
    if (s.size() <= n)
        return false;
    for (size_t i = 0; i < n; i++) {
        // The cast matters because tolower is undefined for negative values other than EOF, which
        // a plain char can hold in a non-ASCII name.
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    }
    return true;
}

// Why an output that is neither a master nor an upload copy is refused,
// saying how to get its format from the master.
static std::string wrong_format(const std::string &out) {
    const size_t slash = out.rfind('/');
    const size_t dot = out.rfind('.');
    std::string why = out + ": the output must end in .mkv (lossless master) or .mp4 (upload copy)";
    // The dot that starts a hidden file's name starts no extension.
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    // For "clips/intro.webm" the name starts at 6 and the dot is at 11, giving the stem
    // "clips/intro" and the format "WEBM". A dot in a folder's name, as in "v1.2/intro", lies
    // before the name and is passed over, and a dot at the very end leaves no format to mention.
    if (dot != std::string::npos && dot > name_at && dot + 1 < out.size()) {
        const std::string stem = out.substr(0, dot);
        std::string format = out.substr(dot + 1);
        for (char &c : format)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        why += "; for " + format + ", capture " + stem + ".mkv and convert it: ffmpeg -i " + stem + ".mkv " + out;
    }
    return why;
}

reading read_capture_options(int argc, char **argv, capture_options *opt) {
    // The figures in the help text are built from the constants, so it follows them when they
    // change.
    const std::string rate = std::to_string(pass_rate);
    const std::string size = std::to_string(window_w) + "x" + std::to_string(window_h);
    const std::string upload_size =
        std::to_string(window_w * upload_scale) + "x" + std::to_string(window_h * upload_scale);
    // The output given with -o and as an operand alike, in order.
    std::vector<std::string> outputs;
    // The table holds pointers into opt and to outputs, so opt can already be partly filled when a
    // later check refuses the command line.
    tool_command tool = {
        "intro-capture",
        "usage: intro-capture [OPTIONS] (--duration TIME | --passes N | --quit-at Q) OUT.mkv|OUT.mp4\n"
        "Renders the intro with its music into a video file at " +
            rate +
            " frames a second, without a\n"
            "display and faster than real time. Needs ffmpeg.\n"
            "\n"
            "  OUT.mkv           lossless master: " +
            size +
            " Ut Video and FLAC in Matroska\n"
            "  OUT.mp4           upload copy: " +
            upload_size + " (" + std::to_string(upload_scale) + "x, sharp pixels) H.264 and AAC\n",
        "Options take their value as the next word or after '=' (--duration=10s).\n"
        "\n"
        "Ctrl+C (or SIGTERM) ends the capture where it is and finishes a playable file; a second\n"
        "one abandons it. For other formats convert the master, e.g. ffmpeg -i OUT.mkv OUT.webm\n"
        "\n"
        "example: intro-capture --duration 20s intro.mp4\n",
        {
            out_option("OUT", "the output file, instead of the last word", "the output file, OUT.mkv or OUT.mp4",
                       read_texts, &outputs),
            {nullptr, "--duration", "TIME", "this much video: 10s, 1m30s, 1h, or 2.5 (seconds)", read_duration,
             &opt->passes},
            {nullptr, "--passes", "N", "passes 1 to N (" + rate + " a second)", read_pass, &opt->passes},
            {nullptr, "--quit-at", "Q",
             "passes 1 to Q, then the " + std::to_string(outro_length) + " passes of the exit transition", read_pass,
             &opt->quit_at},
            depth_option(&opt->drawing),
            space_option(&opt->drawing),
            {"-y", nullptr, nullptr, "overwrite OUT if it exists", read_flag, &opt->overwrite},
            {nullptr, "--start-anyway", nullptr,
             "start even if OUT is estimated not to fit in its file system's free space\n"
             "(it still stops before the file system is full)",
             read_flag, &opt->start_anyway},
            help_option(),
            version_option(),
        }};
    const reading read = read_command_line(tool, argc, argv, &outputs);
    if (read.outcome != reading_go_on)
        return read;
    // An empty operand names no file.
    outputs.erase(std::remove(outputs.begin(), outputs.end(), std::string()), outputs.end());
    // Empty names are gone by now, so "" beside intro.mp4 counts as one output. The same name
    // given twice still counts as two.
    if (outputs.size() > 1)
        return refusal(tool, "one output file only: got " + outputs[0] + " and " + outputs[1]);
    // --duration and --passes share opt->passes as their target, so with both given one value
    // would replace the other. The sum must be exactly one: zero asks for a length, more asks for
    // only one.
    const int lengths =
        times_given(tool, "--duration") + times_given(tool, "--passes") + times_given(tool, "--quit-at");
    if (lengths != 1)
        return refusal(tool, std::string(lengths ? "give only one of" : "give the length:") +
                                 " --duration TIME, --passes N or --quit-at Q");
    // This has to come before outputs[0] is read below.
    if (outputs.empty())
        return refusal(tool, "give the output file, OUT.mkv or OUT.mp4");
    opt->out = outputs[0];
    opt->mp4 = ends_with_lower(opt->out, ".mp4");
    // Past this check a false opt->mp4 can only mean an .mkv master.
    if (!opt->mp4 && !ends_with_lower(opt->out, ".mkv"))
        return refusal(tool, wrong_format(opt->out));
    return read;
}
