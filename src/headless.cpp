// A stand-in graphics driver that gives SCREEN_W and SCREEN_H a value for
// programs that draw into memory bitmaps only.
#include "headless.h"

#include <allegro.h>

#include <cstdlib>

static GFX_DRIVER headless_driver;

// allegro_exit closes the graphics driver; this one has no screen to close.
static void drop_headless_screen() {
    if (gfx_driver == &headless_driver)
        gfx_driver = nullptr;
}

void set_headless_screen(int w, int h) {
    static bool dropped_at_exit = false;
    headless_driver.name = "headless";
    headless_driver.desc = "headless";
    headless_driver.ascii_name = "headless";
    headless_driver.w = w;
    headless_driver.h = h;
    gfx_driver = &headless_driver;
    // Registered after install_allegro's own handler, so it runs first.
    if (!dropped_at_exit)
        std::atexit(drop_headless_screen);
    dropped_at_exit = true;
}
