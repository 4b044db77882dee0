// The tick consumption of the main loop against a fake counter and a fake
// clock: the idle callback stands in for time passing while the loop waits.
#include "intro.h"
#include "pixel_helpers.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

static std::atomic<uint32_t> owed{0};
static long long now_us = 0;    // fake wall clock
static long long delivered = 0; // ticks the fake timer has counted so far
static int idles = 0;

// The timer ticks at exactly 60 Hz: tick k lands at k/60 s.
static void advance(long long us) {
    now_us += us;
    while ((delivered + 1) * 1000000 <= now_us * 60) {
        delivered++;
        owed.fetch_add(1);
    }
}

static void idle() {
    idles++;
    advance(100);
}

static void reset_clock() {
    owed.store(0);
    now_us = 0;
    delivered = 0;
    idles = 0;
}

// One pass of a loop whose drawing takes cost_us; returns whether it had to
// wait for its tick.
static bool pass(long long cost_us) {
    const int before = idles;
    consume_tick(owed, idle);
    advance(cost_us);
    return idles != before;
}

TEST(TickConsumption, ClampsWhatIsOwedToNineThenTakesOne) {
    const struct {
        uint32_t before, after;
    } cases[] = {{1, 0}, {5, 4}, {9, 8}, {10, 8}, {60, 8}, {0x80000000u, 8}, {0xFFFFFFFFu, 8}};
    for (const auto &c : cases) {
        reset_clock();
        owed.store(c.before);
        consume_tick(owed, idle);
        EXPECT_EQ(owed.load(), c.after) << "owed before: " << c.before;
        EXPECT_EQ(idles, 0) << "a tick was owed, so the loop must not wait";
    }
}

TEST(TickConsumption, WaitsUntilATickArrives) {
    reset_clock();
    consume_tick(owed, idle);
    EXPECT_GT(idles, 100);      // about 1/60 s of 100 us idles
    EXPECT_EQ(delivered, 1);    // returned on the first tick
    EXPECT_EQ(owed.load(), 0u); // and took it
}

TEST(TickConsumption, FastPassesRunAtSixtyPerSecond) {
    reset_clock();
    int passes = 0;
    while (now_us < 10 * 1000000LL) {
        pass(2000);
        passes++;
    }
    EXPECT_NEAR(passes, 600, 1);
}

TEST(TickConsumption, FiftyMillisecondPassesGiveTwentyFramesASecond) {
    reset_clock();
    for (int i = 0; i < 20; i++) // settle into the clamped state
        pass(50000);
    const long long start = now_us;
    int passes = 0;
    while (now_us - start < 5 * 1000000LL) {
        EXPECT_FALSE(pass(50000)) << "a loaded loop never waits";
        EXPECT_EQ(owed.load(), 11u) << "8 left after the clamp, plus 3 arriving during the pass";
        passes++;
    }
    EXPECT_EQ(passes, 100);
    // When the load stops, the 8 ticks still owed run back to back.
    int back_to_back = 0;
    while (!pass(1))
        back_to_back++;
    EXPECT_EQ(back_to_back, 1 + 8) << "the first unloaded pass, then 8 extra";
}

TEST(TickConsumption, OneSecondStallGivesNineBackToBackPassesAndLosesAboutFiftyOne) {
    reset_clock();
    for (int i = 0; i < 120; i++)
        pass(1000);
    const long long delivered_before = delivered;
    const long long owed_before = owed.load();
    pass(1000000); // this pass is held up for a second
    const long long arrived = delivered - delivered_before;
    EXPECT_NEAR(arrived, 60, 1);
    int back_to_back = 0;
    while (!pass(100))
        back_to_back++;
    EXPECT_EQ(back_to_back, 9);
    const long long lost = owed_before + arrived - back_to_back;
    EXPECT_NEAR(lost, 51, 1);
}

// The real start of the loop, on the real pack and a memory screen: ticks
// owed from before it must not run a pass. The test stands in for the
// timer, delivering one tick half a second in unless the loop has already
// drawn without one; a held mouse button ends the loop after one pass.
TEST(IntroStart, FirstPassWaitsForAFreshTickWhateverWasOwed) {
    data = pixels::pack_at(32);
    ASSERT_NE(data, nullptr);
    buffer = pixels::blank_screen();
    screen = pixels::blank_screen();
    const uint32_t before = frame;
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> frame_at_tick{~0u};
    std::thread timer([&] {
        for (int i = 0; i < 50 && !returned.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (returned.load())
            return;
        frame_at_tick.store(frame);
        ticks.fetch_add(1);
    });
    ticks.store(9);
    mouse_b = 1;
    EXPECT_EQ(start_intro(), 1);
    returned.store(true);
    timer.join();
    mouse_b = 0;
    EXPECT_EQ(frame, before + 1) << "one pass";
    EXPECT_EQ(frame_at_tick.load(), before) << "the pass ran before the fresh tick came";
    EXPECT_EQ(ticks.load(), 0u) << "owed ticks left over from before the loop";
    destroy_bitmap(screen);
    screen = nullptr;
    destroy_bitmap(buffer);
}

// A stop signal 5 ms into the wait, before the tick is due.
static void idle_then_stop() {
    idle();
    if (idles == 50)
        stop_signal = SIGTERM;
}

TEST(TickConsumption, AStopSignalEndsTheWaitAndEveryLaterPassWithoutTakingATick) {
    reset_clock();
    EXPECT_FALSE(consume_tick(owed, idle_then_stop));
    EXPECT_EQ(idles, 50) << "the wait must end on its first look after the signal";
    EXPECT_EQ(delivered, 0);
    owed.store(3);
    EXPECT_FALSE(consume_tick(owed, idle));
    EXPECT_EQ(owed.load(), 3u) << "a tick was taken after the signal";
    EXPECT_EQ(idles, 50);
    stop_signal = 0;
    EXPECT_TRUE(consume_tick(owed, idle));
    EXPECT_EQ(owed.load(), 2u);
}
