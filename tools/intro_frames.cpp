// intro-frames: renders passes of the intro without a display, exactly as the
// intro's main loop and exit transition draw them, and saves chosen frames.
#include "headless_intro.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] = "usage: intro-frames [--depth 15|16|24|32] [--space A-B]... [--quit-at Q] --out DIR N...\n"
                          "  Runs passes 1, 2, ... of the intro and after pass N writes DIR/frame-N.bmp.\n"
                          "  --depth D     colour depth to draw at (default 32)\n"
                          "  --space A-B   Space held during passes A to B inclusive (may repeat)\n"
                          "  --quit-at Q   after pass Q run the exit transition, writing DIR/outro-K.bmp\n"
                          "                for each of its passes\n";

struct options {
    drawing_options drawing;
    long quit_at = 0;
    std::string out;
    std::vector<long> frames;
};

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr, "intro-frames: %s\n%s", why, usage_text);
    std::exit(2);
}

options parse_options(int argc, char **argv) {
    options opt;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (parse_drawing_option(argc, argv, &i, &opt.drawing, usage))
            continue;
        if (arg == "--quit-at") {
            if (!has_value || !parse_pass(argv[++i], &opt.quit_at))
                usage("--quit-at needs a pass number");
        } else if (arg == "--out") {
            if (!has_value)
                usage("--out needs a directory");
            opt.out = argv[++i];
        } else {
            long pass;
            if (!parse_pass(arg.c_str(), &pass))
                usage(("not a pass number or option: " + arg).c_str());
            opt.frames.push_back(pass);
        }
    }
    if (opt.out.empty())
        usage("--out DIR is required");
    if (opt.frames.empty() && !opt.quit_at)
        usage("nothing to render: give pass numbers or --quit-at");
    for (long pass : opt.frames) {
        if (opt.quit_at && pass > opt.quit_at)
            usage("a pass to write comes after --quit-at");
    }
    return opt;
}

bool wanted(const options &opt, long pass) {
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

} // namespace

int main(int argc, char **argv) {
    options opt = parse_options(argc, argv);
    if (mkdir(opt.out.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "intro-frames: cannot make %s\n", opt.out.c_str());
        return 1;
    }
    if (!start_headless_intro("intro-frames", opt.drawing))
        return 1;
    long last = opt.quit_at;
    for (long n : opt.frames)
        last = std::max(last, n);
    const bool done = run_headless_passes(opt.drawing, last, opt.quit_at != 0, [&](const shown_pass &shown) {
        if (shown.outro_pass)
            return write_frame(opt.out + "/outro-" + std::to_string(shown.outro_pass) + ".bmp");
        return !wanted(opt, shown.pass) || write_frame(opt.out + "/frame-" + std::to_string(shown.pass) + ".bmp");
    });
    stop_headless_intro();
    return done ? 0 : 1;
}
