// The frame renderer run as a program: the same picture at every colour
// depth, the exit transition's passes, and its command line.
#include "pixel_helpers.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace pixels;

namespace {

const int screen_w = 640;
const int screen_h = 480;

bool file_exists(const std::string &path) { return std::ifstream(path).good(); }

// The largest difference of any channel of any pixel.
int largest_gap(BITMAP *a, BITMAP *b) {
    int gap = 0;
    for (int y = 0; y < screen_h; y++)
        for (int x = 0; x < screen_w; x++)
            gap = std::max(gap, channel_gap(pixel(a, x, y), pixel(b, x, y)));
    return gap;
}

std::string frames_at(int depth, const std::string &passes) {
    std::string dir = scratch_dir("depth-" + std::to_string(depth));
    EXPECT_EQ(run_frames("--depth " + std::to_string(depth) + " --out '" + dir + "' " + passes), 0);
    return dir;
}

TEST(IntroFrames, EveryDepthDrawsTheSamePicture) {
    // 24 bits hold everything 32 bits do; 15 and 16 bits keep five or six
    // bits of a channel, and their blenders work at that precision.
    const struct {
        int depth;
        int tolerance;
    } depths[] = {{24, 0}, {16, 16}, {15, 16}};
    const std::string reference = frames_at(32, "100 600");
    for (const auto &d : depths) {
        const std::string dir = frames_at(d.depth, "100 600");
        for (const char *pass : {"100", "600"}) {
            SCOPED_TRACE(testing::Message() << d.depth << " bits, pass " << pass);
            BITMAP *want = load_frame(reference + "/frame-" + pass + ".bmp");
            BITMAP *got = load_frame(dir + "/frame-" + pass + ".bmp");
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            EXPECT_LE(largest_gap(want, got), d.tolerance);
            destroy_bitmap(want);
            destroy_bitmap(got);
        }
    }
}

// One pass of the transition blends every pixel an eighth of the way to
// black: alpha 32 in the library's blender keeps 223/256 of a channel, to
// within the one step its packed arithmetic may round either way.
bool darkened_from(const rgb &after, const rgb &before) {
    auto kept = [](int a, int b) { return std::abs(256 * a - 223 * b) <= 256; };
    return kept(after.r, before.r) && kept(after.g, before.g) && kept(after.b, before.b);
}

// Pixels of after that are not before darkened by one pass, within the
// rectangle from (x1, y1) to (x2, y2) exclusive.
long not_darkened(BITMAP *after, BITMAP *before, int x1, int y1, int x2, int y2) {
    long off = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            off += !darkened_from(pixel(after, x, y), pixel(before, x, y));
    return off;
}

struct outro_run {
    std::string dir;
    int passes;
};

// The transition after pass 100, with that pass's frame as its snapshot.
const outro_run &outro() {
    static outro_run run;
    if (run.dir.empty()) {
        run.dir = scratch_dir("outro");
        EXPECT_EQ(run_frames("--quit-at 100 --out '" + run.dir + "' 100"), 0);
        run.passes = 0;
        while (file_exists(run.dir + "/outro-" + std::to_string(run.passes + 1) + ".bmp"))
            run.passes++;
    }
    return run;
}

BITMAP *outro_frame(int pass) { return load_frame(outro().dir + "/outro-" + std::to_string(pass) + ".bmp"); }

TEST(IntroFramesOutro, LastsSixtyOnePasses) { EXPECT_EQ(outro().passes, 61); }

// Where a pixel of a copy turned by angle units and scaled by zoom about the
// centre comes from in the snapshot.
void snapshot_point(int x, int y, double angle, double zoom, double *sx, double *sy) {
    const double turn = angle * 2 * AL_PI / 256;
    const double cx = screen_w / 2.0, cy = screen_h / 2.0;
    // Undo the clockwise turn, then the scale.
    double dx = (x + 0.5 - cx) / zoom, dy = (y + 0.5 - cy) / zoom;
    *sx = cx + dx * std::cos(turn) + dy * std::sin(turn);
    *sy = cy - dx * std::sin(turn) + dy * std::cos(turn);
}

// How many sampled points inside the copy drawn on a pass show the snapshot
// pixel that a copy turned by angle units and scaled by zoom about the
// centre puts there (nearest pixel, give or take one for rounding).
double share_showing_snapshot(BITMAP *drawn, BITMAP *snapshot, double angle, double zoom) {
    int sampled = 0, shown = 0;
    for (int y = 4; y < screen_h; y += 7) {
        for (int x = 3; x < screen_w; x += 7) {
            double sx, sy;
            snapshot_point(x, y, angle, zoom, &sx, &sy);
            if (sx < 2 || sy < 2 || sx > screen_w - 3 || sy > screen_h - 3)
                continue;
            sampled++;
            rgb here = pixel(drawn, x, y);
            bool found = false;
            for (int oy = -1; oy <= 1 && !found; oy++)
                for (int ox = -1; ox <= 1 && !found; ox++)
                    found = pixel(snapshot, static_cast<int>(sx) + ox, static_cast<int>(sy) + oy) == here;
            shown += found;
        }
    }
    return sampled ? static_cast<double>(shown) / sampled : 0;
}

TEST(IntroFramesOutro, TurnsAndShrinksTheLastFrameAboutTheCentre) {
    ASSERT_EQ(outro().passes, 61);
    BITMAP *snapshot = load_frame(outro().dir + "/frame-100.bmp");
    ASSERT_NE(snapshot, nullptr);
    for (int pass : {1, 10, 20}) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        BITMAP *drawn = outro_frame(pass);
        ASSERT_NE(drawn, nullptr);
        const double zoom = (65536 - 1966 * pass) / 65536.0;
        EXPECT_GE(share_showing_snapshot(drawn, snapshot, pass, zoom), 0.95);
        // Turned a unit too far, or scaled a step off, it no longer fits.
        EXPECT_LT(share_showing_snapshot(drawn, snapshot, pass + 1, zoom), 0.7);
        EXPECT_LT(share_showing_snapshot(drawn, snapshot, pass, zoom + 0.03), 0.7);
        destroy_bitmap(drawn);
    }
    destroy_bitmap(snapshot);

    // Pass 33 draws the last copy, about 6 × 5 pixels at the centre.
    BITMAP *before = outro_frame(32);
    BITMAP *last = outro_frame(33);
    EXPECT_GT(not_darkened(last, before, 310, 230, 330, 250), 0);
    EXPECT_EQ(not_darkened(last, before, 0, 0, screen_w, 220), 0);
    destroy_bitmap(before);
    destroy_bitmap(last);

    // The first copy lies on black: the corners are outside it.
    BITMAP *first = outro_frame(1);
    for (int x : {0, screen_w - 1})
        for (int y : {0, screen_h - 1})
            EXPECT_EQ(pixel(first, x, y), (rgb{0, 0, 0})) << "corner (" << x << ", " << y << ")";
    destroy_bitmap(first);
}

TEST(IntroFramesOutro, AfterPass33OnlyDarkens) {
    ASSERT_EQ(outro().passes, 61);
    BITMAP *before = outro_frame(33);
    for (int pass = 34; pass <= 61; pass++) {
        BITMAP *after = outro_frame(pass);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(not_darkened(after, before, 0, 0, screen_w, screen_h), 0)
            << "pixels of pass " << pass << " not darkened from pass " << pass - 1;
        destroy_bitmap(before);
        before = after;
    }
    // By the end the centre is all but black.
    rgb centre = pixel(before, screen_w / 2, screen_h / 2);
    EXPECT_LE(std::max({centre.r, centre.g, centre.b}), 8);
    destroy_bitmap(before);
}

TEST(IntroFramesOutro, EachCopyLiesOverTheDarkenedTrail) {
    ASSERT_EQ(outro().passes, 61);
    for (int pass : {2, 10, 20, 30}) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        BITMAP *before = outro_frame(pass - 1);
        BITMAP *after = outro_frame(pass);
        const double zoom = (65536 - 1966 * pass) / 65536.0;
        // Every pixel that is not the earlier picture darkened lies on the
        // new copy (give or take a pixel at its edge).
        const double edge = 1.5 / zoom;
        long stray = 0, fresh = 0;
        for (int y = 0; y < screen_h; y++) {
            for (int x = 0; x < screen_w; x++) {
                if (darkened_from(pixel(after, x, y), pixel(before, x, y)))
                    continue;
                fresh++;
                double sx, sy;
                snapshot_point(x, y, pass, zoom, &sx, &sy);
                stray += sx < -edge || sy < -edge || sx > screen_w + edge || sy > screen_h + edge;
            }
        }
        EXPECT_EQ(stray, 0);
        EXPECT_GT(fresh, 0);
        destroy_bitmap(before);
        destroy_bitmap(after);
    }
}

// What a run wrote on each stream and its status.
struct ran {
    int status;
    std::string out;
    std::string err;
};

ran run_frames_here(const std::string &args, const std::string &dir) {
    const int status = run_frames(args + " > '" + dir + "/stdout.txt'", dir + "/stderr.txt");
    return {status, read_file(dir + "/stdout.txt"), read_file(dir + "/stderr.txt")};
}

// The reading of the command line, every form and refusal of it, is
// checked in-process (test_command_line.cpp); run as a program, a refusal
// from the table and one of the passes asked for show it is wired to the
// standard streams and the exit status.
TEST(IntroFramesCommandLine, MistakesGetOneLineOnStderrAndStatus2) {
    const std::string dir = scratch_dir("usage");
    const std::string frames = "'" + dir + "/frames'";
    const struct {
        std::string args;
        const char *says;
    } cases[] = {
        {"--out " + frames + " --bogus 1",
         "unknown option --bogus (the options are -o/--out, --quit-at, --depth, --space, -h/--help, --version);"},
        {"--out " + frames + " --quit-at 5 6", "pass 6 comes after --quit-at 5, when the intro has ended;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const ran r = run_frames_here(c.args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("intro-frames: ") + c.says + " see intro-frames --help\n");
    }
    EXPECT_FALSE(file_exists(dir + "/frames")) << "nothing written";
}

TEST(IntroFramesCommandLine, HelpAndVersionGoToStdout) {
    const std::string dir = scratch_dir("help");
    ran r = run_frames_here("--help", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: intro-frames [OPTIONS] -o DIR N...\n", 0), 0u) << r.out;
    for (const char *option : {"\n  -o, --out DIR ", "\n  --quit-at Q ", "\n  --depth D ", "\n  --space A-B ",
                               "\n  -h, --help ", "\n  --version "})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = run_frames_here("--version", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("intro-frames ") + PROJECT_VERSION + "\n");
}

TEST(IntroFramesCommandLine, MakesTheFolderAtEveryLevelOrSaysWhyNot) {
    const std::string dir = scratch_dir("folders");
    ran r = run_frames_here("--out='" + dir + "/a/b/c' 2 --space 1-3", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir + "/a/b/c/frame-2.bmp"));
    EXPECT_EQ(r.err, "intro-frames: warning: --space 1-3 reaches past pass 2, the last one drawn\n");
    EXPECT_EQ(r.out, "intro-frames: wrote 1 frame (frame-2.bmp) to " + dir + "/a/b/c\n");

    std::ofstream(dir + "/plain") << "x";
    r = run_frames_here("-o '" + dir + "/plain/d' 1", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "intro-frames: cannot make " + dir + "/plain: a file of that name is in the way\n");
    ASSERT_EQ(std::system(("chmod 555 '" + dir + "/a'").c_str()), 0);
    r = run_frames_here("-o '" + dir + "/a/e' 1", dir);
    std::system(("chmod 755 '" + dir + "/a'").c_str());
    if (geteuid() != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "intro-frames: cannot make " + dir + "/a/e: Permission denied\n");
    }
}

TEST(IntroFramesCommandLine, SaysWhatItWrote) {
    const std::string dir = scratch_dir("summary");
    const struct {
        const char *args;
        const char *wrote;
    } cases[] = {
        {"3 1 2", "3 frames (frame-1.bmp ... frame-3.bmp)"},
        {"4 2", "2 frames (frame-2.bmp, frame-4.bmp)"},
        {"--quit-at 2", "0 frames and the exit transition's 61 (outro-1.bmp ... outro-61.bmp)"},
        {"--quit-at 2 1", "1 frame (frame-1.bmp) and the exit transition's 61 (outro-1.bmp ... outro-61.bmp)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const ran r = run_frames_here(std::string("-o '") + dir + "/f' " + c.args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("intro-frames: wrote ") + c.wrote + " to " + dir + "/f\n");
    }
    // On a terminal, a progress line too.
    const std::string shown =
        output_of("script -qec \"'" + std::string(INTRO_FRAMES_EXE) + "' -o '" + dir + "/t' 90\" /dev/null");
    for (const char *line : {"\rintro-frames: pass 30 of 90\033[K", "\rintro-frames: pass 90 of 90\033[K",
                             "\r\033[Kintro-frames: wrote 1 frame (frame-90.bmp) to "})
        EXPECT_NE(shown.find(line), std::string::npos) << shown;
}

TEST(IntroFramesCommandLine, WritesOnlyTheFramesAskedFor) {
    const std::string dir = scratch_dir("asked");
    ASSERT_EQ(run_frames("--depth 16 --space 2-3 --out '" + dir + "' 3 1"), 0);
    EXPECT_TRUE(file_exists(dir + "/frame-1.bmp"));
    EXPECT_FALSE(file_exists(dir + "/frame-2.bmp"));
    EXPECT_TRUE(file_exists(dir + "/frame-3.bmp"));
    EXPECT_FALSE(file_exists(dir + "/outro-1.bmp"));
    // A whole 640 × 480 frame in 24-bit BMP: header and 1920-byte rows.
    EXPECT_EQ(read_file(dir + "/frame-3.bmp").size(), 54u + 1920u * 480u);
}

TEST(IntroFramesCommandLine, FullDiskLeavesNoPartialFrame) {
    // A frame takes 921 654 bytes: 1500 kB hold the first and part of the
    // second, 512 kB part of the first.
    const struct {
        const char *size;
        const char *failing;
        const char *left; // the folder afterwards, hidden files too
    } cases[] = {{"1500k", "frame-2.bmp", "frame-1.bmp\n"}, {"512k", "frame-1.bmp", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string dir = scratch_dir(std::string("full-") + c.size);
        const std::string small = dir + "/small";
        ASSERT_EQ(std::system(("mkdir '" + small + "'").c_str()), 0);
        // In a mount namespace of its own, so the file system goes with it.
        const std::string script = "mount -t tmpfs -o size=" + std::string(c.size) + " tmpfs '" + small +
                                   "' || exit 99; '" + INTRO_FRAMES_EXE + "' -o '" + small + "' 1 2 > '" + dir +
                                   "/stdout.txt' 2> '" + dir + "/stderr.txt'; status=$?; ls -A '" + small + "' > '" +
                                   dir + "/left.txt'; wc -c < '" + small + "/frame-1.bmp' > '" + dir +
                                   "/size.txt' 2> /dev/null; exit $status";
        std::ofstream(dir + "/full.sh") << script;
        const int status = std::system(("unshare -m sh '" + dir + "/full.sh' > /dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 99 || !file_exists(dir + "/left.txt"))
            GTEST_SKIP() << "no private mount namespace with a tmpfs here";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_file(dir + "/stderr.txt"),
                  "intro-frames: cannot write " + small + "/" + c.failing + ": no space left on the device\n");
        EXPECT_EQ(read_file(dir + "/left.txt"), c.left) << "a partial frame, under its own name or another";
        if (*c.left) {
            EXPECT_EQ(read_file(dir + "/size.txt"), "921654\n") << "the frame written before is whole";
        }
    }
}

TEST(IntroFramesCommandLine, FailsWithoutItsPack) {
    const std::string dir = scratch_dir("nopack");
    const std::string copy = dir + "/intro-frames";
    // The program without the block appended to it.
    const std::string make = std::string("head -c $(( $(stat -c %s '") + INTRO_FRAMES_EXE + "') - 100000 )) '" +
                             INTRO_FRAMES_EXE + "' > '" + copy + "' && chmod +x '" + copy + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string err = dir + "/stderr.txt";
    int status = std::system(("'" + copy + "' --out '" + dir + "' 1 2> '" + err + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_file(err).find("asset pack"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/frame-1.bmp"));
}

// The library reads ~/.allegrorc; a byte run its UTF-8 reader never finishes
// must not hang the renderer.
TEST(IntroFramesCommandLine, RunsWhateverBytesTheLibrarysSettingsHold) {
    const std::string dir = scratch_dir("settings");
    std::ofstream(dir + "/.allegrorc", std::ios::binary) << "# \xfd\x80\x80\x80\x80\x80\n";
    const std::string command = "HOME='" + dir + "' timeout 60 '" + INTRO_FRAMES_EXE + "' --out '" + dir + "' 1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "124 is a hang";
    EXPECT_TRUE(file_exists(dir + "/frame-1.bmp"));
}

} // namespace
