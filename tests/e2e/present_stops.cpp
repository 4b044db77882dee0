// Loaded into the real intro (LD_PRELOAD) by the end-to-end tests that follow
// its window picture by picture: each time its main thread has put a whole
// 640x480 picture into its window and the X server holds it, the program
// stops itself (SIGSTOP) until the test has read the window and lets it go on
// (SIGCONT). The count of stops is the count of pictures presented, whatever
// the machine's load; the program itself is not changed.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

static void stop_once_shown(Display *d, unsigned int width, unsigned int height) {
    // Smaller images are the window's icon and cursor. The library's
    // background thread also redraws an exposed window; that is not a
    // presented pass.
    if (width != 640 || height != 480 || syscall(SYS_gettid) != getpid())
        return;
    // Until the request reaches the server the window still shows the last
    // picture, and the shared image may be overwritten by the next pass.
    XSync(d, False);
    raise(SIGSTOP);
}

extern "C" Bool XShmPutImage(Display *d, Drawable w, GC gc, XImage *image, int src_x, int src_y, int dst_x, int dst_y,
                             unsigned int width, unsigned int height, Bool send_event) {
    static const auto real = reinterpret_cast<decltype(&XShmPutImage)>(dlsym(RTLD_NEXT, "XShmPutImage"));
    const Bool done = real(d, w, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event);
    stop_once_shown(d, width, height);
    return done;
}

extern "C" int XPutImage(Display *d, Drawable w, GC gc, XImage *image, int src_x, int src_y, int dst_x, int dst_y,
                         unsigned int width, unsigned int height) {
    static const auto real = reinterpret_cast<decltype(&XPutImage)>(dlsym(RTLD_NEXT, "XPutImage"));
    const int done = real(d, w, gc, image, src_x, src_y, dst_x, dst_y, width, height);
    stop_once_shown(d, width, height);
    return done;
}
