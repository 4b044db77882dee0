// intro-frames: renders passes of the intro without a display, exactly as the
// intro's main loop and exit transition draw them, and saves chosen frames.
#include "headless_intro.h"
#include "tool_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes the folder and the ones above it; says why not when it cannot.
bool make_folder(const std::string &path) {
    // For "a/b/c" the parts are "a", "a/b" and the whole path, parents first because mkdir makes
    // one level at a time. The search starts at 1 so that the leading slash of an absolute path
    // does not yield an empty part.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        struct stat st;
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "intro-frames: cannot make %s: %s\n", part.c_str(), std::strerror(errno));
            return false;
        }
        // mkdir reports EEXIST for a plain file as well, so stat has to tell whether a folder is
        // there. It follows links, so a link to a folder will do.
        const bool exists = stat(part.c_str(), &st) == 0;
        if (!exists || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "intro-frames: cannot make %s: %s\n", part.c_str(),
                         exists ? "a file of that name is in the way" : std::strerror(errno));
            return false;
        }
        // With no slash left, substr took the whole path, so the last folder is made.
        if (at == std::string::npos)
            return true;
    }
}

// The list keeps the order and the duplicates of the command line. Asked once a pass, a pass named
// twice still gives one file.
bool wanted(const frames_options &opt, long pass) {
    for (long n : opt.frames) {
        if (n == pass)
            return true;
    }
    return false;
}

// The whole buffer as a 24-bit BMP, whatever depth it was drawn at.
bool write_frame(const std::string &path) {
    if (save_bmp(path.c_str(), frame_at_24_bits(), nullptr) == 0)
        return true;
    std::fprintf(stderr, "intro-frames: cannot write %s\n", path.c_str());
    return false;
}

void show_progress(long pass, long last) {
    // The return and the erase-to-end code let a shorter line replace a longer one without
    // leftovers.
    std::fprintf(stderr, "\rintro-frames: pass %ld of %ld\033[K", pass, last);
    std::fflush(stderr);
}

// One line naming what was written.
void summarise(const frames_options &opt, long written, int outro_written) {
    std::string what = std::to_string(written) + (written == 1 ? " frame" : " frames");
    if (written > 0) {
        // opt.frames may be unsorted, so a sorted copy gives the first and last names. Two frames
        // read "frame-1.bmp, frame-300.bmp"; three or more put dots between.
        std::vector<long> passes = opt.frames;
        std::sort(passes.begin(), passes.end());
        what += " (frame-" + std::to_string(passes.front()) + ".bmp";
        if (written > 1)
            what += (written > 2 ? " ... frame-" : ", frame-") + std::to_string(passes.back()) + ".bmp";
        what += ")";
    }
    if (opt.quit_at)
        what += " and the exit transition's " + std::to_string(outro_written) + " (outro-1.bmp ... outro-" +
                std::to_string(outro_written) + ".bmp)";
    std::printf("intro-frames: wrote %s to %s\n", what.c_str(), opt.out.c_str());
}

} // namespace

int main(int argc, char **argv) {
    frames_options opt;
    const reading read = read_frames_options(argc, argv, &opt);
    if (read.outcome != reading_go_on)
        return say_reading(read);
    // quit_at is 0 when not given, so frames 1 and 300 end at 300, and with --quit-at 600 the run
    // goes on to 600.
    long last = opt.quit_at;
    for (long n : opt.frames)
        last = std::max(last, n);
    warn_space_outside("intro-frames", opt.drawing, opt.quit_at ? opt.quit_at : last);
    // Made before the intro starts, so a bad path fails early and leaves nothing to stop.
    if (!make_folder(opt.out))
        return 1;
    if (!start_headless_intro("intro-frames", opt.drawing))
        return 1;
    // Keeps the progress line and its control codes out of a redirected log.
    const bool on_terminal = isatty(STDERR_FILENO);
    long written = 0;
    int outro_written = 0;
    const bool done = run_headless_passes(opt.drawing, last, opt.quit_at != 0, [&](const shown_pass &shown) {
        if (on_terminal && !shown.outro_pass && (shown.pass % 30 == 0 || shown.pass == last))
            show_progress(shown.pass, last);
        // Passes of the transition are saved unasked and are not looked up in opt.frames.
        if (shown.outro_pass) {
            if (!write_frame(opt.out + "/outro-" + std::to_string(shown.outro_pass) + ".bmp"))
                return false;
            outro_written++;
            return true;
        }
        if (!wanted(opt, shown.pass))
            return true;
        if (!write_frame(opt.out + "/frame-" + std::to_string(shown.pass) + ".bmp"))
            return false;
        written++;
        return true;
    });
    // Wipes the progress line so the summary does not run into it.
    if (on_terminal)
        std::fprintf(stderr, "\r\033[K");
    stop_headless_intro();
    if (done)
        summarise(opt, written, outro_written);
    return done ? 0 : 1;
}
