// The layers read the screen's size through SCREEN_W and SCREEN_H, which
// come from the graphics driver. Programs that draw without a display (the
// frame renderer, the tests, the benchmarks) stand in a driver that has a
// size and nothing else.
#pragma once

// Makes SCREEN_W and SCREEN_H read w and h; undone at exit, before the
// library shuts down.
void set_headless_screen(int w, int h);
