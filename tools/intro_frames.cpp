// intro-frames: renders passes of the intro without a display, exactly as the
// intro's main loop and exit transition draw them, and saves chosen frames.
#include "headless_intro.h"
#include "tool_options.h"

#include <fcntl.h>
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

// The BMP is made in memory through a file of our own: the library's file
// writes report every failure as EFAULT, and the reason (a full disk) would
// be lost. Only the writing calls do anything.
int bytes_putc(int c, void *to) {
    static_cast<std::string *>(to)->push_back(static_cast<char>(c));
    return c;
}
long bytes_fwrite(const void *p, long n, void *to) {
    static_cast<std::string *>(to)->append(static_cast<const char *>(p), static_cast<size_t>(n));
    return n;
}
int bytes_close(void *) { return 0; }
int bytes_getc(void *) { return EOF; }
int bytes_ungetc(int, void *) { return EOF; }
long bytes_fread(void *, long, void *) { return 0; }
int bytes_fseek(void *, int) { return -1; }
int bytes_feof(void *) { return 1; }
int bytes_ferror(void *) { return 0; }
const PACKFILE_VTABLE into_bytes = {bytes_close,  bytes_getc,  bytes_ungetc, bytes_fread, bytes_putc,
                                    bytes_fwrite, bytes_fseek, bytes_feof,   bytes_ferror};

// Why a write failed, as a person would say it.
std::string write_failure(int error) {
    if (error == ENOSPC)
        return "no space left on the device";
    if (error == EDQUOT)
        return "the disk quota is used up";
    return std::strerror(error);
}

// All of bytes into a new file; 0, or the errno of what failed.
int write_new_file(const std::string &path, const std::string &bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 ? 0 : errno;
}

// The whole buffer as a 24-bit BMP, whatever depth it was drawn at. It is
// written under a hidden name beside the frame's and renamed once whole, so
// a frame's name never holds part of one.
bool write_frame(const std::string &path) {
    std::string bytes;
    PACKFILE *into = pack_fopen_vtable(&into_bytes, &bytes);
    const bool made = into && save_bmp_pf(into, frame_at_24_bits(), nullptr) == 0;
    if (into)
        pack_fclose(into);
    if (!made) {
        std::fprintf(stderr, "intro-frames: cannot write %s: not enough memory for the picture\n", path.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string temp =
        path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".part-" + std::to_string(getpid());
    int error = write_new_file(temp, bytes);
    if (error == 0 && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    if (error == 0)
        error = errno;
    unlink(temp.c_str());
    std::fprintf(stderr, "intro-frames: cannot write %s: %s\n", path.c_str(), write_failure(error).c_str());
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
