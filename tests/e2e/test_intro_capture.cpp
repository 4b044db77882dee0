// intro-capture run as a program with the real ffmpeg: the master's frames
// decoded back equal intro-frames' BMPs pixel for pixel, its sound equals
// render_song's samples (at the exit transition's volumes for its passes),
// the upload copy has the shape video sites want, and every way it can fail
// ends in one line, status 1 and no file under the name asked for.
#include "bmp_file.h"
#include "pixel_helpers.h"

#include <dumb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using pixels::output_of;
using pixels::read_file;
using pixels::scratch_dir;

namespace {

const size_t frame_bytes = 640 * 480 * 3;
const size_t pass_bytes = 735 * 4;

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Exit status of a shell command line; -1 when a signal ended it.
int run(const std::string &command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_capture(const std::string &args, const std::string &err_file, const std::string &env = "") {
    return run(env + " " + quoted(INTRO_CAPTURE_EXE) + " " + args + " > /dev/null 2> " + quoted(err_file));
}

// A stream of the file decoded by ffmpeg: the video as 24-bit BGR frames
// top row first, or the sound as 16-bit little-endian stereo at its own rate.
std::string decoded(const std::string &file, const std::string &stream) {
    const std::string format = stream == "v" ? "-f rawvideo -pix_fmt bgr24" : "-f s16le -acodec pcm_s16le -ac 2";
    return output_of("ffmpeg -v error -nostdin -i " + quoted(file) + " -map 0:" + stream + " " + format + " -");
}

// The pixels of a BMP in the decoded frame's byte order.
std::string bmp_as_bgr(const std::string &path) {
    const bmp_image img = read_bmp(path);
    std::string bytes;
    if (img.px.size() != 640u * 480u)
        return bytes;
    bytes.reserve(frame_bytes);
    for (const bmp_pixel &p : img.px) {
        bytes.push_back(static_cast<char>(p.b));
        bytes.push_back(static_cast<char>(p.g));
        bytes.push_back(static_cast<char>(p.r));
    }
    return bytes;
}

std::string all_passes(long n) {
    std::string list;
    for (long k = 1; k <= n; k++)
        list += " " + std::to_string(k);
    return list;
}

// The module as render_song renders it for some seconds, without the WAV
// header.
std::string rendered_song(const std::string &dir, int seconds) {
    const std::string wav = dir + "/song.wav";
    EXPECT_EQ(run(quoted(RENDER_SONG_EXE) + " " + quoted(std::string(MEDIA_DIR) + "/demosong.xm") + " " + quoted(wav) +
                  " " + std::to_string(seconds) + " > /dev/null"),
              0);
    const std::string all = read_file(wav);
    return all.size() > 44 ? all.substr(44) : "";
}

struct master_case {
    int depth;
    std::string args; // passes drawn, as both programs take them
    long passes;      // of the main loop
    bool quit;        // then the exit transition
};

// Captures the master and the same passes as BMPs; compares every frame.
void expect_frames_equal_bmps(const master_case &c, const std::string &dir, const std::string &video) {
    const std::string frames = c.quit ? " --quit-at " + std::to_string(c.passes) : all_passes(c.passes);
    ASSERT_EQ(run(quoted(INTRO_FRAMES_EXE) + " --depth " + std::to_string(c.depth) + " " + c.args + " --out " +
                  quoted(dir) + frames + " > /dev/null"),
              0);
    if (c.quit) {
        ASSERT_EQ(run(quoted(INTRO_FRAMES_EXE) + " --depth " + std::to_string(c.depth) + " " + c.args + " --out " +
                      quoted(dir) + all_passes(c.passes) + " > /dev/null"),
                  0);
    }
    const long outro = c.quit ? 61 : 0;
    ASSERT_EQ(video.size(), (c.passes + outro) * frame_bytes) << "frames in the master";
    for (long k = 1; k <= c.passes + outro; k++) {
        const std::string name = k <= c.passes ? "frame-" + std::to_string(k) : "outro-" + std::to_string(k - c.passes);
        const std::string want = bmp_as_bgr(dir + "/" + name + ".bmp");
        ASSERT_EQ(want.size(), frame_bytes) << name;
        EXPECT_TRUE(video.compare((k - 1) * frame_bytes, frame_bytes, want) == 0) << name << " differs";
    }
}

TEST(IntroCaptureMaster, FramesEqualIntroFramesBmpsAtEachDepth) {
    const master_case cases[] = {
        {32, "--space 10-20", 30, false},
        {24, "", 12, false},
        {16, "--space 5-8", 40, true},
        {15, "", 6, false},
    };
    for (const master_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits " << c.args << (c.quit ? " quitting after " : " passes ")
                                        << c.passes);
        const std::string dir = scratch_dir("master-" + std::to_string(c.depth));
        const std::string mkv = dir + "/capture.mkv";
        const std::string when = (c.quit ? " --quit-at " : " --passes ") + std::to_string(c.passes);
        ASSERT_EQ(run_capture("--depth " + std::to_string(c.depth) + " " + c.args + when + " " + quoted(mkv),
                              dir + "/stderr.txt"),
                  0)
            << read_file(dir + "/stderr.txt");
        expect_frames_equal_bmps(c, dir, decoded(mkv, "v"));
    }
}

// The exit transition's volume on its k-th pass: the zoom it shrinks the
// picture by, 1966/65536 less each pass, held from pass 33, the last drawn.
double outro_volume_at(int k) { return (65536 - 1966 * std::min(k, 33)) / 65536.0; }

// The module rendered by DUMB's own calls pass by pass, 735 sample frames
// at each volume in turn, as the bytes of 16-bit little-endian stereo.
std::string song_by_passes(const std::vector<double> &volumes) {
    std::string out;
    dumb_register_stdfiles();
    DUH *duh = dumb_load_xm((std::string(MEDIA_DIR) + "/demosong.xm").c_str());
    DUH_SIGRENDERER *sr = duh ? duh_start_sigrenderer(duh, 0, 2, 0) : nullptr;
    if (!sr)
        return out;
    short samples[735 * 2];
    for (double volume : volumes) {
        duh_render(sr, 16, 0, static_cast<float>(volume), 65536.0f / 44100, 735, samples);
        for (short s : samples) {
            out.push_back(static_cast<char>(s & 0xff));
            out.push_back(static_cast<char>((s >> 8) & 0xff));
        }
    }
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    return out;
}

int sample_at(const std::string &bytes, size_t at) {
    return static_cast<short>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(IntroCaptureMaster, SoundIsTheModuleAtTheTransitionsVolumes) {
    const long quit_at = 100;
    const std::string dir = scratch_dir("sound");
    const std::string mkv = dir + "/capture.mkv";
    ASSERT_EQ(run_capture("--quit-at " + std::to_string(quit_at) + " " + quoted(mkv), dir + "/stderr.txt"), 0);
    EXPECT_EQ(output_of("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                        "-of default=nw=1 " +
                        quoted(mkv)),
              "codec_name=flac\nsample_rate=44100\nchannels=2\n");
    const std::string sound = decoded(mkv, "a");
    // It ends with the last frame: 735 sample frames for each.
    ASSERT_EQ(sound.size(), (quit_at + 61) * pass_bytes);

    const std::string full = rendered_song(dir, 3);
    ASSERT_GE(full.size(), sound.size());
    ASSERT_TRUE(sound.compare(0, quit_at * pass_bytes, full, 0, quit_at * pass_bytes) == 0)
        << "the passes before the key differ from render_song's samples";

    std::vector<double> volumes(quit_at, 1.0);
    for (int k = 1; k <= 61; k++)
        volumes.push_back(outro_volume_at(k));
    EXPECT_TRUE(sound == song_by_passes(volumes)) << "not the module at the transition's volume on each pass";

    // Against render_song's full-volume samples each pass of the transition
    // has the gain of its step (within what DUMB carries over from louder
    // passes); a step early or late is 0.03 off.
    for (int k = 1; k <= 61; k++) {
        double both = 0, reference = 0;
        for (size_t at = (quit_at + k - 1) * pass_bytes; at < (quit_at + k) * pass_bytes; at += 2) {
            both += static_cast<double>(sample_at(sound, at)) * sample_at(full, at);
            reference += static_cast<double>(sample_at(full, at)) * sample_at(full, at);
        }
        EXPECT_NEAR(both / reference, outro_volume_at(k), 0.01) << "gain of pass " << k << " of the exit transition";
    }
}

// Top-level boxes of an MP4 file in order.
std::vector<std::string> mp4_boxes(const std::string &file) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(file[at + i])); };
        uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (size_t i = 8; i < 16; i++)
                size = size << 8 | byte(i);
        }
        names.push_back(file.substr(at + 4, 4));
        if (size < 8)
            break;
        at += size;
    }
    return names;
}

TEST(IntroCaptureUpload, HasTheShapeVideoSitesWant) {
    // A few passes show the shape; each costs x264 a 2560x1920 frame.
    const int passes = 8;
    const std::string dir = scratch_dir("upload");
    const std::string mp4 = dir + "/capture.mp4";
    ASSERT_EQ(run_capture("--passes " + std::to_string(passes) + " " + quoted(mp4), dir + "/stderr.txt"), 0)
        << read_file(dir + "/stderr.txt");
    EXPECT_EQ(output_of("ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,pix_fmt,"
                        "color_range,color_space,color_transfer,color_primaries,r_frame_rate,avg_frame_rate,nb_frames "
                        "-of default=nw=1 " +
                        quoted(mp4)),
              "codec_name=h264\nwidth=2560\nheight=1920\npix_fmt=yuv420p\ncolor_range=tv\ncolor_space=bt709\n"
              "color_transfer=bt709\ncolor_primaries=bt709\nr_frame_rate=60/1\navg_frame_rate=60/1\nnb_frames=" +
                  std::to_string(passes) + "\n");
    EXPECT_EQ(output_of("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                        "-of default=nw=1 " +
                        quoted(mp4)),
              "codec_name=aac\nsample_rate=48000\nchannels=2\n");
    // Fast start: the index comes before the media data.
    const std::vector<std::string> boxes = mp4_boxes(read_file(mp4));
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());

    // The last pass decoded through the tagged colours is the BMP with every
    // pixel a 4x4 block, within what lossy coding changes.
    const std::string last = std::to_string(passes);
    ASSERT_EQ(run(quoted(INTRO_FRAMES_EXE) + " --out " + quoted(dir) + " " + last + " > /dev/null"), 0);
    const bmp_image want = read_bmp(dir + "/frame-" + last + ".bmp");
    const std::string got = output_of("ffmpeg -v error -nostdin -i " + quoted(mp4) + " -vf 'select=eq(n\\," +
                                      std::to_string(passes - 1) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(got.size(), 2560u * 1920u * 3u);
    ASSERT_EQ(want.px.size(), 640u * 480u);
    double gap = 0, inside_block = 0;
    for (int y = 0; y < 1920; y++) {
        for (int x = 0; x < 2560; x++) {
            const bmp_pixel &p = want.px[static_cast<size_t>(y / 4) * 640 + x / 4];
            const unsigned char *q = reinterpret_cast<const unsigned char *>(got.data()) + (y * 2560 + x) * 3;
            gap += std::abs(q[0] - p.r) + std::abs(q[1] - p.g) + std::abs(q[2] - p.b);
            if (x % 4)
                inside_block += std::abs(q[0] - q[-3]) + std::abs(q[1] - q[-2]) + std::abs(q[2] - q[-1]);
        }
    }
    const double channels = 2560.0 * 1920.0 * 3;
    EXPECT_LT(gap / channels, 3.0) << "mean difference from the enlarged BMP";
    // Sharp pixels: neighbours inside a block hardly differ.
    EXPECT_LT(inside_block / (channels * 3 / 4), 1.0) << "mean step between neighbours inside a block";
}

// A run of intro-capture with what it wrote on each stream.
struct ran {
    int status;
    std::string out;
    std::string err;
};

ran run_tool(const std::string &exe, const std::string &args, const std::string &dir) {
    const int status =
        run(quoted(exe) + " " + args + " > " + quoted(dir + "/stdout.txt") + " 2> " + quoted(dir + "/stderr.txt"));
    return {status, read_file(dir + "/stdout.txt"), read_file(dir + "/stderr.txt")};
}

// The reading of the command line, every form and refusal of it, is
// checked in-process (test_command_line.cpp); run as a program, a refusal
// from the table and one of the output file show it is wired to the
// standard streams and the exit status.
TEST(IntroCaptureCommandLine, MistakesGetOneLineOnStderrAndStatus2) {
    const std::string dir = scratch_dir("usage");
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"--passes 5 --bogus " + quoted(dir + "/o.mkv"),
         "intro-capture: unknown option --bogus (the options are -o/--out, --duration, --passes, --quit-at, --depth, "
         "--space, -y, --start-anyway, -h/--help, --version); see intro-capture --help\n"},
        {"--passes 5 " + quoted(dir + "/o.avi"),
         "intro-capture: " + dir +
             "/o.avi: the output must end in .mkv (lossless master) or .mp4 (upload copy); "
             "for AVI, capture " +
             dir + "/o.mkv and convert it: ffmpeg -i " + dir + "/o.mkv " + dir + "/o.avi; see intro-capture --help\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const ran r = run_tool(INTRO_CAPTURE_EXE, c.args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.says);
    }
    EXPECT_EQ(output_of("ls -A " + quoted(dir)), "stderr.txt\nstdout.txt\n") << "nothing else written";
}

TEST(IntroCaptureCommandLine, HelpAndVersionGoToStdout) {
    const std::string dir = scratch_dir("help");
    ran r = run_tool(INTRO_CAPTURE_EXE, "--help", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: intro-capture [OPTIONS] (--duration TIME | --passes N | --quit-at Q) "
                          "OUT.mkv|OUT.mp4\n",
                          0),
              0u)
        << r.out;
    for (const char *option :
         {"\n  -o, --out OUT ", "\n  --duration TIME ", "\n  --passes N ", "\n  --quit-at Q ", "\n  --depth D ",
          "\n  --space A-B ", "\n  -y ", "\n  --start-anyway ", "\n  -h, --help ", "\n  --version "})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = run_tool(INTRO_CAPTURE_EXE, "--version", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("intro-capture ") + PROJECT_VERSION + "\n");
}

struct length_case {
    const char *args;
    long passes; // the last pass drawn before any exit transition
};

TEST(IntroCaptureCommandLine, WarnsOfSpacePastTheLastPassOfTheLength) {
    // An output that is there already, without -y, is refused before any
    // work but after the warning of --space ranges past the last pass drawn:
    // a range ending on it gets none, one pass further gets one. Every form
    // of the length is read in-process; here the two ways the last pass
    // follows from it.
    const std::string dir = scratch_dir("lengths");
    const std::string taken = dir + "/taken.MKV";
    ASSERT_EQ(run("echo keep > " + quoted(taken)), 0);
    const length_case cases[] = {{"--duration=1m30s", 5400}, {"--quit-at 7", 7}};
    const std::string refused = "intro-capture: " + taken + " already exists; give -y to overwrite it\n";
    for (const length_case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string n = std::to_string(c.passes), past = std::to_string(c.passes + 1);
        ran r = run_tool(INTRO_CAPTURE_EXE, std::string(c.args) + " --space " + n + "-" + n + " " + quoted(taken), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refused);
        r = run_tool(INTRO_CAPTURE_EXE, std::string(c.args) + " --space 1-" + past + " -o " + quoted(taken), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "intro-capture: warning: --space 1-" + past + " reaches past pass " + n +
                             ", the last one drawn\n" + refused);
    }
    EXPECT_EQ(read_file(taken), "keep\n");
}

TEST(IntroCaptureCommandLine, OverwritesOnlyWithY) {
    const std::string dir = scratch_dir("overwrite");
    const std::string out = dir + "/capture.MKV";
    ASSERT_EQ(run("echo keep > " + quoted(out)), 0);
    ran r = run_tool(INTRO_CAPTURE_EXE, "--passes=3 --out=" + quoted(out), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "intro-capture: " + out + " already exists; give -y to overwrite it\n");
    EXPECT_EQ(read_file(out), "keep\n");
    r = run_tool(INTRO_CAPTURE_EXE, "-y --passes=3 --out=" + quoted(out), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(decoded(out, "v").size(), 3 * frame_bytes);
    EXPECT_EQ(output_of("ls -A " + quoted(dir)), "capture.MKV\nstderr.txt\nstdout.txt\n") << "nothing else written";
}

// The one line a failed run wrote, with the status it ended with.
void expect_one_line_failure(int status, const std::string &said, const std::string &what) {
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("intro-capture: ", 0), 0u) << said;
    EXPECT_NE(said.find(what), std::string::npos) << said;
}

TEST(IntroCaptureFaults, UnwritableOutputsFailInOneLine) {
    const std::string dir = scratch_dir("unwritable");
    const std::string err = dir + "/stderr.txt";
    ASSERT_EQ(run("touch " + quoted(dir + "/plain") + " && mkdir " + quoted(dir + "/taken.mkv")), 0);
    const char *outputs[] = {"/missing/out.mkv", "/plain/out.mkv", "/taken.mkv"};
    for (const char *out : outputs) {
        const int status = run_capture("--passes 5 " + quoted(dir + out), err);
        expect_one_line_failure(status, read_file(err), "cannot write");
    }
    EXPECT_EQ(output_of("ls -A " + quoted(dir)), "plain\nstderr.txt\ntaken.mkv\n") << "nothing else written";
}

TEST(IntroCaptureFaults, WithoutFfmpegNamesThePackage) {
    const std::string dir = scratch_dir("no-ffmpeg");
    const std::string err = dir + "/stderr.txt";
    const int status = run_capture("--passes 5 " + quoted(dir + "/out.mkv"), err, "PATH=" + quoted(dir));
    expect_one_line_failure(status, read_file(err), "Debian package ffmpeg");
    EXPECT_FALSE(file_exists(dir + "/out.mkv"));
}

// Stand-ins for ffmpeg that take all of the video and the sound and end
// well, but make no video of it.
TEST(IntroCaptureFaults, EncoderThatMakesNoVideoFailsInOneLine) {
    const struct {
        const char *name;
        const char *writes; // a shell line; $out is the file ffmpeg is told to write
        const char *says;
    } cases[] = {
        {"writes-nothing", ":", "ffmpeg wrote nothing"},
        {"writes-garbage", "printf 'garbage!' > \"$out\"", "ffprobe cannot read the 8 bytes ffmpeg wrote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir(std::string("no-video-") + c.name);
        ASSERT_EQ(run("mkdir " + quoted(dir + "/bin") + " " + quoted(dir + "/out")), 0);
        std::ofstream(dir + "/bin/ffmpeg") << "#!/bin/sh\nfor out; do :; done\ncat <&3 > /dev/null &\n"
                                              "cat <&4 > /dev/null\nwait\n"
                                           << c.writes << "\n";
        ASSERT_EQ(run("chmod +x " + quoted(dir + "/bin/ffmpeg")), 0);
        const int status = run_capture("--passes 30 " + quoted(dir + "/out/capture.mkv"), dir + "/stderr.txt",
                                       "PATH=" + quoted(dir + "/bin") + ":/usr/bin:/bin");
        expect_one_line_failure(status, read_file(dir + "/stderr.txt"), c.says);
        EXPECT_EQ(output_of("ls -A " + quoted(dir + "/out")), "") << "no file left, under any name";
    }
}

// Starts intro-capture in the background with PATH set; its pid.
pid_t start_capture(const std::vector<std::string> &args, const std::string &path, const std::string &err_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env = {"PATH=" + path};
    std::vector<char *> argv = {const_cast<char *>(INTRO_CAPTURE_EXE)}, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, INTRO_CAPTURE_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Status of a child that ends within a minute; -1 if it ended by a signal,
// -2 if it did not end (it is then killed).
int wait_for(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// DIR/bin/ffmpeg: a script that runs the shell line FIRST, then ffmpeg (as
// found on PATH) with ARGS before the capture's own.
void wrap_ffmpeg(const std::string &dir, const std::string &first, const std::string &args) {
    const std::string found = output_of("command -v ffmpeg");
    ASSERT_FALSE(found.empty());
    const std::string ffmpeg = found.substr(0, found.size() - 1);
    const std::string script = dir + "/bin/ffmpeg";
    ASSERT_EQ(run("mkdir -p " + quoted(dir + "/bin") + " && printf '#!/bin/sh\\n%s\\nexec %s %s \"$@\"\\n' " +
                  quoted(first) + " " + quoted(ffmpeg) + " " + quoted(args) + " > " + quoted(script) + " && chmod +x " +
                  quoted(script)),
              0);
}

// Starts a capture far longer than any test into DIR/out/capture.mkv, its
// ffmpeg (as found on PATH) behind a wrapper that leaves its pid in
// DIR/ffmpeg.pid; returns once it has written a few megabytes.
pid_t start_long_capture(const std::string &dir) {
    EXPECT_EQ(run("mkdir " + quoted(dir + "/out")), 0);
    wrap_ffmpeg(dir, "echo $$ > " + quoted(dir + "/ffmpeg.pid"), "");
    const pid_t capture = start_capture({"--passes", "100000", dir + "/out/capture.mkv"}, dir + "/bin:/usr/bin:/bin",
                                        dir + "/stderr.txt");
    bool encoding = false;
    for (int i = 0; i < 600 && !encoding && capture > 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        encoding = std::atol(output_of("du -sk " + quoted(dir + "/out") + " | cut -f1").c_str()) > 4000;
    }
    EXPECT_TRUE(encoding) << "the encoder never wrote";
    return capture;
}

struct stop_case {
    const char *name;
    bool encoder; // the signal goes to ffmpeg, else to intro-capture
    int signal;
    const char *says;
};

TEST(IntroCaptureFaults, StoppedMidwayFailsInOneLine) {
    const stop_case cases[] = {
        {"encoder-killed", true, SIGKILL, "ffmpeg was killed by signal 9"},
    };
    for (const stop_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir(c.name);
        const pid_t capture = start_long_capture(dir);
        ASSERT_GT(capture, 0);
        const pid_t encoder = std::atoi(read_file(dir + "/ffmpeg.pid").c_str());
        ASSERT_GT(encoder, 0);
        kill(c.encoder ? encoder : capture, c.signal);
        const int status = wait_for(capture);
        expect_one_line_failure(status, read_file(dir + "/stderr.txt"), c.says);
        EXPECT_EQ(output_of("ls -A " + quoted(dir + "/out")), "") << "no file left, under any name";
        EXPECT_NE(kill(encoder, 0), 0) << "ffmpeg is still running";
    }
}

struct signal_case {
    int signal;
    int status; // 128 and the signal's number, as a shell shows it
};

TEST(IntroCaptureStop, FirstSignalFinishesAPlayableFileEndingWhereItStopped) {
    const signal_case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const signal_case &c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string dir = scratch_dir("stopped-" + std::to_string(c.signal));
        const std::string mkv = dir + "/out/capture.mkv";
        const pid_t capture = start_long_capture(dir);
        ASSERT_GT(capture, 0);
        kill(capture, c.signal);
        EXPECT_EQ(wait_for(capture), c.status);
        const std::string said = read_file(dir + "/stderr.txt");
        long passes = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "intro-capture: stopped at pass %ld", &passes), 1) << said;
        ASSERT_GT(passes, 0);
        char length[48];
        std::snprintf(length, sizeof length, "%ld:%02ld", passes / 3600, passes / 60 % 60);
        EXPECT_EQ(said, "intro-capture: stopped at pass " + std::to_string(passes) + " (" + length + " of video)\n");
        EXPECT_EQ(output_of("ls -A " + quoted(dir + "/out")), "capture.mkv\n") << "the file, under its own name only";
        EXPECT_EQ(output_of("ffprobe -v error -show_entries format=format_name -of default=nw=1 " + quoted(mkv)),
                  "format_name=matroska,webm\n");

        // Every frame up to where it stopped, and the sound to the sample.
        expect_frames_equal_bmps({32, "", passes, false}, dir, decoded(mkv, "v"));
        const std::string sound = decoded(mkv, "a");
        ASSERT_EQ(sound.size(), passes * pass_bytes);
        const std::string song = rendered_song(dir, static_cast<int>(passes / 60 + 1));
        EXPECT_TRUE(sound.compare(0, sound.size(), song, 0, sound.size()) == 0) << "not render_song's samples";
    }
}

TEST(IntroCaptureStop, SecondSignalAbandonsIt) {
    const std::string dir = scratch_dir("stopped-twice");
    const pid_t capture = start_long_capture(dir);
    ASSERT_GT(capture, 0);
    const pid_t encoder = std::atoi(read_file(dir + "/ffmpeg.pid").c_str());
    // Two different signals, so neither is merged into the other.
    kill(capture, SIGINT);
    kill(capture, SIGTERM);
    EXPECT_EQ(wait_for(capture), 143);
    EXPECT_EQ(read_file(dir + "/stderr.txt"),
              "intro-capture: stopped twice; " + dir + "/out/capture.mkv not written\n");
    EXPECT_EQ(output_of("ls -A " + quoted(dir + "/out")), "") << "no file left, under any name";
    EXPECT_NE(kill(encoder, 0), 0) << "ffmpeg is still running";
}

TEST(IntroCaptureStop, FirstSignalEndsAnEncoderThatStoppedReading) {
    // An ffmpeg stand-in that takes a few frames, then reads nothing more
    // and never ends by itself.
    const std::string dir = scratch_dir("stuck-encoder");
    ASSERT_EQ(run("mkdir " + quoted(dir + "/bin") + " " + quoted(dir + "/out") +
                  " && printf '#!/bin/sh\\necho $$ > %s\\n"
                  "head -c 4000000 <&3 > /dev/null\\nexec sleep 1000\\n' " +
                  quoted(dir + "/ffmpeg.pid") + " > " + quoted(dir + "/bin/ffmpeg") + " && chmod +x " +
                  quoted(dir + "/bin/ffmpeg")),
              0);
    const std::string out = dir + "/out/capture.mkv";
    const pid_t capture = start_capture({"--passes", "100000", out}, dir + "/bin:/usr/bin:/bin", dir + "/stderr.txt");
    ASSERT_GT(capture, 0);
    // Once the stand-in has stopped reading, the pipes fill and stay full.
    pid_t encoder = 0;
    for (int i = 0; i < 600 && output_of("cat /proc/" + std::to_string(encoder) + "/comm 2> /dev/null") != "sleep\n";
         i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        encoder = std::atoi(read_file(dir + "/ffmpeg.pid").c_str());
    }
    ASSERT_GT(encoder, 0);
    kill(capture, SIGINT);
    EXPECT_EQ(wait_for(capture), 130) << "one stop did not end it";
    EXPECT_EQ(read_file(dir + "/stderr.txt"), "intro-capture: stopped and ffmpeg, which had stopped taking the video, "
                                              "was ended; " +
                                                  out + " not written\n");
    EXPECT_EQ(output_of("ls -A " + quoted(dir + "/out")), "") << "no file left, under any name";
    EXPECT_NE(kill(encoder, 0), 0) << "the encoder is still running";
    kill(encoder, SIGKILL);
}

// A capture on a file system of 40 MB of its own (a tmpfs in a mount
// namespace of its own), and what it left there.
struct small_disk_run {
    int status;         // 99 when no such file system can be made here
    std::string said;   // on stderr
    std::string left;   // the folder afterwards, hidden files too
    double free;        // bytes free there after the capture
    std::string probed; // ffprobe's packet count of each stream of OUT
};

const double small_disk = 40 << 20;
// What the capture leaves free: 1 % of the file system, under 100 MB.
const double small_disk_margin = small_disk / 100;

// Runs intro-capture ARGS DIR/small/OUT there: first the shell line before
// (filling the file system, say), then the capture, with the shell line
// during run meanwhile in the background ($small is the folder). Paced, its
// ffmpeg reads the video in real time, so the capture lasts as long as the
// video does.
small_disk_run capture_on_small_disk(const std::string &dir, const std::string &args, const std::string &out,
                                     const std::string &before, const std::string &during, bool paced) {
    const std::string small = dir + "/small";
    EXPECT_EQ(run("mkdir " + quoted(small)), 0);
    if (paced)
        wrap_ffmpeg(dir, "", "-re");
    std::ofstream(dir + "/disk.sh")
        << "small=" << quoted(small) << "\nmount -t tmpfs -o size=" << static_cast<long>(small_disk)
        << " tmpfs \"$small\" || exit 99\n"
        << before << "\nPATH=" << quoted(dir + "/bin") << ":\"$PATH\" " << quoted(INTRO_CAPTURE_EXE) << " " << args
        << " \"$small\"/" << out << " > /dev/null 2> " << quoted(dir + "/stderr.txt") << " &\ncapture=$!\n"
        << during << "\nwait $capture\nstatus=$?\n"
        << "df -B1 --output=avail \"$small\" | tail -n 1 > " << quoted(dir + "/free.txt")
        << "\nrm -f \"$small\"/filler\n"
        << "ls -A \"$small\" > " << quoted(dir + "/left.txt") << "\n"
        << "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of csv=p=0 \"$small\"/"
        << out << " > " << quoted(dir + "/probed.txt") << " 2>&1\nexit $status\n";
    const int status = run("unshare -m sh " + quoted(dir + "/disk.sh") + " > /dev/null 2>&1");
    if (status == 99 || !file_exists(dir + "/left.txt"))
        return {99, "", "", 0, ""};
    return {status, read_file(dir + "/stderr.txt"), read_file(dir + "/left.txt"),
            std::atof(read_file(dir + "/free.txt").c_str()), read_file(dir + "/probed.txt")};
}

// Runs the shell line fill once the capture has written 3 MB to the small
// file system.
std::string fill_after_3mb(const std::string &fill) {
    return "while kill -0 $capture 2> /dev/null && [ \"$(du -sk \"$small\" | cut -f1)\" -lt 3000 ]; do sleep 0.02; "
           "done\n" +
           fill;
}

struct space_case {
    const char *name;
    const char *args;
    const char *out;
    std::string before;
    std::string during;
    bool paced;
};

TEST(IntroCaptureSpace, RefusesUpFrontWhatWillNotFit) {
    // 10 s of the master take about 200 MB; the upload copy of a second,
    // about 6 MB, fits nowhere on a full file system.
    const space_case cases[] = {
        {"master", "--duration 10s", "capture.mkv", "", "", false},
        {"upload-full", "--passes 60", "capture.mp4", "cat /dev/zero > \"$small\"/filler 2> /dev/null", "", false},
    };
    for (const space_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir(std::string("refused-") + c.name);
        const small_disk_run r = capture_on_small_disk(dir, c.args, c.out, c.before, c.during, c.paced);
        if (r.status == 99)
            GTEST_SKIP() << "no private mount namespace with a tmpfs here";
        expect_one_line_failure(r.status, r.said, "give --start-anyway to start all the same");
        EXPECT_NE(r.said.find(dir + "/small/" + c.out + " would take about "), std::string::npos) << r.said;
        EXPECT_EQ(r.left, "") << "no file left, under any name";
    }
}

TEST(IntroCaptureSpace, StopsWithTheMarginLeftKeepingAPlayableFile) {
    // Told to go on with hours of video; and 1.9 s (about 40 MB) that fit
    // until another program leaves only 12 MB free, room for what was drawn
    // by then, but not for the rest.
    const space_case cases[] = {
        {"going-on", "--start-anyway --passes 100000", "capture.mkv", "", "", false},
        {"filled-meanwhile", "--duration 1.9s", "capture.mkv", "",
         fill_after_3mb("head -c $(($(df -B1 --output=avail \"$small\" | tail -n 1) - 12582912)) /dev/zero > "
                        "\"$small\"/filler"),
         true},
    };
    for (const space_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir(std::string("stopped-for-space-") + c.name);
        const small_disk_run r = capture_on_small_disk(dir, c.args, c.out, c.before, c.during, c.paced);
        if (r.status == 99)
            GTEST_SKIP() << "no private mount namespace with a tmpfs here";
        EXPECT_EQ(r.status, 1) << r.said;
        const std::string out = dir + "/small/capture.mkv";
        // Going on despite the estimate, a warning first.
        const std::regex said(
            (c.during.empty() ? "intro-capture: warning: " + out + " would take about [^\n]*\n" : std::string()) +
            "intro-capture: stopped at pass ([0-9]+) \\(0:0[0-9] of video\\) to leave 419 kB of "
            "its file system free; " +
            out + " holds what was made\n");
        std::smatch stopped;
        ASSERT_TRUE(std::regex_match(r.said, stopped, said)) << r.said;
        const long passes = std::atol(stopped[1].str().c_str());
        EXPECT_GT(passes, 0);
        EXPECT_EQ(r.left, "capture.mkv\n") << "the file, under its own name only";
        long frames = 0, sound = 0;
        EXPECT_EQ(std::sscanf(r.probed.c_str(), "video,%ld\naudio,%ld", &frames, &sound), 2) << r.probed;
        EXPECT_EQ(frames, passes) << "not every frame read back";
        EXPECT_GT(sound, 0) << "no sound read back";
        EXPECT_GE(r.free, small_disk_margin) << "the margin was not left";
        if (c.during.empty()) {
            EXPECT_LE(r.free, small_disk_margin + small_disk / 10) << "stopped long before the margin";
        }
    }
}

TEST(IntroCaptureFaults, FullDiskFailsInOneLine) {
    // Another program fills the file system while the capture runs: what
    // ffmpeg still has to write does not fit.
    const std::string dir = scratch_dir("full-meanwhile");
    const small_disk_run r =
        capture_on_small_disk(dir, "--duration 1s", "capture.mkv", "",
                              fill_after_3mb("cat /dev/zero > \"$small\"/filler 2> /dev/null"), true);
    if (r.status == 99)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    expect_one_line_failure(r.status, r.said, "No space left on device");
    EXPECT_EQ(r.left, "") << "no file left, under any name";
}

TEST(IntroCaptureReport, ProgressOnATerminalAndOneSummaryLine) {
    const std::string dir = scratch_dir("report");
    const std::string out = dir + "/capture.mkv";
    // Not a terminal: nothing on stderr, one summary line on stdout.
    const std::string summary =
        output_of(quoted(INTRO_CAPTURE_EXE) + " --passes 20 " + quoted(out) + " 2> " + quoted(dir + "/stderr.txt"));
    EXPECT_EQ(read_file(dir + "/stderr.txt"), "");
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
    for (const char *part : {"20 frames", "0.33 s of video", " MB", "s taken"})
        EXPECT_NE(summary.find(part), std::string::npos) << summary;
    // On a terminal (script gives it one): the updating progress line, with
    // the size so far, and the speed and time left once ffmpeg has encoded
    // frames. ffmpeg reads the video at its frame rate (-re), so the capture
    // lasts 1.5 s on any machine and the line is updated several times: on
    // a fast machine an unpaced one is over before ffmpeg's first report.
    wrap_ffmpeg(dir, "", "-re");
    const std::string shown =
        output_of("PATH=" + quoted(dir + "/bin") + ":\"$PATH\" script -qec " +
                  quoted(quoted(INTRO_CAPTURE_EXE) + " --passes 90 " + quoted(dir + "/b.mkv")) + " /dev/null");
    EXPECT_NE(shown.find("\rintro-capture: pass 1 of 90, 0.0 MB\033[K"), std::string::npos) << shown;
    const std::regex full("\rintro-capture: pass [0-9]+ of 90, [0-9]+\\.[0-9] MB, [0-9]+\\.[0-9]{2}x real time, "
                          "[0-9]+:[0-5][0-9]:[0-5][0-9] left\033\\[K");
    EXPECT_TRUE(std::regex_search(shown, full)) << shown;
    EXPECT_NE(shown.find("90 frames"), std::string::npos) << shown;
}

} // namespace
