// intro-capture: the intro as a video file with its music, frame-exact and
// faster than real time. Passes are drawn without a display as intro-frames
// draws them, the module is rendered by DUMB as the intro's player renders
// it, and both are piped to an ffmpeg child that encodes them.
#include "datastuffs.h"
#include "encoder_pacing.h"
#include "headless_intro.h"
#include "intro.h"
#include "platform.h"
#include "tool_options.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

const int width = window_w;
const int height = window_h;
const int rate = sample_rate;
// One pass is one tick of the intro's clock.
const int samples_per_pass = rate / pass_rate;
const size_t frame_bytes = static_cast<size_t>(width) * height * 3;

// The encoder child, the pipes that feed it and what waits to go down them.
struct encoder_state {
    pid_t pid = -1;
    int video_fd = -1;
    int audio_fd = -1;
    // ffmpeg's messages, and its progress reports (how many frames it has
    // encoded), each in a file of its own in memory.
    int log_fd = -1;
    int progress_fd = -1;
    // Written under this name beside the output, renamed at the end.
    std::string temp_path;
    std::deque<std::vector<unsigned char>> frames_waiting;
    std::vector<std::vector<unsigned char>> spare_frames;
    size_t front_frame_sent = 0;
    std::vector<unsigned char> sound_waiting;
    size_t sound_sent = 0;
    // When ffmpeg last took or made anything, and whether it was ended for
    // taking nothing for too long after a stop.
    std::chrono::steady_clock::time_point last_progress;
    bool stuck = false;
    // Asked to end, ffmpeg ended by itself: it finished the file with what
    // it had taken.
    bool finished_when_asked = false;
};

encoder_state enc;

// What the progress line goes by.
struct progress_state {
    std::chrono::steady_clock::time_point start;
    long total = 0;
    long drawn = 0;
    bool on_terminal = false;
    double looked_at = -1;
};

progress_state progress;

// The file never fills its file system: it is estimated before the start,
// and the capture stops while the estimate of what it has drawn still
// leaves the margin free.
struct space_state {
    // Bytes a pass takes in the file, as measured on the intro's frames
    // (Ut Video about 336 kB, H.264 about 101 kB at CRF 18), rounded up.
    double pass_bytes = 0;
    // Kept free: the smaller of 1 % of the file system and 100 MB.
    double margin = 0;
    // Whether the capture stopped for space.
    bool stopped = false;
};

space_state space;

// The index and whatever else the encoder writes at the end: a fixed part
// and a few bytes a pass, generously.
const double trailer_bytes = 256e3;
const double trailer_pass_bytes = 64;

// After a stop, an ffmpeg that takes and makes nothing for this long is
// stuck: its pipes are closed, then it is asked to end, then killed.
const double stuck_after_s = 5;
const double end_grace_s = 3;

// SIGINT, SIGTERM or SIGHUP: the first ends the capture where it is, the
// second abandons it. The last one's number is in stop_signal (platform.h).
volatile sig_atomic_t stop_requests = 0;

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

// The output may be written: not a folder, and new unless -y.
bool may_write(const capture_options &opt) {
    struct stat st;
    if (stat(opt.out.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "intro-capture: cannot write %s: it is a directory\n", opt.out.c_str());
        return false;
    }
    if (!opt.overwrite) {
        std::fprintf(stderr, "intro-capture: %s already exists; give -y to overwrite it\n", opt.out.c_str());
        return false;
    }
    return true;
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
    enc.temp_path = temporary_name(out);
    const int fd = open(enc.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "intro-capture: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        enc.temp_path.clear();
        return false;
    }
    close(fd);
    return true;
}

void drop_temporary() {
    if (!enc.temp_path.empty())
        unlink(enc.temp_path.c_str());
    enc.temp_path.clear();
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

std::vector<std::string> encoder_arguments(const capture_options &opt) {
    // Video on descriptor 3, sound on descriptor 4, progress reports to 5.
    // Both formats are given, so ffmpeg need not read ahead to learn them:
    // reading one stream far ahead of the other would stall the pipes.
    const std::string fps = std::to_string(pass_rate);
    std::vector<std::string> args = words("ffmpeg -nostdin -hide_banner -loglevel error -y"
                                          " -progress pipe:5 -stats_period 0.25"
                                          " -probesize 32 -analyzeduration 0 -f rawvideo -pix_fmt gbrp"
                                          " -video_size " +
                                          std::to_string(width) + "x" + std::to_string(height) + " -framerate " + fps +
                                          " -i pipe:3"
                                          " -probesize 32 -analyzeduration 0 -f s16le -ar " +
                                          std::to_string(rate) +
                                          " -ac 2 -i pipe:4"
                                          " -map 0:v:0 -map 1:a:0");
    const std::string master = " -c:v utvideo -c:a flac -f matroska";
    // Converted to BT.709 colours at the window's size, then each pixel
    // made a square block of upload_scale (4) pixels a side, so every 2x2
    // block of subsampled colour lies inside one pixel. At this size the
    // slower presets took three times as long for files about a twentieth
    // smaller.
    const std::string upload = " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p,"
                               "scale=" +
                               std::to_string(width * upload_scale) + ":" + std::to_string(height * upload_scale) +
                               ":flags=neighbor,format=yuv420p"
                               " -c:v libx264 -preset veryfast -crf 18 -colorspace bt709 -color_primaries bt709"
                               " -color_trc bt709 -color_range tv -r " +
                               fps + " -c:a aac -b:a 192k -ar 48000 -movflags +faststart -f mp4";
    for (const std::string &w : words(opt.mp4 ? upload : master))
        args.push_back(w);
    args.push_back(enc.temp_path);
    return args;
}

// In the child: the pipes' read ends become descriptors 3 and 4, ffmpeg's
// messages go to the log and its progress to descriptor 5.
[[noreturn]] void exec_encoder(const std::vector<std::string> &args, int video_in, int audio_in) {
    // A process group of its own: Ctrl+C on the terminal is for this
    // program, which ends the video where it wants it to end.
    setpgid(0, 0);
    // Moved out of the way first: any of them may be 3 to 5 now.
    const int v = fcntl(video_in, F_DUPFD_CLOEXEC, 10);
    const int a = fcntl(audio_in, F_DUPFD_CLOEXEC, 10);
    const int l = fcntl(enc.log_fd, F_DUPFD_CLOEXEC, 10);
    const int p = fcntl(enc.progress_fd, F_DUPFD_CLOEXEC, 10);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (v < 0 || a < 0 || l < 0 || p < 0 || null < 0 || dup2(v, 3) < 0 || dup2(a, 4) < 0 || dup2(p, 5) < 0 ||
        dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(l, 2) < 0)
        _exit(127);
    // Ignored or caught signals: ffmpeg gets the defaults.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
    std::vector<char *> argv;
    for (const std::string &s : args)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    dprintf(2, "cannot run ffmpeg: %s\n", std::strerror(errno));
    _exit(127);
}

bool start_encoder(const capture_options &opt) {
    int video[2], audio[2];
    enc.log_fd = memfd_create("ffmpeg-log", MFD_CLOEXEC);
    enc.progress_fd = memfd_create("ffmpeg-progress", MFD_CLOEXEC);
    if (enc.log_fd < 0 || enc.progress_fd < 0 || pipe2(video, O_CLOEXEC) != 0 || pipe2(audio, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "intro-capture: cannot make pipes for ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    const std::vector<std::string> args = encoder_arguments(opt);
    enc.pid = fork();
    if (enc.pid < 0) {
        std::fprintf(stderr, "intro-capture: cannot start ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    if (enc.pid == 0)
        exec_encoder(args, video[0], audio[0]);
    close(video[0]);
    close(audio[0]);
    enc.video_fd = video[1];
    enc.audio_fd = audio[1];
    enc.last_progress = std::chrono::steady_clock::now();
    // Fewer, larger writes of the frames; the default size still works.
    fcntl(enc.video_fd, F_SETPIPE_SZ, 1 << 20);
    fcntl(enc.video_fd, F_SETFL, O_NONBLOCK);
    fcntl(enc.audio_fd, F_SETFL, O_NONBLOCK);
    return true;
}

// Writes what the pipe takes now; false when the encoder is gone.
bool send(int fd, const unsigned char *bytes, size_t size, size_t *sent) {
    const ssize_t n = write(fd, bytes + *sent, size - *sent);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    *sent += static_cast<size_t>(n);
    enc.last_progress = std::chrono::steady_clock::now();
    return true;
}

// Stopped, and ffmpeg has taken nothing for too long.
bool stuck_after_stop() {
    if (!stop_requests ||
        std::chrono::steady_clock::now() - enc.last_progress < std::chrono::duration<double>(stuck_after_s))
        return false;
    enc.stuck = true;
    return true;
}

bool unread(int fd) {
    int n = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

// ffmpeg logs errors only, so anything in its log means it has failed.
bool encoder_complained() {
    struct stat st;
    return fstat(enc.log_fd, &st) == 0 && st.st_size > 0;
}

void close_sound() {
    close(enc.audio_fd);
    enc.audio_fd = -1;
}

// Feeds the encoder what its pipes take now, waiting for them while more
// waits than encoder_wait_ms allows. Finishing, it sends all, ending the
// sound as soon as it is all sent. False when ffmpeg stopped taking input,
// or the capture is abandoned.
bool feed_encoder(bool finishing) {
    for (;;) {
        if (stop_requests > 1 || stuck_after_stop())
            return false;
        const size_t sound_unsent = enc.sound_waiting.size() - enc.sound_sent;
        if (finishing && sound_unsent == 0 && enc.audio_fd >= 0)
            close_sound();
        const encoder_queue queue = {enc.frames_waiting.size(), sound_unsent, enc.audio_fd >= 0, unread(enc.audio_fd),
                                     finishing};
        if (queue.frames == 0 && queue.sound_unsent == 0)
            return true;
        // Once stopped, the wait is cut short to look at the time.
        const int paced = encoder_wait_ms(queue);
        const int wait = stop_requests && (paced < 0 || paced > 100) ? 100 : paced;
        pollfd fds[2] = {{enc.video_fd, 0, 0}, {enc.audio_fd, 0, 0}};
        if (queue.frames > 0)
            fds[0].events = POLLOUT;
        if (queue.sound_unsent > 0)
            fds[1].events = POLLOUT;
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && paced == 0)
            return true;
        if (ready == 0) {
            // Starved of sound and failed: its sound reader returns once
            // the pipe is closed, and ffmpeg can end.
            if (!encoder_starved(queue) || !encoder_complained())
                continue;
            close_sound();
            return false;
        }
        if (ready < 0)
            continue;
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (fds[0].revents & POLLOUT) {
            if (!send(enc.video_fd, enc.frames_waiting.front().data(), frame_bytes, &enc.front_frame_sent))
                return false;
            if (enc.front_frame_sent == frame_bytes) {
                enc.spare_frames.push_back(std::move(enc.frames_waiting.front()));
                enc.frames_waiting.pop_front();
                enc.front_frame_sent = 0;
            }
        }
        if ((fds[1].revents & POLLOUT) &&
            !send(enc.audio_fd, enc.sound_waiting.data(), enc.sound_waiting.size(), &enc.sound_sent))
            return false;
        if (enc.sound_sent == enc.sound_waiting.size()) {
            enc.sound_waiting.clear();
            enc.sound_sent = 0;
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
    if (!enc.spare_frames.empty()) {
        frame = std::move(enc.spare_frames.back());
        enc.spare_frames.pop_back();
    }
    frame.resize(frame_bytes);
    split_into_planes(frame.data());
    enc.frames_waiting.push_back(std::move(frame));
}

void queue_sound(DUH_SIGRENDERER *song, float volume) {
    short samples[samples_per_pass * 2] = {};
    duh_render(song, 16, 0, volume, 65536.0f / rate, samples_per_pass, samples);
    // Sent as little-endian 16-bit, the order ffmpeg is told to read.
    if (enc.sound_sent > 0 && enc.sound_sent * 2 > enc.sound_waiting.size()) {
        enc.sound_waiting.erase(enc.sound_waiting.begin(),
                                enc.sound_waiting.begin() + static_cast<long>(enc.sound_sent));
        enc.sound_sent = 0;
    }
    for (short s : samples) {
        enc.sound_waiting.push_back(static_cast<unsigned char>(s & 0xff));
        enc.sound_waiting.push_back(static_cast<unsigned char>((s >> 8) & 0xff));
    }
}

// The last thing ffmpeg said, for a one-line report; its closing
// "Conversion failed!" names no cause, so the line before it is taken.
std::string last_log_line() {
    std::string log;
    char piece[4096];
    ssize_t n;
    lseek(enc.log_fd, 0, SEEK_SET);
    while ((n = read(enc.log_fd, piece, sizeof piece)) > 0)
        log.append(piece, static_cast<size_t>(n));
    std::string line;
    do {
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' '))
            log.pop_back();
        const size_t nl = log.find_last_of("\r\n");
        line = nl == std::string::npos ? log : log.substr(nl + 1);
        log.resize(nl == std::string::npos ? 0 : nl);
    } while ((line == "Conversion failed!" || line.size() < 3 || line.compare(line.size() - 3, 3, " --") == 0) &&
             !log.empty());
    return line;
}

void note_stop(int sig) {
    stop_requests = stop_requests + 1;
    stop_signal = sig;
}

void catch_signals() {
    // A dead encoder shows as a failed write, not as a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&sa.sa_mask, sig);
    // No SA_RESTART: a wait for ffmpeg is interrupted, to be abandoned.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How many frames ffmpeg has encoded, from the last of its progress reports.
long frames_encoded() {
    struct stat st;
    if (fstat(enc.progress_fd, &st) != 0)
        return 0;
    char tail[2048];
    const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail - 1));
    const ssize_t n = pread(enc.progress_fd, tail, sizeof tail - 1, from);
    if (n <= 0)
        return 0;
    tail[n] = 0;
    const std::string text(tail, static_cast<size_t>(n));
    const size_t at = text.rfind("\nframe=");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 7);
}

double megabytes(double bytes) { return bytes / 1e6; }

// A size in the unit that fits it: 6.6 GB, 20.0 MB, 512 kB.
std::string size_text(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
    return text;
}

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The progress line, on a terminal; speed and time left count the frames
// ffmpeg has encoded, not those handed to it.
void show_progress(long encoded, double size, double elapsed) {
    std::string line =
        "intro-capture: pass " + std::to_string(progress.drawn) + " of " + std::to_string(progress.total);
    char figures[128];
    std::snprintf(figures, sizeof figures, ", %.1f MB", megabytes(size));
    line += figures;
    if (encoded > 0 && elapsed > 0) {
        const double per_second = encoded / elapsed;
        std::snprintf(figures, sizeof figures, ", %.2fx real time, %s left", per_second / pass_rate,
                      clock_text((progress.total - encoded) / per_second, true).c_str());
        line += figures;
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

// Four times a second, on a terminal: the progress line.
void look_at_progress() {
    const double now = seconds_since(progress.start);
    if (!progress.on_terminal || now - progress.looked_at < 0.25)
        return;
    progress.looked_at = now;
    show_progress(frames_encoded(), static_cast<double>(file_size(enc.temp_path)), now);
}

// The folder the output goes in, whose file system holds it.
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Bytes free on the file system of path and its whole size; false when
// they cannot be read.
bool file_system_space(const std::string &path, double *free, double *whole) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0)
        return false;
    *free = static_cast<double>(fs.f_bavail) * fs.f_frsize;
    *whole = static_cast<double>(fs.f_blocks) * fs.f_frsize;
    return true;
}

double estimated_bytes(long passes) { return trailer_bytes + passes * (space.pass_bytes + trailer_pass_bytes); }

// Before any work: whether the file's estimate fits beside the margin.
// Refused, it says so in one line, naming the option that goes on anyway;
// given that option, it warns in one line instead.
bool estimate_fits(const capture_options &opt, long passes) {
    space.pass_bytes = opt.mp4 ? 105e3 : 345e3;
    double free = 0, whole = 0;
    if (!file_system_space(folder_of(opt.out), &free, &whole))
        return true;
    space.margin = std::min(0.01 * whole, 100e6);
    const double needed = estimated_bytes(passes);
    if (needed <= free - space.margin)
        return true;
    std::fprintf(stderr,
                 "intro-capture: %s%s would take about %s, and its file system has %s free, of which %s stay free",
                 opt.start_anyway ? "warning: " : "", opt.out.c_str(), size_text(needed).c_str(),
                 size_text(free).c_str(), size_text(space.margin).c_str());
    if (opt.start_anyway)
        std::fprintf(stderr, ": the capture stops when it gets there\n");
    else
        std::fprintf(stderr, "; give --start-anyway to start all the same (the capture stops before it fills the "
                             "file system)\n");
    return opt.start_anyway;
}

// Before each pass: whether the file, with this pass and everything drawn
// before it encoded, would still leave the margin free. The file's own
// bytes count as room: they are part of the estimate.
bool room_for_pass(long pass) {
    double free = 0, whole = 0;
    if (!file_system_space(enc.temp_path, &free, &whole))
        return true;
    return estimated_bytes(pass) <= free + static_cast<double>(file_size(enc.temp_path)) - space.margin;
}

// Draws every pass and sends it with its sound; false when ffmpeg stopped
// taking it or the capture was abandoned. Stopped once, it sends what it
// drew so far and ends there.
bool capture(const capture_options &opt, DUH_SIGRENDERER *song) {
    const long last = opt.passes ? opt.passes : opt.quit_at;
    const bool finished = run_headless_passes(opt.drawing, last, opt.quit_at != 0, [&](const shown_pass &shown) {
        if (stop_requests)
            return false;
        if (!room_for_pass(progress.drawn + 1)) {
            space.stopped = true;
            return false;
        }
        queue_frame();
        queue_sound(song, shown.outro_pass ? outro_volume : 1.0f);
        progress.drawn++;
        look_at_progress();
        // ffmpeg logs errors only: a full disk is written off at once,
        // not after everything else has been encoded in vain.
        return !encoder_complained() && feed_encoder(false);
    });
    return (finished || stop_requests == 1 || space.stopped) && feed_encoder(true);
}

// Closes the pipes and waits for ffmpeg to finish out; empty when it
// finished well, otherwise why not. Abandoned meanwhile, ffmpeg is killed.
std::string finish_encoder() {
    if (enc.video_fd >= 0)
        close(enc.video_fd);
    if (enc.audio_fd >= 0)
        close(enc.audio_fd);
    enc.video_fd = enc.audio_fd = -1;
    // ffmpeg encodes what it holds, the progress line going on meanwhile.
    // After a stop, one that makes no progress is asked to end, then killed.
    int status = 0;
    long encoded = -1;
    long size = -1;
    bool asked = false;
    std::chrono::steady_clock::time_point asked_at;
    enc.last_progress = std::chrono::steady_clock::now();
    for (;;) {
        if (stop_requests > 1)
            kill(enc.pid, SIGKILL);
        const pid_t ended = waitpid(enc.pid, &status, WNOHANG);
        if (ended == enc.pid || (ended < 0 && errno != EINTR))
            break;
        const long now_encoded = frames_encoded(), now_size = file_size(enc.temp_path);
        if (now_encoded != encoded || now_size != size) {
            encoded = now_encoded;
            size = now_size;
            enc.last_progress = std::chrono::steady_clock::now();
        }
        if (!asked && (enc.stuck || stuck_after_stop())) {
            kill(enc.pid, SIGTERM);
            asked = true;
            asked_at = std::chrono::steady_clock::now();
        } else if (asked && seconds_since(asked_at) > end_grace_s) {
            kill(enc.pid, SIGKILL);
        }
        look_at_progress();
        usleep(20000);
    }
    if (progress.on_terminal)
        std::fprintf(stderr, "\r\033[K");
    enc.pid = -1;
    enc.finished_when_asked = asked && WIFEXITED(status);
    if (WIFSIGNALED(status))
        return "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    if (WEXITSTATUS(status) == 0)
        return "";
    std::string why = "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    const std::string said = last_log_line();
    return said.empty() ? why : why + ": " + said;
}

// Runs ffprobe on the file ffmpeg made; what it printed on its standard
// output, or on its standard error when it failed.
bool probe(const std::vector<std::string> &args, std::string *said) {
    const int out = memfd_create("ffprobe-out", MFD_CLOEXEC);
    const int err = memfd_create("ffprobe-err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        *said = std::string("cannot run ffprobe: ") + std::strerror(errno);
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group: Ctrl+C now is for this program, which
        // finishes the file it has.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        dprintf(2, "cannot run ffprobe: %s\n", std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ran = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const int from = ran ? out : err;
    said->clear();
    char piece[4096];
    ssize_t n;
    lseek(from, 0, SEEK_SET);
    while ((n = read(from, piece, sizeof piece)) > 0)
        said->append(piece, static_cast<size_t>(n));
    close(out);
    close(err);
    if (pid < 0)
        *said = std::string("cannot start ffprobe: ") + std::strerror(errno);
    return ran;
}

// Whether ffprobe reads the video and the sound back from what ffmpeg
// wrote, all frames of them when frames is not 0; empty when it does,
// otherwise why not. An encoder can end well and leave nothing playable.
std::string unplayable(long frames) {
    const long size = file_size(enc.temp_path);
    if (size == 0)
        return "ffmpeg wrote nothing";
    std::string said;
    if (!probe({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", "-of",
                "default=nw=1", enc.temp_path},
               &said)) {
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
            said.pop_back();
        const size_t nl = said.find_last_of('\n');
        return "ffprobe cannot read the " + std::to_string(size) + " bytes ffmpeg wrote" +
               (said.empty() ? "" : ": " + (nl == std::string::npos ? said : said.substr(nl + 1)));
    }
    // codec_type= and nb_read_packets= for each stream in turn; the video
    // has a packet a frame.
    long video = -1, sound = -1;
    std::string type;
    size_t at = 0;
    while (at < said.size()) {
        const size_t end = std::min(said.find('\n', at), said.size());
        const std::string line = said.substr(at, end - at);
        at = end + 1;
        if (line.rfind("codec_type=", 0) == 0)
            type = line.substr(11);
        else if (line.rfind("nb_read_packets=", 0) == 0 && type == "video" && video < 0)
            video = std::atol(line.c_str() + 16);
        else if (line.rfind("nb_read_packets=", 0) == 0 && type == "audio" && sound < 0)
            sound = std::atol(line.c_str() + 16);
    }
    if (video <= 0)
        return "ffprobe finds no video frames in what ffmpeg wrote";
    if (frames > 0 && video != frames)
        return "ffprobe reads back " + std::to_string(video) + " of the " + std::to_string(frames) + " frames";
    if (sound <= 0)
        return "ffprobe finds no sound in what ffmpeg wrote";
    return "";
}

void summarise(const capture_options &opt, long frames, double taken) {
    const double size = megabytes(static_cast<double>(file_size(opt.out)));
    const double video = frames / static_cast<double>(pass_rate);
    // The peak of this program alone; ffmpeg's memory is its own.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("intro-capture: %s: %ld frames, %.2f s of video, %.1f MB, %.1f s taken (%.2fx real time), "
                "peak memory %.1f MB\n",
                opt.out.c_str(), frames, video, size, taken, taken > 0 ? video / taken : 0, usage.ru_maxrss / 1024.0);
}

// Ends a run that was stopped and left nothing: the status a shell gives
// a program its signal ended.
int abandoned(const capture_options &opt, const char *when) {
    drop_temporary();
    std::fprintf(stderr, "intro-capture: stopped %s; %s not written\n", when, opt.out.c_str());
    return 128 + stop_signal;
}

} // namespace

int main(int argc, char **argv) {
    capture_options opt;
    const reading read = read_capture_options(argc, argv, &opt);
    if (read.outcome != reading_go_on)
        return say_reading(read);
    warn_space_outside("intro-capture", opt.drawing, opt.passes ? opt.passes : opt.quit_at);
    if (!may_write(opt))
        return 1;
    for (const char *program : {"ffmpeg", "ffprobe"}) {
        if (!on_path(program)) {
            std::fprintf(stderr,
                         "intro-capture: %s is not installed; install the Debian package ffmpeg "
                         "(apt-get install ffmpeg)\n",
                         program);
            return 1;
        }
    }
    if (!estimate_fits(opt, opt.passes ? opt.passes : opt.quit_at + outro_length))
        return 1;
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

    progress.start = std::chrono::steady_clock::now();
    progress.total = opt.passes ? opt.passes : opt.quit_at + outro_length;
    progress.on_terminal = isatty(STDERR_FILENO);
    const bool sent = capture(opt, song);
    const std::string failure = finish_encoder();
    const long frames = progress.drawn;
    duh_end_sigrenderer(song);
    stop_headless_intro();
    if (stop_requests > 1)
        return abandoned(opt, "twice");
    if (stop_requests && frames == 0)
        return abandoned(opt, "before the first pass");
    if (enc.stuck && !enc.finished_when_asked)
        return abandoned(opt, "and ffmpeg, which had stopped taking the video, was ended");
    if (enc.stuck) {
        if (!unplayable(0).empty() || rename(enc.temp_path.c_str(), opt.out.c_str()) != 0)
            return abandoned(opt, "and ffmpeg, which had stopped taking the video, was ended");
        enc.temp_path.clear();
        std::fprintf(stderr,
                     "intro-capture: stopped; ffmpeg had stopped taking the video and was asked to finish: %s "
                     "holds what it had taken\n",
                     opt.out.c_str());
        return 128 + stop_signal;
    }
    if (space.stopped && frames == 0) {
        drop_temporary();
        std::fprintf(stderr, "intro-capture: %s not written: its file system has less than %s free, which stay free\n",
                     opt.out.c_str(), size_text(space.margin).c_str());
        return 1;
    }
    const std::string why = !failure.empty() ? failure
                            : !sent          ? "ffmpeg stopped reading before the end"
                                             : unplayable(frames);
    if (!why.empty()) {
        drop_temporary();
        std::fprintf(stderr, "intro-capture: encoding %s failed: %s\n", opt.out.c_str(), why.c_str());
        return 1;
    }
    if (rename(enc.temp_path.c_str(), opt.out.c_str()) != 0) {
        std::fprintf(stderr, "intro-capture: cannot write %s: %s\n", opt.out.c_str(), std::strerror(errno));
        drop_temporary();
        return 1;
    }
    enc.temp_path.clear();
    const std::string length = clock_text(frames / static_cast<double>(pass_rate), false);
    if (space.stopped)
        std::fprintf(stderr,
                     "intro-capture: stopped at pass %ld (%s of video) to leave %s of its file system free; %s "
                     "holds what was made\n",
                     frames, length.c_str(), size_text(space.margin).c_str(), opt.out.c_str());
    else if (stop_requests)
        std::fprintf(stderr, "intro-capture: stopped at pass %ld (%s of video)\n", frames, length.c_str());
    summarise(opt, frames, seconds_since(progress.start));
    return space.stopped ? 1 : stop_requests ? 128 + stop_signal : 0;
}
