// intro-frames: renders passes of the intro without a display, exactly as the
// intro's main loop and exit transition draw them, and saves chosen frames.
#include "headless.h"
#include "intro.h"
#include "pack.h"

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

struct space_range {
    long first;
    long last;
};

struct options {
    int depth = 32;
    std::vector<space_range> space;
    long quit_at = 0;
    std::string out;
    std::vector<long> frames;
};

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr, "intro-frames: %s\n%s", why, usage_text);
    std::exit(2);
}

// A pass number: a whole number from 1 up.
bool parse_pass(const char *text, long *pass) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 1 || value > 100000000)
        return false;
    *pass = value;
    return true;
}

bool parse_range(const char *text, space_range *range) {
    const char *dash = std::strchr(text, '-');
    if (!dash)
        return false;
    std::string first(text, dash);
    return parse_pass(first.c_str(), &range->first) && parse_pass(dash + 1, &range->last) &&
           range->first <= range->last;
}

options parse_options(int argc, char **argv) {
    options opt;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--depth") {
            if (!has_value)
                usage("--depth needs a value");
            std::string d = argv[++i];
            if (d != "15" && d != "16" && d != "24" && d != "32")
                usage("the depth must be 15, 16, 24 or 32");
            opt.depth = std::atoi(d.c_str());
        } else if (arg == "--space") {
            space_range range;
            if (!has_value || !parse_range(argv[++i], &range))
                usage("--space needs a range of passes A-B with 1 <= A <= B");
            opt.space.push_back(range);
        } else if (arg == "--quit-at") {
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

bool space_held(const options &opt, long pass) {
    for (const space_range &range : opt.space) {
        if (pass >= range.first && pass <= range.last)
            return true;
    }
    return false;
}

bool wanted(const options &opt, long pass) {
    for (long n : opt.frames) {
        if (n == pass)
            return true;
    }
    return false;
}

// The whole buffer as a 24-bit BMP, whatever depth it was drawn at.
void write_frame(BITMAP *copy, const std::string &path) {
    blit(buffer, copy, 0, 0, 0, 0, buffer->w, buffer->h);
    if (save_bmp(path.c_str(), copy, nullptr) != 0) {
        std::fprintf(stderr, "intro-frames: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    options opt = parse_options(argc, argv);
    if (mkdir(opt.out.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "intro-frames: cannot make %s\n", opt.out.c_str());
        return 1;
    }

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "intro-frames: cannot start the library\n");
        return 1;
    }
    set_color_depth(opt.depth);
    data = load_appended_pack("/proc/self/exe");
    if (!data) {
        const char *why = check_pack("/proc/self/exe");
        std::fprintf(stderr, "intro-frames: cannot load the asset pack: %s\n", why ? why : "the library refused it");
        return 1;
    }
    set_headless_screen(640, 480);
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    BITMAP *copy = create_bitmap_ex(24, SCREEN_W, SCREEN_H);
    BITMAP *snapshot = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer || !copy || !snapshot) {
        std::fprintf(stderr, "intro-frames: out of memory\n");
        return 1;
    }
    clear_to_color(buffer, makecol(0, 0, 0));
    for (int i = 0; i < 6; i++) {
        spring_pos[i] = 0;
        spring_vel[i] = 0;
    }

    long last = opt.quit_at;
    for (long n : opt.frames)
        last = std::max(last, n);
    for (long pass = 1; pass <= last; pass++) {
        key[KEY_SPACE] = space_held(opt, pass) ? 1 : 0;
        draw_intro_pass();
        if (wanted(opt, pass))
            write_frame(copy, opt.out + "/frame-" + std::to_string(pass) + ".bmp");
    }

    if (opt.quit_at) {
        outro_begin(snapshot);
        // The transition decides when it ends; the bound only guards
        // against one that never would.
        for (int k = 1; k <= 10000; k++) {
            bool more = outro_pass(snapshot);
            release_bitmap(buffer);
            write_frame(copy, opt.out + "/outro-" + std::to_string(k) + ".bmp");
            if (!more)
                break;
        }
    }

    destroy_bitmap(snapshot);
    destroy_bitmap(copy);
    destroy_bitmap(buffer);
    unload_datafile(data);
    return 0;
}
