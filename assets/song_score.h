// The score of the intro's tune, read by make_song.cpp.
//
// A minor, lifting to B minor for the last section; 125 BPM, 16 rows to a
// bar, 4 bars to a pattern. Each pattern below is one order of the song. The
// song wraps from the last pattern to the first full-band one (restart_order),
// so the intro plays once and the loop carries on in the groove.
//
// Track notation, one character per row (bars may be separated by '|'):
//   drums  x = hit, 1-9 = hit at 1/9..9/9 of full level, . = nothing
//   hats   c = closed, h = soft closed, o = open (the next hit chokes it)
//   bass   1 = chord root, 8 = root an octave up, 5 = fifth, - = release
//          (a fast fade), . = let ring
//   arp    x or 1-9 = strike the chord (tracker arpeggio), . = let ring,
//          - = key off
//   pad    x = strike the chord (three voices), . = hold, - = key off
// Melodies are tokens NOTE/ROWS (e.g. E5/3, G#5/2), r/ROWS is a rest; a
// leading ~ slides into the note from the previous one, a trailing * adds
// delayed vibrato. Every bar must add up to 16 rows.
#pragma once

#include "song_layout.h"

static const int restart_order = 2;

// Drum bars.
#define K_NONE "................"
#define K_FOUR "x...x...x...x..."
#define K_PUSH "x...x...x...x.x."
#define K_HALF "x.......x......."
#define K_BUILD "x...x...x...xxxx"
#define K_DRIVE "x...x...x..xx..."

#define S_NONE "................"
#define S_BACK "....x.......x..."
#define S_GHOST "....x......3x..3"
#define S_FILL "....x...x.x.xxxx"
#define S_THREE "........x......."
#define S_EIGHT "4.4.5.5.6.6.7.7."
#define S_ROLL "5566677788899999"
#define S_DRIVE "....x..4.3..x.4."

#define H_NONE "................"
#define H_EIGHT "c.c.c.c.c.c.c.c."
#define H_GROOVE "chohchohchohchoh"
#define H_OFF "..o...o...o...o."
#define H_SIXTEEN "chchchchchchchch"
#define H_DRIVE "chocchocchocchoc"

#define C_NONE "................"
#define C_HIT "x..............."

// Bass bars: two-row notes, each released before the next one starts.
#define B_NONE "----------------"
#define B_LONG "1..............-"
#define B_EIGHT "1-1-1-1-1-1-1-1-"
#define B_OCT "1-8-1-8-1-8-1-8-"
#define B_GROOVE "1.-81-8-1.-85-8-"
#define B_RUN "1-8-1-8-5-8-5-8-"

// Arpeggio bars.
#define A_NONE "----------------"
#define A_BEAT "x...x...x...x..."
#define A_SYNC "x..x..x...x..x.."
#define A_EIGHT "x.x.x.x.x.x.x.x."
#define A_HOLD "x..............."

// Pad bars.
#define P_HOLD "x..............."

// The hook: a leap up to the root, a dip, a leap to the third, over the
// first two chords; then the same figure a third higher and a falling answer.
#define HOOK_1 "E5/2 A5/4 G5/2 A5/2 C6/4 A5/2 | A5/4 G5/2 F5/2 C5/8* |"
#define HOOK_2 "G5/2 C6/4 D6/2 C6/2 E6/4 C6/2 | D6/4 B5/2 G5/2 D5/8* |"
#define HOOK_2B "G5/2 C6/4 D6/2 C6/2 E6/4 G6/2 | D6/4 B5/2 D6/2 G5/8* |"
#define HOOK_3 "E5/2 A5/4 G5/2 A5/2 C6/4 A5/2 | A5/4 G5/2 F5/2 A5/2 C6/6 |"
#define HOOK_3B "E5/2 A5/4 G5/2 A5/2 C6/4 E6/2 | F6/4 C6/2 A5/2 C6/2 F6/6 |"
#define HOOK_4 "D6/4 B5/2 G5/2 B5/2 D6/4 B5/2 | B5/4 G#5/4 E5/8* |"
#define HOOK_4B "D6/4 B5/2 G5/2 B5/2 D6/4 G6/2 | E6/4 B5/4 G#5/8* |"

// The hook a whole tone up, in B minor.
#define LIFT_1 "F#5/2 B5/4 A5/2 B5/2 D6/4 B5/2 | B5/4 A5/2 G5/2 D5/8* |"
#define LIFT_2 "A5/2 D6/4 E6/2 D6/2 F#6/4 D6/2 | E6/4 C#6/2 A5/2 E5/8* |"
#define LIFT_3 "F#5/2 B5/4 A5/2 B5/2 D6/4 B5/2 | B5/4 A5/2 G5/2 B5/2 D6/6 |"
#define LIFT_4 "E6/4 C#6/2 A5/2 C#6/2 E6/4 C#6/2 | C#6/4 A#5/4 F#5/8* |"
#define LIFT_4B "E6/4 C#6/2 A5/2 C#6/2 E6/4 A5/2 | A#5/4 C#6/4 F#6/8* |"
#define LIFT_5 "D6/8 B5/4 D6/4 | E6/8 C#6/4 A5/4 | F#6/6 D6/2 B5/8* | F#6/4 D6/4 B5/8 |"
// The hook an octave down, doubling the lead in the last section.
#define LOW_1 "F#4/2 B4/4 A4/2 B4/2 D5/4 B4/2 | B4/4 A4/2 G4/2 D4/8* |"
#define LOW_2 "A4/2 D5/4 E5/2 D5/2 F#5/4 D5/2 | E5/4 C#5/2 A4/2 E4/8* |"
#define LOW_3 "F#4/2 B4/4 A4/2 B4/2 D5/4 B4/2 | B4/4 A4/2 G4/2 B4/2 D5/6 |"
#define LOW_4 "E5/4 C#5/2 A4/2 C#5/2 E5/4 C#5/2 | C#5/4 A#4/4 F#4/8* |"
#define LOW_5 "D5/8 B4/4 D5/4 | E5/8 C#5/4 A4/4 | F#5/6 D5/2 B4/8* | F#5/4 D5/4 B4/8 |"
#define LOW_TURN "F#4/2 B4/4 A4/2 B4/2 D5/4 B4/2 | B4/4 A4/2 G4/2 D5/8 | C5/4 G4/4 E5/8 | E5/4 B4/4 G#4/8* |"
#define TURN "F#5/2 B5/4 A5/2 B5/2 D6/4 B5/2 | B5/4 A5/2 G5/2 D6/8 | C6/4 G5/4 E6/8 | E6/4 B5/4 G#5/8* |"

// The saw lead's second theme, longer notes over the other chords.
#define SECOND_1 "A5/6 C6/6 A5/4 | B5/6 D6/6 B5/4 | G5/4 B5/4 E6/8 | E6/4 D6/2 C6/2 A5/8* |"
#define SECOND_2 "F5/4 A5/4 D6/6 C6/2 | B5/6 A5/2 G5/8 | E6/6 D6/2 C6/4 G5/4 | G#5/6 B5/2 E6/8* |"
#define SECOND_3 "C6/6 A5/2 F5/4 A5/4 | D6/6 B5/2 G5/4 B5/4 | E6/4 D6/2 B5/2 G5/4 B5/4 | C6/4 A5/2 E6/6 C6/4 |"
#define SECOND_4 "F5/4 A5/4 D6/6 C6/2 | B5/6 D6/2 G5/8 | G#5/4 B5/4 E6/8 | E6/4 D6/4 B5/4 G#5/4 |"
#define RISE "A5/2 C6/4 A5/2 C6/2 F6/4 C6/2 | B5/2 D6/4 B5/2 D6/2 G6/4 D6/2 | E6/8 C#6/8 | A5/4 C#6/4 E6/8 |"

// Bell lines: the hook's head answering the saw lead, counter lines under
// the hook, the break.
#define HEAD_ANSWER "r/16 | r/16 | B4/2 E5/4 D5/2 E5/2 G5/4 E5/2 | E5/2 A5/4 G5/2 A5/2 C6/4 A5/2 |"
#define COUNTER_1 "C5/8 E5/8 | A4/8 C5/8 | G4/8 E5/8 | B4/8 D5/8 |"
#define COUNTER_2 "C5/8 E5/8 | A4/8 C5/8 | B4/8 D5/8 | G#4/8 B4/8 |"
#define COUNTER_LIFT "D5/8 F#5/8 | B4/8 D5/8 | A4/8 F#5/8 | C#5/8 E5/8 |"
#define COUNTER_LIFT_2 "D5/8 F#5/8 | B4/8 D5/8 | C#5/8 E5/8 | A#4/8 C#5/8 |"
#define BREAK_1 "C6/8 A5/8 | G5/8 F5/8 | E5/4 A5/8 G5/4 | A5/4 C6/8 A5/4 |"
#define BREAK_2 "D6/8 A5/8 | F5/8 D5/8 | E5/4 G#5/4 B5/8 | E6/16 |"
#define TEASE "E5/2 A5/4 G5/2 A5/2 C6/4 A5/2 | A5/16 | G5/2 C6/4 D6/2 C6/2 E6/4 C6/2 | D6/16 |"


struct score_pattern {
    const char *chords;
    const char *kick, *snare, *hats, *crash;
    const char *bass, *arp, *pad;
    int lead_instrument;
    const char *lead;
    bool echo; // a quieter copy of the arpeggio three rows late, on the other side
    int counter_instrument;
    const char *counter;
    char counter_level = '9'; // 1-9: the counter line at 1/9..9/9 of its instrument's level
};

#define PADS P_HOLD P_HOLD P_HOLD P_HOLD

static const score_pattern song_score[] = {
    // Intro: pads and a swelling arpeggio, the bell hinting at the hook.
    {"Am F C G", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_EIGHT H_EIGHT,
     C_NONE C_NONE C_NONE C_NONE, B_NONE B_NONE B_LONG B_LONG, "6...6...7...7...|7...8...8...8...|9...9...9...9...|x...x...x...x...",
     PADS, I_NONE, "", true, I_BELL, TEASE},
    // The hook, stated by the pulse lead over a half-time beat.
    {"Am F C G", K_HALF K_HALF K_HALF K_FOUR, S_THREE S_THREE S_THREE S_EIGHT, H_EIGHT H_EIGHT H_EIGHT H_SIXTEEN,
     C_HIT C_NONE C_NONE C_NONE, B_LONG B_LONG B_EIGHT B_EIGHT, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_PULSE, HOOK_1 HOOK_2, true, I_NONE, ""},

    // Theme: the hook with the full band, twice round; the loop comes back here.
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_PULSE, HOOK_1 HOOK_2, true, I_NONE, ""},
    {"Am F G E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_PULSE, HOOK_3 HOOK_4, true, I_NONE, ""},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, HOOK_1 HOOK_2B, true, I_BELL, COUNTER_1},
    {"Am F G E", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_BACK S_ROLL, H_GROOVE H_GROOVE H_GROOVE H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, HOOK_3B HOOK_4B, true, I_BELL, COUNTER_2},

    // Second theme: the saw lead over other chords, the bell answering with
    // the hook's head.
    {"F G Em Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_OFF H_OFF H_OFF H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_SAW, SECOND_1, true, I_BELL, HEAD_ANSWER},
    {"Dm G C E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_OFF H_OFF H_OFF H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_SAW, SECOND_2, true, I_NONE, ""},
    {"F G Em Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_OFF H_EIGHT H_OFF H_EIGHT,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_SAW, SECOND_3, true, I_BELL, HEAD_ANSWER},
    {"Dm G E E", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_EIGHT S_ROLL, H_OFF H_EIGHT H_SIXTEEN H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_EIGHT B_EIGHT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_SAW, SECOND_4, true, I_NONE, ""},

    // Break: the drums fall away and the bell sings the hook slowly.
    {"F F Am Am", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_EIGHT H_EIGHT,
     C_HIT C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_HOLD A_HOLD A_BEAT A_BEAT, PADS,
     I_NONE, "", false, I_BELL, BREAK_1},
    {"Dm Dm E E", K_HALF K_HALF K_HALF K_BUILD, S_NONE S_NONE S_EIGHT S_ROLL, H_EIGHT H_EIGHT H_SIXTEEN H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_LONG B_LONG B_EIGHT B_EIGHT, A_BEAT A_BEAT A_SYNC A_SYNC, PADS,
     I_NONE, "", true, I_BELL, BREAK_2},

    // Return: the hook once more with the bell's counter line, then the
    // second theme, and a climb into the new key.
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_GHOST S_BACK S_FILL, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_PULSE, HOOK_1 HOOK_2, true, I_BELL, COUNTER_1},
    {"Am F G E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_GHOST S_BACK S_FILL, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, HOOK_3 HOOK_4B, true, I_BELL, COUNTER_2},
    {"F G Em Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_SIXTEEN H_OFF H_SIXTEEN H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_SAW, SECOND_1, true, I_BELL, HEAD_ANSWER},
    {"F G A A", K_FOUR K_FOUR K_FOUR K_BUILD, S_EIGHT S_EIGHT S_ROLL S_ROLL, H_SIXTEEN H_SIXTEEN H_SIXTEEN H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_EIGHT B_EIGHT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_SAW, RISE, true, I_NONE, ""},

    // Lift: B minor, a driving beat, the hook on both leads in turn.
    {"Bm G D A", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE, H_DRIVE H_DRIVE H_DRIVE H_DRIVE,
     C_HIT C_NONE C_HIT C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, LIFT_1 LIFT_2, true, I_LEAD_SAW, LOW_1 LOW_2, '7'},
    {"Bm G A F#", K_DRIVE K_DRIVE K_DRIVE K_PUSH, S_DRIVE S_DRIVE S_DRIVE S_FILL, H_DRIVE H_DRIVE H_DRIVE H_SIXTEEN,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, LIFT_3 LIFT_4, true, I_LEAD_SAW, LOW_3 LOW_4, '7'},
    {"Bm G D A", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE, H_DRIVE H_DRIVE H_DRIVE H_DRIVE,
     C_HIT C_NONE C_HIT C_NONE, B_OCT B_OCT B_OCT B_OCT, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_SAW, LIFT_1 LIFT_2, true, I_LEAD_PULSE, LOW_1 LOW_2, '7'},
    {"Bm G A F#", K_DRIVE K_DRIVE K_DRIVE K_BUILD, S_DRIVE S_DRIVE S_DRIVE S_ROLL, H_DRIVE H_DRIVE H_DRIVE H_SIXTEEN,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS,
     I_LEAD_SAW, LIFT_3 LIFT_4B, true, I_LEAD_PULSE, LOW_3 LOW_4, '7'},
    {"G A Bm Bm", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE, H_DRIVE H_DRIVE H_DRIVE H_DRIVE,
     C_HIT C_NONE C_HIT C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, LIFT_5, true, I_LEAD_SAW, LOW_5, '7'},
    // Turn: the hook's head in B minor, then C and E lead back to A minor.
    {"Bm G C E", K_DRIVE K_DRIVE K_FOUR K_BUILD, S_DRIVE S_DRIVE S_BACK S_ROLL, H_DRIVE H_DRIVE H_GROOVE H_SIXTEEN,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_SYNC A_SYNC, PADS,
     I_LEAD_PULSE, TURN, true, I_LEAD_SAW, LOW_TURN, '7'},
};
