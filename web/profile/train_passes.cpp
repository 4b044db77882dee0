// Runs the page's passes natively in a build of Allegro that counts where its
// code goes, so that the page's build can lay out its hot paths: passes 1 to
// N at 32 bits per pixel, Space held over some, then the exit transition.
//   train_passes PACK N
#include "headless_intro.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>

// The passes run without the library's input thread, which sound work
// could hold up.
void handle_input_if_stalled() {}

int main(int argc, char **argv) {
    drawing_options opt;
    opt.depth = 32;
    const long passes = argc == 3 ? std::atol(argv[2]) : 0;
    if (passes < 1) {
        std::fprintf(stderr, "usage: train_passes PACK N\n");
        return 2;
    }
    if (!start_headless_intro("train_passes", opt, argv[1]))
        return 1;
    for (long pass = 1; pass <= passes; pass++)
        headless_pass(pass > passes / 2 && pass <= passes / 2 + passes / 8);
    headless_outro_begin();
    while (headless_outro_pass()) {
    }
    stop_headless_intro();
    return 0;
}
