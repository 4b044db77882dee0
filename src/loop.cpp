// The frame clock, the main loop that draws and presents one frame per tick,
// and the exit transition that spins the last frame away.
#include "intro.h"
#include "platform.h"

volatile std::sig_atomic_t stop_signal = 0;
std::atomic<uint32_t> ticks{0};
uint32_t frame = 0;
BITMAP *buffer = nullptr;
DATAFILE *data = nullptr;
AL_DUH_PLAYER *player = nullptr;

fixed outro_angle = 0;
fixed outro_zoom = 0;
float outro_volume = 1.0f;

// At most 9 ticks are owed: after a stall the animation slows down instead
// of racing through every tick it missed. A stop signal ends the wait too.
bool consume_tick(std::atomic<uint32_t> &owed, void (*idle)()) {
    for (;;) {
        if (stop_signal)
            return false;
        if (owed.load() > 0)
            break;
        idle();
    }
    if (owed.load() > 9)
        owed.store(9);
    owed.fetch_sub(1);
    return true;
}

static void yield_slice() { rest(0); }

// The buttons pressed since the loop last looked, latched by the library as
// each press comes in: a click over before the next pass still ends the
// intro, which reading mouse_b alone would miss.
static std::atomic<int> buttons_pressed{0};

static void latch_press(int flags) {
    const int pressed = (flags & MOUSE_FLAG_LEFT_DOWN ? 1 : 0) | (flags & MOUSE_FLAG_RIGHT_DOWN ? 2 : 0) |
                        (flags & MOUSE_FLAG_MIDDLE_DOWN ? 4 : 0);
    if (pressed)
        buttons_pressed.fetch_or(pressed);
}

void reset_layers() {
    frame = 0;
    for (const layer &l : layers)
        if (l.reset)
            l.reset();
}

void draw_intro_pass() {
    frame++;
    acquire_bitmap(buffer);
    for (const layer &l : layers)
        l.draw();
    release_bitmap(buffer);
}

void present_frame() {
    acquire_screen();
    blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    release_screen();
}

int run_intro() {
    buttons_pressed.store(0);
    mouse_callback = latch_press;
    for (;;) {
        if (!consume_tick(ticks, yield_slice))
            return 0;
        draw_intro_pass();
        present_frame();
        al_poll_duh(player);
        handle_input_if_stalled();
        if (keypressed()) {
            const int k = readkey();
            if ((k >> 8) != KEY_SPACE)
                return k >> 8;
        }
        const int buttons = mouse_b | buttons_pressed.exchange(0);
        if (buttons > 0)
            return buttons;
    }
}

// The ticks counted while the program started up are not owed to the
// intro: its first pass waits for a fresh one.
int start_intro() {
    ticks.store(0);
    return run_intro();
}

// Top-left corner at which the snapshot, scaled by zoom, stays centred.
void outro_corner(int w, int h, fixed zoom, int *x, int *y) {
    *x = fixtoi((w / 2) * (0x10000 - zoom));
    *y = fixtoi((h / 2) * (0x10000 - zoom));
}

void outro_begin(BITMAP *snapshot) {
    outro_zoom = 0x10000;
    outro_angle = 0;
    outro_volume = 1.0f;
    blit(buffer, snapshot, 0, 0, 0, 0, buffer->w, buffer->h);
    clear_to_color(buffer, makecol(0, 0, 0));
}

// Every pass darkens what earlier passes drew, so the shrinking copies leave
// a fading trail; the zoom doubles as the music volume.
bool outro_pass(BITMAP *snapshot) {
    outro_angle += 0x10000;
    outro_zoom -= outro_zoom_step;
    acquire_bitmap(buffer);
    set_trans_blender(32, 32, 32, 32);
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    rectfill(buffer, 0, 0, buffer->w - 1, buffer->h - 1, makecol(0, 0, 0));
    drawing_mode(DRAW_MODE_SOLID, nullptr, 0, 0);
    if (outro_zoom >= 0) {
        int x, y;
        outro_corner(buffer->w, buffer->h, outro_zoom, &x, &y);
        rotate_scaled_sprite(buffer, snapshot, x, y, outro_angle, outro_zoom);
        outro_volume = static_cast<float>(fixtof(outro_zoom));
        al_duh_set_volume(player, outro_volume);
    }
    release_bitmap(buffer);
    return outro_zoom >= outro_zoom_end;
}

// What outro_pass leaves in outro_volume after n passes, for a player that
// must know the whole fade ahead (the page's audio thread): the zoom, held
// from the last pass that still draws.
float outro_volume_after(int n) {
    const int last_drawn = 0x10000 / outro_zoom_step;
    return static_cast<float>(fixtof(0x10000 - outro_zoom_step * (n < last_drawn ? n : last_drawn)));
}

void run_outro(BITMAP *snapshot) {
    outro_begin(snapshot);
    for (;;) {
        if (!consume_tick(ticks, yield_slice))
            return;
        const bool more = outro_pass(snapshot);
        present_frame();
        al_poll_duh(player);
        if (!more)
            return;
    }
}
