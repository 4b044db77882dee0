// intro-capture: the intro as a video file with its music, frame-exact and
// faster than real time. Passes are drawn without a display as intro-frames
// draws them, the module is rendered by DUMB as the intro's player renders
// it, and both are piped to an ffmpeg child that encodes them.
#include "datastuffs.h"
#include "headless_intro.h"
#include "intro.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

const char usage_text[] = "usage: intro-capture [--depth 15|16|24|32] [--space A-B]... (--passes N | --quit-at Q) OUT\n"
                          "  Renders the intro with its music into a video file, 60 frames a second.\n"
                          "  OUT.mkv       lossless master: 640x480 Ut Video and FLAC in Matroska\n"
                          "  OUT.mp4       upload copy: 2560x1920 (4x, sharp pixels) H.264 and AAC\n"
                          "  --passes N    passes 1 to N\n"
                          "  --quit-at Q   passes 1 to Q, then the 61 passes of the exit transition\n"
                          "  --depth D     colour depth to draw at (default 32)\n"
                          "  --space A-B   Space held during passes A to B inclusive (may repeat)\n";

const int width = window_w;
const int height = window_h;
const int rate = 44100;
// One pass is one tick of the 60 Hz clock.
const int samples_per_pass = rate / 60;
const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
// Frames and sound waiting for the encoder to take them; enough for ffmpeg
// to read one stream a little ahead of the other.
const size_t most_frames_waiting = 8;
const size_t most_sound_waiting = 1 << 20;
// ffmpeg reads each input in a thread of its own. When it wants sound while
// the video pipe is full (to interleave, or to stop: it waits for every
// reader to return) more passes are drawn to give it some, up to this many
// frames waiting.
const size_t most_frames_for_sound = 64;

struct options {
    drawing_options drawing;
    long passes = 0;
    long quit_at = 0;
    std::string out;
    bool mp4 = false;
};

// The encoder child and the two pipes that feed it.
pid_t encoder = -1;
int video_fd = -1;
int audio_fd = -1;
int log_fd = -1;
std::string temp_path;

std::deque<std::vector<unsigned char>> frames_waiting;
std::vector<std::vector<unsigned char>> spare_frames;
size_t front_frame_sent = 0;
std::vector<unsigned char> sound_waiting;
size_t sound_sent = 0;

volatile sig_atomic_t interrupted = 0;

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr, "intro-capture: %s\n%s", why, usage_text);
    std::exit(2);
}

bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

options parse_options(int argc, char **argv) {
    options opt;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (parse_drawing_option(argc, argv, &i, &opt.drawing, usage))
            continue;
        if (arg == "--passes") {
            if (!has_value || !parse_pass(argv[++i], &opt.passes))
                usage("--passes needs a number of passes");
        } else if (arg == "--quit-at") {
            if (!has_value || !parse_pass(argv[++i], &opt.quit_at))
                usage("--quit-at needs a pass number");
        } else if (arg.empty() || arg[0] == '-' || !opt.out.empty()) {
            usage(("not an option: " + arg).c_str());
        } else {
            opt.out = arg;
        }
    }
    if (!opt.passes == !opt.quit_at)
        usage("give either --passes N or --quit-at Q");
    if (opt.out.empty())
        usage("the output file is required");
    opt.mp4 = ends_with(opt.out, ".mp4");
    if (!opt.mp4 && !ends_with(opt.out, ".mkv"))
        usage("the output file must end in .mkv or .mp4");
    return opt;
}

bool on_path(const char *program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos)
            colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        at = colon + 1;
    }
    return false;
}

// A hidden name beside the output, so the rename at the end stays on one
// file system.
std::string temporary_name(const std::string &out) {
    const size_t slash = out.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    return dir + "." + base + ".part-" + std::to_string(getpid());
}

// Makes the temporary file, proving the output can be written before any work.
bool claim_output(const std::string &out) {
    struct stat st;
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "intro-capture: cannot write %s: it is a directory\n", out.c_str());
        return false;
    }
    temp_path = temporary_name(out);
    const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "intro-capture: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        temp_path.clear();
        return false;
    }
    close(fd);
    return true;
}

void drop_temporary() {
    if (!temp_path.empty())
        unlink(temp_path.c_str());
    temp_path.clear();
}

// The words of a command line without quoting.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = std::min(line.find(' ', at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

std::vector<std::string> encoder_arguments(const options &opt) {
    // Video on descriptor 3, sound on descriptor 4. Both formats are given,
    // so ffmpeg need not read ahead to learn them: reading one stream far
    // ahead of the other would stall the pipes.
    std::vector<std::string> args = words("ffmpeg -nostdin -hide_banner -loglevel error -y"
                                          " -probesize 32 -analyzeduration 0 -f rawvideo -pix_fmt gbrp"
                                          " -video_size 640x480 -framerate 60 -i pipe:3"
                                          " -probesize 32 -analyzeduration 0 -f s16le -ar 44100 -ac 2 -i pipe:4"
                                          " -map 0:v:0 -map 1:a:0");
    const char *master = " -c:v utvideo -c:a flac -f matroska";
    // Converted to BT.709 colours at 640x480, then each pixel made a 4x4
    // block, so every 2x2 block of subsampled colour lies inside one pixel.
    // At this size the slower presets took three times as long for files
    // about a twentieth smaller.
    const char *upload = " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p,"
                         "scale=2560:1920:flags=neighbor,format=yuv420p"
                         " -c:v libx264 -preset veryfast -crf 18 -colorspace bt709 -color_primaries bt709"
                         " -color_trc bt709 -color_range tv -r 60"
                         " -c:a aac -b:a 192k -ar 48000 -movflags +faststart -f mp4";
    for (const std::string &w : words(opt.mp4 ? upload : master))
        args.push_back(w);
    args.push_back(temp_path);
    return args;
}

// In the child: the pipes' read ends become descriptors 3 and 4, ffmpeg's
// messages go to the log.
[[noreturn]] void exec_encoder(const std::vector<std::string> &args, int video_in, int audio_in) {
    // Moved out of the way first: any of them may be 3 or 4 now.
    const int v = fcntl(video_in, F_DUPFD_CLOEXEC, 10);
    const int a = fcntl(audio_in, F_DUPFD_CLOEXEC, 10);
    const int l = fcntl(log_fd, F_DUPFD_CLOEXEC, 10);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (v < 0 || a < 0 || l < 0 || null < 0 || dup2(v, 3) < 0 || dup2(a, 4) < 0 || dup2(null, 0) < 0 ||
        dup2(null, 1) < 0 || dup2(l, 2) < 0)
        _exit(127);
    // Ignored signals stay ignored across exec; ffmpeg gets the default.
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<char *> argv;
    for (const std::string &s : args)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    dprintf(2, "cannot run ffmpeg: %s\n", std::strerror(errno));
    _exit(127);
}

bool start_encoder(const options &opt) {
    int video[2], audio[2];
    log_fd = memfd_create("ffmpeg-log", MFD_CLOEXEC);
    if (log_fd < 0 || pipe2(video, O_CLOEXEC) != 0 || pipe2(audio, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "intro-capture: cannot make pipes for ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    const std::vector<std::string> args = encoder_arguments(opt);
    encoder = fork();
    if (encoder < 0) {
        std::fprintf(stderr, "intro-capture: cannot start ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    if (encoder == 0)
        exec_encoder(args, video[0], audio[0]);
    close(video[0]);
    close(audio[0]);
    video_fd = video[1];
    audio_fd = audio[1];
    // Fewer, larger writes of the frames; the default size still works.
    fcntl(video_fd, F_SETPIPE_SZ, 1 << 20);
    fcntl(video_fd, F_SETFL, O_NONBLOCK);
    fcntl(audio_fd, F_SETFL, O_NONBLOCK);
    return true;
}

// Writes what the pipe takes now; false when the encoder is gone.
bool send(int fd, const unsigned char *bytes, size_t size, size_t *sent) {
    const ssize_t n = write(fd, bytes + *sent, size - *sent);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    *sent += static_cast<size_t>(n);
    return true;
}

size_t unread(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

// ffmpeg has read all the sound sent while the most frames allowed wait.
bool wants_sound_stalled(bool sound_pending) {
    return audio_fd >= 0 && !sound_pending && unread(audio_fd) == 0 && frames_waiting.size() >= most_frames_for_sound;
}

// ffmpeg logs errors only, so anything in its log means it has failed.
bool encoder_complained() {
    struct stat st;
    return fstat(log_fd, &st) == 0 && st.st_size > 0;
}

// Feeds the encoder what its pipes take now, and waits for it to take more
// while more than the given bounds wait. With no bounds it sends all, ending
// the sound as soon as it is all sent. False when it stopped taking input.
bool feed_encoder(size_t frames_left, size_t sound_left) {
    const bool all = frames_left == 0 && sound_left == 0;
    for (;;) {
        if (interrupted)
            return false;
        const bool sound_pending = sound_waiting.size() > sound_sent;
        if (all && !sound_pending && audio_fd >= 0) {
            close(audio_fd);
            audio_fd = -1;
        }
        if (frames_waiting.empty() && !sound_pending)
            return true;
        const bool wants_sound =
            !all && !sound_pending && unread(audio_fd) == 0 && frames_waiting.size() < most_frames_for_sound;
        const bool over =
            (frames_waiting.size() > frames_left && !wants_sound) || sound_waiting.size() - sound_sent > sound_left;
        pollfd fds[2] = {{video_fd, 0, 0}, {audio_fd, 0, 0}};
        if (!frames_waiting.empty())
            fds[0].events = POLLOUT;
        if (sound_pending)
            fds[1].events = POLLOUT;
        // While only the picture can be sent, ffmpeg may drain the sound
        // pipe and wait on it, which no poll on the pipes shows: look again
        // every 10 ms. Stuck that way with as many frames waiting as allowed,
        // ffmpeg either catches up or has failed and waits for its sound
        // reader to return. Only the second leaves a line in its log; then
        // the sound pipe is closed so that reader, and ffmpeg, can end.
        const int ready = poll(fds, 2, !over ? 0 : sound_pending ? -1 : 10);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && !over)
            return true;
        if (ready == 0) {
            if (!wants_sound_stalled(sound_pending) || !encoder_complained())
                continue;
            close(audio_fd);
            audio_fd = -1;
            return false;
        }
        if (ready < 0)
            continue;
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (fds[0].revents & POLLOUT) {
            if (!send(video_fd, frames_waiting.front().data(), frame_bytes, &front_frame_sent))
                return false;
            if (front_frame_sent == frame_bytes) {
                spare_frames.push_back(std::move(frames_waiting.front()));
                frames_waiting.pop_front();
                front_frame_sent = 0;
            }
        }
        if ((fds[1].revents & POLLOUT) && !send(audio_fd, sound_waiting.data(), sound_waiting.size(), &sound_sent))
            return false;
        if (sound_sent == sound_waiting.size()) {
            sound_waiting.clear();
            sound_sent = 0;
        }
    }
}

// The picture as planes of green, blue and red bytes, the order ffmpeg's
// lossless encoders take them in. At 24 and 32 bits the buffer's own pixels
// are read; lower depths go through the library's conversion to 24 bits,
// as the BMPs of intro-frames do.
void split_into_planes(unsigned char *planes) {
    BITMAP *picture = bitmap_color_depth(buffer) >= 24 ? buffer : frame_at_24_bits();
    const bool wide = bitmap_color_depth(picture) == 32;
    const size_t plane = static_cast<size_t>(width) * height;
    unsigned char *g = planes, *b = planes + plane, *r = planes + 2 * plane;
    for (int y = 0; y < height; y++) {
        const unsigned char *row = picture->line[y];
        for (int x = 0; x < width; x++, g++, b++, r++) {
            int c;
            if (wide) {
                std::memcpy(&c, row + 4 * x, 4);
                *r = static_cast<unsigned char>(getr32(c));
                *g = static_cast<unsigned char>(getg32(c));
                *b = static_cast<unsigned char>(getb32(c));
            } else {
                const unsigned char *p = row + 3 * x;
                c = p[0] | p[1] << 8 | p[2] << 16;
                *r = static_cast<unsigned char>(getr24(c));
                *g = static_cast<unsigned char>(getg24(c));
                *b = static_cast<unsigned char>(getb24(c));
            }
        }
    }
}

void queue_frame() {
    std::vector<unsigned char> frame;
    if (!spare_frames.empty()) {
        frame = std::move(spare_frames.back());
        spare_frames.pop_back();
    }
    frame.resize(frame_bytes);
    split_into_planes(frame.data());
    frames_waiting.push_back(std::move(frame));
}

void queue_sound(DUH_SIGRENDERER *song, float volume) {
    short samples[samples_per_pass * 2] = {};
    duh_render(song, 16, 0, volume, 65536.0f / rate, samples_per_pass, samples);
    // Sent as little-endian 16-bit, the order ffmpeg is told to read.
    if (sound_sent > 0 && sound_sent * 2 > sound_waiting.size()) {
        sound_waiting.erase(sound_waiting.begin(), sound_waiting.begin() + static_cast<long>(sound_sent));
        sound_sent = 0;
    }
    for (short s : samples) {
        sound_waiting.push_back(static_cast<unsigned char>(s & 0xff));
        sound_waiting.push_back(static_cast<unsigned char>((s >> 8) & 0xff));
    }
}

// The last thing ffmpeg said, for a one-line report; its closing
// "Conversion failed!" names no cause, so the line before it is taken.
std::string last_log_line() {
    std::string log;
    char piece[4096];
    ssize_t n;
    lseek(log_fd, 0, SEEK_SET);
    while ((n = read(log_fd, piece, sizeof piece)) > 0)
        log.append(piece, static_cast<size_t>(n));
    std::string line;
    do {
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' '))
            log.pop_back();
        const size_t nl = log.find_last_of("\r\n");
        line = nl == std::string::npos ? log : log.substr(nl + 1);
        log.resize(nl == std::string::npos ? 0 : nl);
    } while (line == "Conversion failed!" && !log.empty());
    return line;
}

// Closes the pipes and waits for ffmpeg; null when it finished well,
// otherwise why not.
std::string finish_encoder() {
    if (video_fd >= 0)
        close(video_fd);
    if (audio_fd >= 0)
        close(audio_fd);
    video_fd = audio_fd = -1;
    int status = 0;
    while (waitpid(encoder, &status, 0) < 0 && errno == EINTR) {
    }
    encoder = -1;
    if (WIFSIGNALED(status))
        return "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    if (WEXITSTATUS(status) == 0)
        return "";
    std::string why = "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    const std::string said = last_log_line();
    return said.empty() ? why : why + ": " + said;
}

void note_interrupt(int) { interrupted = 1; }

void catch_signals() {
    // A dead encoder shows as a failed write, not as a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void show_progress(long done, long total, double elapsed) {
    const double fps = elapsed > 0 ? done / elapsed : 0;
    const double left = fps > 0 ? (total - done) / fps : 0;
    std::fprintf(stderr, "\rintro-capture: pass %ld of %ld, %.0f frames/s, %.0f s left\033[K", done, total, fps, left);
    std::fflush(stderr);
}

// Draws every pass and sends it with its sound; false when stopped early.
bool capture(const options &opt, long total, DUH_SIGRENDERER *song, long *frames) {
    const bool on_terminal = isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    double shown_at = -1;
    long done = 0;
    const long last = opt.passes ? opt.passes : opt.quit_at;
    const bool finished = run_headless_passes(opt.drawing, last, opt.quit_at != 0, [&](const shown_pass &shown) {
        if (interrupted)
            return false;
        queue_frame();
        queue_sound(song, shown.outro_pass ? outro_volume : 1.0f);
        done++;
        if (on_terminal && seconds_since(start) - shown_at >= 0.25) {
            shown_at = seconds_since(start);
            show_progress(done, total, shown_at);
        }
        return feed_encoder(most_frames_waiting, most_sound_waiting);
    });
    if (on_terminal)
        std::fprintf(stderr, "\r\033[K");
    *frames = done;
    return finished && feed_encoder(0, 0);
}

void summarise(const options &opt, long frames, double taken) {
    struct stat st;
    const double size = stat(opt.out.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
    const double video = frames / 60.0;
    // The peak of this program alone; ffmpeg's memory is its own.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("intro-capture: %s: %ld frames, %.2f s of video, %.1f MB, %.1f s taken (%.2fx real time), "
                "peak memory %.1f MB\n",
                opt.out.c_str(), frames, video, size, taken, taken > 0 ? video / taken : 0, usage.ru_maxrss / 1024.0);
}

} // namespace

int main(int argc, char **argv) {
    const options opt = parse_options(argc, argv);
    const long total = opt.passes ? opt.passes : opt.quit_at + outro_passes;
    if (!on_path("ffmpeg")) {
        std::fprintf(stderr, "intro-capture: ffmpeg is not installed; install the Debian package ffmpeg "
                             "(apt-get install ffmpeg)\n");
        return 1;
    }
    catch_signals();
    if (!start_headless_intro("intro-capture", opt.drawing))
        return 1;
    DUH_SIGRENDERER *song = duh_start_sigrenderer(static_cast<DUH *>(data[DS_DEMOSONG].dat), 0, 2, 0);
    if (!song) {
        std::fprintf(stderr, "intro-capture: cannot start rendering the music\n");
        return 1;
    }
    if (!claim_output(opt.out))
        return 1;
    if (!start_encoder(opt)) {
        drop_temporary();
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    long frames = 0;
    const bool sent = capture(opt, total, song, &frames);
    const std::string failure = finish_encoder();
    duh_end_sigrenderer(song);
    stop_headless_intro();
    if (interrupted) {
        drop_temporary();
        std::fprintf(stderr, "intro-capture: interrupted; %s not written\n", opt.out.c_str());
        return 1;
    }
    if (!failure.empty() || !sent) {
        drop_temporary();
        std::fprintf(stderr, "intro-capture: encoding %s failed: %s\n", opt.out.c_str(),
                     failure.empty() ? "ffmpeg stopped reading before the end" : failure.c_str());
        return 1;
    }
    if (rename(temp_path.c_str(), opt.out.c_str()) != 0) {
        std::fprintf(stderr, "intro-capture: cannot write %s: %s\n", opt.out.c_str(), std::strerror(errno));
        drop_temporary();
        return 1;
    }
    temp_path.clear();
    summarise(opt, frames, seconds_since(start));
    return 0;
}
