// The sine scroller's position, the characters each call draws, where and in
// which colour, the restart of the message, Space, and the message itself.
#include "layers.h"
#include "pixel_helpers.h"

#include "datastuffs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int screen_w = 640;

int message_length() { return static_cast<int>(std::strlen(scroll_text)); }

// One call of the scroller: the new position and the characters it draws.
struct call {
    int scroll_x;
    int amp;
    std::vector<int> drawn;
};

// Advances the position by one tick, writes it back for the next call, and collects the indices
// from step.first for as long as scroll_draws accepts them. It works on plain numbers, so the
// tests need no bitmap or font.
call scroll_call(int *scroll_x, bool space, int len) {
    scroll_step step = advance_scroll(*scroll_x, space, len, screen_w);
    *scroll_x = step.scroll_x;
    call c{step.scroll_x, step.amp, {}};
    for (int i = step.first; scroll_draws(i, step.scroll_x, len); i++)
        c.drawn.push_back(i);
    return c;
}

// Cell x is screen_w - scroll_x + 16 × i, so character 0 is at 638 when scroll_x is 2. The two
// rows move apart by the same t, from 400 upwards and from 416 downwards.
struct first_call_case {
    int x;
    int upper_y;
    int lower_y;
};

TEST(Scroller, FirstCallsDrawCharacterZeroComingIn) {
    const first_call_case cases[] = {
        {638, 399, 417}, {636, 398, 418}, {634, 397, 419}, {632, 396, 420}, {630, 395, 421},
    };
    int scroll_x = 0;
    for (const first_call_case &c : cases) {
        call now = scroll_call(&scroll_x, false, message_length());
        SCOPED_TRACE(testing::Message() << "scroll_x " << now.scroll_x);
        ASSERT_EQ(now.drawn, std::vector<int>{0});
        EXPECT_EQ(now.amp, 20);
        EXPECT_EQ(scroll_cell_x(0, now.scroll_x, screen_w), c.x);
        // The bounce is signed, and its size is what shifts the rows. At scroll_x 2 it is 20 ×
        // sin(2/256 turn) = 0.98, rounded to 1, hence 399 and 417.
        int t = std::abs(scroll_bounce(0, now.scroll_x, now.amp));
        EXPECT_EQ(400 - t, c.upper_y);
        EXPECT_EQ(416 + t, c.lower_y);
    }
    EXPECT_EQ(scroll_x, 10);
}

TEST(Scroller, RainbowOfTheMirrorRow) {
    // Character 0 on the first call has hue 2.
    int r, g, b;
    // Half brightness is 127.5 of 255, which comes out as 128. Green climbs from 0 to that level
    // over the first 60 degrees, so hue 2 gives 127.5 × 2 / 60 = 4.25, cut to 4.
    hsv_to_rgb(scroll_hue(0, 2), 1.0f, 0.5f, &r, &g, &b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 4);
    EXPECT_EQ(b, 0);
    // Neighbours differ by a degree; each character gains two a tick.
    EXPECT_EQ(scroll_hue(5, 100), 105.0f);
    EXPECT_EQ(scroll_hue(6, 100), 106.0f);
    EXPECT_EQ(scroll_hue(5, 102), 107.0f);
}

TEST(Scroller, SecondCharacterJoinsAtSixteen) {
    // The two calls move to 14 and then 16. At 14 character 1 would sit at 642, past the edge. At
    // 16 it sits at exactly 640, which already counts as drawn.
    int scroll_x = 12;
    EXPECT_EQ(scroll_call(&scroll_x, false, message_length()).drawn, std::vector<int>{0});
    call now = scroll_call(&scroll_x, false, message_length());
    EXPECT_EQ(now.scroll_x, 16);
    EXPECT_EQ(now.drawn, (std::vector<int>{0, 1}));
    EXPECT_EQ(scroll_cell_x(1, 16, screen_w), 640);
}

TEST(Scroller, AThousandPixelsIn) {
    int scroll_x = 998;
    call now = scroll_call(&scroll_x, false, message_length());
    ASSERT_EQ(now.scroll_x, 1000);
    // Character 21 would be at -24, wholly off the left, and character 63 at 648, beyond the right
    // edge. That leaves 22 to 62, which is 41 characters.
    ASSERT_EQ(now.drawn.size(), 41u);
    EXPECT_EQ(now.drawn.front(), 22);
    EXPECT_EQ(now.drawn.back(), 62);
    EXPECT_EQ(scroll_cell_x(22, 1000, screen_w), -8);
    EXPECT_EQ(scroll_cell_x(62, 1000, screen_w), 632);
    // Character 22 is at the top of its bounce.
    int t = std::abs(scroll_bounce(22, 1000, 20));
    EXPECT_EQ(400 - t, 380);
    EXPECT_EQ(416 + t, 436);
    // The hue is not wrapped at 360, so callers see it grow with the scroll position.
    EXPECT_EQ(scroll_hue(22, 1000), 1022.0f);
}

// Drawn cells have x above -16 and up to 640. That span of 656 pixels divided by the 16-pixel
// spacing holds 41 cells.
TEST(Scroller, NeverMoreThan41CharactersAndBounceWithinAmplitude) {
    const int len = message_length();
    int scroll_x = 0;
    size_t most = 0;
    for (int n = 0; n < 20000; n++) {
        // Space is held on one call in seven, which mixes steps of 16 and 2 and amplitudes of 10
        // and 20. Seven calls advance 28 pixels, so 20000 calls run past the end of the message
        // and through its restart.
        call now = scroll_call(&scroll_x, n % 7 == 0, len);
        most = std::max(most, now.drawn.size());
        for (int i : now.drawn) {
            int x = scroll_cell_x(i, now.scroll_x, screen_w);
            ASSERT_GT(x, -16);
            ASSERT_LE(x, screen_w);
            ASSERT_LE(std::abs(scroll_bounce(i, now.scroll_x, now.amp)), now.amp);
        }
    }
    EXPECT_EQ(most, 41u);
}

// The bounce angle is 8i - scroll_x in 256ths of a turn. Sixteen characters, or 128 pixels of
// scrolling, shift it by half a turn, which flips the sign of the sine and keeps its size. That is
// why absolute values are compared.
TEST(Scroller, BouncePatternRepeatsEverySixteenCharacters) {
    for (int x = 2; x < 2000; x += 2) {
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(std::abs(scroll_bounce(i + 16, x, 20)), std::abs(scroll_bounce(i, x, 20)));
        // Each character bounces once every 64 ticks.
        ASSERT_EQ(std::abs(scroll_bounce(0, x + 128, 20)), std::abs(scroll_bounce(0, x, 20)));
    }
}

TEST(Scroller, MessageEndsAndStartsAgain) {
    const int len = message_length();
    // At this position the last character sits at 640 - last + 16 × (len - 1) = -16, just out of
    // sight.
    const int last = screen_w + 16 * len;
    int scroll_x = last - 4;
    call near_end = scroll_call(&scroll_x, false, len);
    ASSERT_EQ(near_end.scroll_x, last - 2);
    EXPECT_EQ(near_end.drawn, std::vector<int>{len - 1});
    EXPECT_EQ(scroll_cell_x(len - 1, last - 2, screen_w), -14);

    call end = scroll_call(&scroll_x, false, len);
    EXPECT_EQ(end.scroll_x, last);
    EXPECT_TRUE(end.drawn.empty());

    // Reaching last does not restart the message by itself. The next call, which would go beyond
    // it, returns to 0 and draws nothing, so the restart takes a tick of its own.
    call restart = scroll_call(&scroll_x, false, len);
    EXPECT_EQ(restart.scroll_x, 0);
    EXPECT_TRUE(restart.drawn.empty());

    call again = scroll_call(&scroll_x, false, len);
    EXPECT_EQ(again.scroll_x, 2);
    EXPECT_EQ(again.drawn, std::vector<int>{0});
    EXPECT_EQ(scroll_cell_x(0, 2, screen_w), 638);
}

// Counts calls until the position is back at 0, including the call that resets it. The test comes
// after the step because the position also starts at 0.
int ticks_per_pass(bool space) {
    const int len = message_length();
    int scroll_x = 0;
    int n = 0;
    do {
        scroll_call(&scroll_x, space, len);
        n++;
    } while (scroll_x != 0);
    return n;
}

TEST(Scroller, OnePassOfTheMessage) {
    const int last = screen_w + 16 * message_length();
    EXPECT_EQ(ticks_per_pass(false), last / 2 + 1);
    // The end position is a multiple of 16, since 640 = 16 × 40, so the fast steps land on it
    // exactly after 40 + length calls. One more call restarts.
    EXPECT_EQ(ticks_per_pass(true), last / 16 + 1);
}

// Speed and amplitude depend on the key state passed to that one call. Nothing carries over after
// release: the step goes from 16 back to 2 and the amplitude from 10 back to 20 at once.
TEST(Scroller, SpaceRacesOnlyWhileHeld) {
    const int len = message_length();
    int scroll_x = 100;
    call held = scroll_call(&scroll_x, true, len);
    EXPECT_EQ(held.scroll_x, 116);
    EXPECT_EQ(held.amp, 10);
    held = scroll_call(&scroll_x, true, len);
    EXPECT_EQ(held.scroll_x, 132);
    call released = scroll_call(&scroll_x, false, len);
    EXPECT_EQ(released.scroll_x, 134);
    EXPECT_EQ(released.amp, 20);
}

TEST(Scroller, EmptyMessageDrawsNothingAndKeepsRestarting) {
    int scroll_x = 0;
    int restarts = 0;
    for (int n = 0; n < 1000; n++) {
        call now = scroll_call(&scroll_x, false, 0);
        ASSERT_TRUE(now.drawn.empty());
        ASSERT_LE(now.scroll_x, screen_w);
        restarts += now.scroll_x == 0;
    }
    // With no characters the end position is 640, reached in 320 calls, and one more resets it.
    // That is 321 calls a round, so 1000 calls hold 3 restarts.
    EXPECT_EQ(restarts, 1000 / (screen_w / 2 + 1));
}

TEST(ScrollText, OneLineOfItemsInCharactersBothFontsHold) {
    const std::string text = scroll_text;
    EXPECT_GE(text.size(), 1800u);
    EXPECT_LE(text.size(), 2400u);
    EXPECT_EQ(text.substr(0, 3), "-- ");
    EXPECT_EQ(text.substr(text.size() - 3), " --");
    const std::string drawable = " !\"#(),-./0123456789<=>ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int gaps = 0;
    // The underscore is missing from the drawable set and is counted apart, with at most one
    // allowed.
    for (char ch : text) {
        if (ch == '_')
            gaps++;
        else
            EXPECT_NE(drawable.find(ch), std::string::npos) << "character " << int(ch);
    }
    EXPECT_LE(gaps, 1);
    EXPECT_NE(text.find("CRACKED BY VORNHOLT"), std::string::npos);
    // Items are separated by " -- " and none is empty.
    size_t items = 0;
    // Starts after the opening "-- ". The closing " --" has no space after it, so the search does
    // not find it and the last item ends at size - 3. Setting at to next + 4 then goes past the
    // end and stops the loop.
    for (size_t at = 3; at < text.size() - 3;) {
        size_t next = text.find(" -- ", at);
        if (next == std::string::npos)
            next = text.size() - 3;
        EXPECT_GT(next, at) << "empty item at " << at;
        items++;
        at = next + 4;
    }
    EXPECT_GE(items, 40u);
}

// Calls are counted from 1, so call n is at scroll_x 2n. The colour applies to the lower row.
struct drawn_char {
    int call;
    int i;
    int x;
    int upper_y;
    int lower_y;
    pixels::rgb colour;
};

// The characters the first calls draw: character 0 coming in, then the
// 40th call (scroll_x 80), worked by hand: |t| = |20 sin((8i - 80)/256 turn)|
// rounded gives 18, 20, 20, 20, 18, and hue 80 + i (sector 60-120: red
// 128 - 127.5 (h - 60)/60 truncated, green 128, blue 0).
const drawn_char first_calls[] = {
    {1, 0, 638, 399, 417, {128, 4, 0}},   {2, 0, 636, 398, 418, {128, 9, 0}},   {3, 0, 634, 397, 419, {128, 13, 0}},
    {4, 0, 632, 396, 420, {128, 17, 0}},  {5, 0, 630, 395, 421, {128, 21, 0}},  {40, 0, 560, 382, 434, {85, 128, 0}},
    {40, 1, 576, 380, 436, {83, 128, 0}}, {40, 2, 592, 380, 436, {81, 128, 0}}, {40, 3, 608, 380, 436, {79, 128, 0}},
    {40, 4, 624, 382, 434, {77, 128, 0}},
};

// What the layer draws on those calls, against the same characters drawn
// through the library at the worked places and in the worked colours.
TEST(ScrollerPixels, FirstCallsAreTheWorkedCharacters) {
    data = pixels::pack_at(32);
    ASSERT_NE(data, nullptr);
    FONT *upper = static_cast<FONT *>(data[DS_SCROLLFONT].dat);
    FONT *lower = static_cast<FONT *>(data[DS_SCROLLFONT2].dat);
    buffer = pixels::blank_screen();
    BITMAP *expected = pixels::blank_screen();
    long drawn = 0;
    // The layer keeps its own scroll position between draws, so calls 6 to 39 have to be made even
    // though no row describes them; otherwise call 40 would not be at scroll_x 80.
    for (int call = 1; call <= 40; call++) {
        pixels::clear_blank(buffer);
        draw_scroller();
        pixels::clear_blank(expected);
        bool checked = false;
        for (const drawn_char &c : first_calls) {
            if (c.call != call)
                continue;
            // Characters are drawn one at a time, as each has its own height and colour.
            const char ch[2] = {scroll_text[c.i], 0};
            // A text colour of -1 draws the glyphs in the font's own colours, and a background of
            // -1 leaves the pixels around them untouched.
            textout_ex(expected, upper, ch, c.x, c.upper_y, -1, -1);
            textout_ex(expected, lower, ch, c.x, c.lower_y, makecol(c.colour.r, c.colour.g, c.colour.b), -1);
            checked = true;
        }
        if (!checked)
            continue;
        SCOPED_TRACE(testing::Message() << "call " << call);
        drawn += pixels::drawn_pixels(expected);
        EXPECT_EQ(pixels::differing_pixels(buffer, expected), 0);
    }
    // Summed over the checked calls, this rules out a pass in which both bitmaps were blank.
    EXPECT_GT(drawn, 500);
    destroy_bitmap(buffer);
    destroy_bitmap(expected);
}

} // namespace
