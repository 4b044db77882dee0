// intro-capture's pacing against ffmpeg: how long it waits for the pipes
// in each state of its queue, and when ffmpeg counts as starved of sound.
#include "encoder_pacing.h"

#include <gtest/gtest.h>

namespace {

// Unsent sound of exactly this amount still gives a wait of 0 and one more gives -1, so the two
// cases built on it pin the limit as inclusive.
const size_t mb = 1 << 20;

struct pacing_case {
    const char *state;
    encoder_queue queue;
    // 0 means go on at once, 10 means look again after a bounded wait, and -1 means wait until the
    // sound pipe takes more.
    int wait_ms;
    bool starved;
};

// Rows sit on both sides of each threshold: 8 and 9 frames while sound is unread, 63 and 64 once
// it is all read. With both too many frames and too much sound, the sound's -1 wins over the
// frames' 10. Starved needs 64 frames, an open pipe and no unread sound together.
TEST(EncoderPacing, WaitsOnlyWhileMoreIsQueuedThanAllowed) {
    // frames, sound unsent, sound pipe open, sound unread, finishing
    const pacing_case cases[] = {
        {"nothing queued", {0, 0, true, false, false}, 0, false},
        {"a few frames, sound read", {3, 0, true, false, false}, 0, false},
        {"8 frames queued, sound in the pipe", {8, 0, true, true, false}, 0, false},
        {"9 frames, sound in the pipe: ffmpeg is busy with the picture", {9, 0, true, true, false}, 10, false},
        {"9 frames, sound all read: ffmpeg may want sound, draw on", {9, 0, true, false, false}, 0, false},
        {"63 frames, sound all read", {63, 0, true, false, false}, 0, false},
        {"64 frames, sound all read: look again", {64, 0, true, false, false}, 10, true},
        {"70 frames, sound all read", {70, 0, true, false, false}, 10, true},
        {"64 frames, sound in the pipe", {64, 0, true, true, false}, 10, false},
        {"sound up to the limit unsent", {2, mb, true, true, false}, 0, false},
        {"sound over the limit unsent: until its pipe takes more", {2, mb + 1, true, true, false}, -1, false},
        {"too many frames and sound unsent", {20, mb + 1, true, true, false}, -1, false},
        {"finishing, all sent", {0, 0, false, false, true}, 0, false},
        {"finishing, a frame left, sound closed", {1, 0, false, false, true}, 10, false},
        {"finishing, sound left", {0, 4, true, false, true}, -1, false},
        {"finishing, 64 frames left, sound closed", {64, 0, false, false, true}, 10, false},
    };
    for (const pacing_case &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(encoder_wait_ms(c.queue), c.wait_ms);
        EXPECT_EQ(encoder_starved(c.queue), c.starved);
    }
}

} // namespace
