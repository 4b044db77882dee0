// render_song, song_figures and the scripts run as programs: a mistake on
// the command line is refused in one line with status 2 and leaves no file;
// --help and --version answer on stdout; lengths take the units
// intro-capture takes.
#include "pixel_helpers.h"

#include <algorithm>
#include <string>

using pixels::output_of;
using pixels::read_file;
using pixels::scratch_dir;

namespace {

// Single quotes keep spaces and shell signs in a path literal; the text itself must hold no single
// quote, since that would end the quoting early.
std::string quoted(const std::string &s) { return "'" + s + "'"; }

struct ran {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line in dir, its output in dir/stdout.txt and dir/stderr.txt.
ran run_in(const std::string &dir, const std::string &command) {
    // The cd comes first so that relative names, the two redirections included, land in dir. The
    // redirections bind to one simple command and empty both files at each start, so a second run
    // in the same dir reads back only its own output.
    const int status = std::system(("cd " + quoted(dir) + " && " + command + " > stdout.txt 2> stderr.txt").c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked before a test
    // can compare it with 2. A shell that did not exit normally gives -1, which no test expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/stdout.txt"),
            read_file(dir + "/stderr.txt")};
}

const std::string song = std::string(MEDIA_DIR) + "/demosong.xm";

TEST(SongToolsCommandLine, MistakesGetOneLineOnStderrStatus2AndNoFile) {
    const std::string render = quoted(RENDER_SONG_EXE) + " ", figures = quoted(SONG_FIGURES_EXE) + " ";
    // out.wav is relative, so a file written by mistake would land in the scratch directory and
    // show up in its listing.
    const std::string in = quoted(song) + " out.wav ";
    // The 7h case is just past the limit: 25200 s at 44100 frames of 4 bytes is 4445280000 bytes,
    // more than a WAV file's 32-bit size field can count, while 6h45m needs 4286520000 and fits.
    const struct {
        std::string command;
        const char *says; // part of the line
    } cases[] = {
        {render, "give IN.xm, OUT.wav and LENGTH"},
        {render + in, "give IN.xm, OUT.wav and LENGTH"},
        {render + in + "abc", "LENGTH takes a length"},
        {render + in + "3x", "not '3x'"},
        {render + in + "0", "not '0'"},
        {render + in + "1h2h", "not '1h2h'"},
        {render + in + "7h", "up to 6h45m (the most a WAV file holds)"},
        {render + in + "-5", "unknown option -5"},
        {render + in + "10s loud", "VOLUME takes a number from 0 to 1, not 'loud'"},
        {render + in + "10s 1.5", "not '1.5'"},
        {render + in + "10s nan", "not 'nan'"},
        {render + in + "10s 1 more", "got 5 of them"},
        {render + "--bogus " + in + "10s", "unknown option --bogus (the options are -h/--help, --version)"},
        {figures, "give one module, FILE.xm: got 0"},
        {figures + quoted(song) + " " + quoted(song), "got 2"},
        {figures + "--bogus " + quoted(song), "unknown option --bogus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string dir = scratch_dir("song-tool-mistake");
        const ran r = run_in(dir, c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The tool is told from the command text, so a song_figures command must not contain
        // render_song anywhere, not even in a folder name.
        const std::string program = c.command.find("render_song") != std::string::npos ? "render_song" : "song_figures";
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind(program + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; see " + program + " --help\n"), std::string::npos) << r.err;
        // -A lists dot files too, so hidden leftovers also fail. The two names expected are
        // run_in's own redirections.
        EXPECT_EQ(output_of("ls -A " + quoted(dir)), "stderr.txt\nstdout.txt\n") << "nothing else written";
    }
}

TEST(SongToolsCommandLine, HelpAndVersionGoToStdout) {
    const struct {
        const char *exe;
        const char *program;
        const char *usage;
    } tools[] = {
        {RENDER_SONG_EXE, "render_song", "usage: render_song [OPTIONS] IN.xm OUT.wav LENGTH [VOLUME]\n"},
        {SONG_FIGURES_EXE, "song_figures", "usage: song_figures [OPTIONS] FILE.xm\n"},
    };
    for (const auto &t : tools) {
        SCOPED_TRACE(t.program);
        const std::string dir = scratch_dir("song-tool-help");
        for (const char *help : {"--help", "-h"}) {
            const ran r = run_in(dir, quoted(t.exe) + " " + help);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind(t.usage, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\n  --version "), std::string::npos) << r.out;
        }
        const ran r = run_in(dir, quoted(t.exe) + " --version");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(t.program) + " " + PROJECT_VERSION + "\n");
    }
}

TEST(SongToolsCommandLine, RenderSongTakesLengthsWithUnits) {
    // The length in sample frames at 44100 Hz, four bytes each after the
    // 44-byte header.
    const struct {
        const char *length;
        // 1m1.5s is 61.5 s, hence 61 * 44100 + 22050 = 2712150 frames; a bare 2.5 counts as
        // seconds, 110250 frames.
        long frames;
    } cases[] = {{"1m1.5s", 61 * 44100 + 22050}, {"2.5", 110250}, {".5s", 22050}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string dir = scratch_dir("song-lengths");
        const ran r = run_in(dir, quoted(RENDER_SONG_EXE) + " " + quoted(song) + " out.wav " + c.length + " 0.5");
        EXPECT_EQ(r.status, 0) << r.err;
        // The volume of 0.5 plays no part in the size: .5s must give 44 + 4 * 22050 = 88244 bytes.
        EXPECT_EQ(read_file(dir + "/out.wav").size(), 44u + 4u * static_cast<size_t>(c.frames));
    }
}

// Every script of the project's own folders, as the shellcheck test finds
// them, answers --help with what it does and how to call it, and does
// nothing else.
TEST(ScriptsCommandLine, EveryScriptAnswersHelp) {
    const std::string root = std::string(MEDIA_DIR) + "/..";
    const std::string found =
        output_of("cd " + quoted(root) +
                  " && ls *.sh assets/*.sh tools/*.sh release/*.sh web/*.sh win/*.sh tests/*/*.sh 2> /dev/null");
    // Guards against an empty or misplaced listing, with which the loop below would check nothing
    // and still pass.
    ASSERT_NE(found.find("release/make_release.sh\n"), std::string::npos) << found;
    size_t at = 0;
    while (at < found.size()) {
        // Relies on a newline after every name, the last included: without it end would be npos,
        // at would wrap to 0 and the loop would start over.
        const size_t end = found.find('\n', at);
        const std::string script = found.substr(at, end - at);
        at = end + 1;
        SCOPED_TRACE(script);
        const std::string dir = scratch_dir("script-help");
        // Started through sh, a script needs no execute permission here.
        const ran r = run_in(dir, "sh " + quoted(root + "/" + script) + " --help");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // For a script in the root folder rfind gives npos, and npos + 1 wraps to 0, which keeps
        // the whole name.
        const std::string name = script.substr(script.rfind('/') + 1);
        // Leaving off the first letter accepts both "Usage: " and "usage: ".
        EXPECT_TRUE(r.out.find("sage: ") != std::string::npos && r.out.find(name) != std::string::npos) << r.out;
        EXPECT_EQ(output_of("ls -A " + quoted(dir)), "stderr.txt\nstdout.txt\n") << "nothing else written";
    }
}

} // namespace
