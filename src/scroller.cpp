// Top layer: the message scrolling right to left along the bottom, bouncing
// up from y = 400 in gold and mirrored down from y = 416 in a rainbow.
#include "intro.h"
#include "layers.h"

#include "datastuffs.h"

#include <cstdlib>
#include <cstring>

// How far the message has moved, in pixels; back to 0 once it has gone.
static int scroll_x = 0;

void reset_scroller() { scroll_x = 0; }

scroll_step advance_scroll(int pos, bool space, int len, int screen_w) {
    scroll_step step;
    // Space makes the message race and flattens the bounce.
    step.scroll_x = pos + (space ? 16 : 2);
    step.amp = space ? 10 : 20;
    step.first = step.scroll_x > screen_w ? (step.scroll_x - screen_w) / 16 : 0;
    // first keeps its value, at least len, so the restarting pass draws nothing.
    if (step.scroll_x > screen_w + 16 * len)
        step.scroll_x = 0;
    return step;
}

bool scroll_draws(int i, int pos, int len) {
    // Up to the first cell that starts past the right edge.
    return i < len && 16 * i <= pos;
}

int scroll_cell_x(int i, int pos, int screen_w) { return screen_w + 16 * i - pos; }

float scroll_hue(int i, int pos) { return static_cast<float>(i + pos); }

int scroll_bounce(int i, int pos, int amp) {
    return fixtoi(amp * fixsin(angle_units(static_cast<uint32_t>(8 * i - pos))));
}

void draw_scroll_chars(int pos, int first, int amp) {
    FONT *upper = static_cast<FONT *>(data[DS_SCROLLFONT].dat);
    FONT *lower = static_cast<FONT *>(data[DS_SCROLLFONT2].dat);
    int len = static_cast<int>(std::strlen(scroll_text));
    for (int i = first; scroll_draws(i, pos, len); i++) {
        int r, g, b;
        hsv_to_rgb(scroll_hue(i, pos), 1.0f, 0.5f, &r, &g, &b);
        // One character at a time: every glyph gets its own 16-pixel cell.
        const char one[2] = {scroll_text[i], 0};
        int x = scroll_cell_x(i, pos, SCREEN_W);
        int t = std::abs(scroll_bounce(i, pos, amp));
        textout_ex(buffer, upper, one, x, 400 - t, -1, -1);
        textout_ex(buffer, lower, one, x, 416 + t, makecol(r, g, b), -1);
    }
}

void draw_scroller() {
    int len = static_cast<int>(std::strlen(scroll_text));
    scroll_step step = advance_scroll(scroll_x, key[KEY_SPACE] != 0, len, SCREEN_W);
    scroll_x = step.scroll_x;
    draw_scroll_chars(scroll_x, step.first, step.amp);
}
