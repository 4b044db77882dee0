// The score of the intro's tune, read by make_song.cpp.
//
// A minor, lifting to B minor for the last section; 125 BPM, 16 rows to a
// bar, 4 bars to a pattern. Each pattern below is one order of the song. The
// song wraps from the last pattern to the first full-band one (restart_order),
// so the intro plays once and the loop carries on in the groove.
//
// Track notation, one character per row (bars may be separated by '|'):
//   drums  x = hit, 1-9 = hit at 1/9..9/9 of full level, . = nothing
//   hats   c = closed, h = soft closed, C = accented closed (heard through
//          a snare roll), o = open (the next hit chokes it)
//   bass   1 = chord root, 8 = root an octave up, 5 = fifth, - = release
//          (a fast fade), . = let ring
//   arp    x or 1-9 = strike the chord (tracker arpeggio), . = let ring,
//          - = key off
//   pad    x = strike the chord (three voices), . = hold, - = key off
// Melodies are tokens NOTE/ROWS (e.g. E5/3, G#5/2), r/ROWS is a rest; a
// leading ~ slides into the note from the previous one, a trailing * adds
// delayed vibrato. Every bar must add up to 16 rows. Chords are named as
// Am, F, G9 (added ninth), Am7 (minor seventh), Esus4, F/A (over A).
#pragma once

#include "song_layout.h"

static const int restart_order = 2;

// Drum bars.
#define K_NONE "................"
#define K_FOUR "x...x...x...x..."
#define K_PUSH "x...x...x...x.x."
#define K_HALF "x.......x......."
#define K_BUILD "x...x...x...xxxx"
#define K_DRIVE "x...x...x..x..x."

#define S_NONE "................"
#define S_BACK "....x.......x..."
#define S_GHOST "....x......3x..3"
#define S_FILL "....x...x.x.xxxx"
#define S_THREE "........x......."
#define S_EIGHT "4.4.5.5.6.6.7.7."
#define S_ROLL "4455566677788889"
#define S_DRIVE "....8..4.3..8.4."

#define H_NONE "................"
#define H_EIGHT "c.c.c.c.c.c.c.c."
#define H_GROOVE "chohchohchohchoh"
#define H_OFF "..o...o...o...o."
#define H_SIXTEEN "chchchchchchchch"
#define H_DRIVE "chocchocchocchoc"
#define H_ROLL "CcCcCcCcCcCcCcCc"

#define C_NONE "................"
#define C_HIT "x..............."

// Bass bars: short notes with a row's rest between them, the last one held
// into the next bar so the bar line never falls silent.
#define B_NONE "----------------"
#define B_LONG "1..............."
#define B_EIGHT "1-1-1-1-1-1-1-1."
#define B_OCT "1-8-1-8-1-8-1-8."
#define B_GROOVE "1.-81-8-1.-85-8."
#define B_RUN "1-8-1-8-5-8-5-8."

// Arpeggio bars.
#define A_NONE "----------------"
#define A_BEAT "x...x...x...x..."
#define A_SYNC "x..x..x...x..x.."
#define A_EIGHT "x.x.x.x.x.x.x.x."
#define A_HOLD "x..............."

// Pad bars.
#define P_HOLD "x..............."

// The hook: a leap up to the root, then steps with passing and neighbour
// notes around the third over the first two chords; then a climb by step a
// third higher and a falling answer. Each bar's last note belongs to the
// next bar's chord, so the echo carries no clash over the bar line.
// Each 4-bar phrase breathes for a beat at its end.
#define HOOK_1 "E5/2 A5/3 G5/1 A5/2 ~C6/3 D6/1 C6/2 A5/2 | A5/3 G5/1 F5/2 G5/2 A5/6* r/2 |"
#define HOOK_2 "G5/3 A5/1 C6/4 D6/2 ~E6/4 D6/2 | B5/4 A5/2 G5/2 A5/4* r/4 |"
#define HOOK_2B "G5/3 A5/1 C6/4 D6/2 ~E6/4 G6/2 | D6/3 E6/1 D6/2 B5/2 A5/4* r/4 |"
#define HOOK_3 "C6/3 D6/1 C6/2 A5/2 ~G5/2 A5/2 C6/2 D6/2 | C6/3 D6/1 C6/2 A5/2 G5/2 F5/4 r/2 |"
#define HOOK_3B "E6/2 D6/2 C6/2 A5/2 C6/2 ~E6/3 D6/3 | C6/4 A5/2 G5/2 A5/2 ~C6/2 F6/2 r/2 |"
#define HOOK_4 "D6/3 B5/1 A5/2 G5/2 A5/2 B5/2 ~D6/2 B5/2 | B5/3 C#6/1 B5/2 G#5/2 F#5/2 E5/4* r/2 |"
#define HOOK_4B "D6/3 E6/1 D6/2 B5/2 A5/2 ~B5/4 E6/2 | E6/2 F#6/2 E6/2 B5/2 G#5/4* r/4 |"

// The hook a whole tone up, in B minor, and its answers.
#define LIFT_1 "F#5/2 B5/3 A5/1 B5/2 ~D6/3 E6/1 D6/2 B5/2 | B5/3 A5/1 G5/2 A5/2 B5/6* r/2 |"
#define LIFT_2 "A5/3 B5/1 D6/4 E6/2 ~F#6/4 E6/2 | C#6/4 B5/2 A5/2 B5/4* r/4 |"
#define LIFT_3 "D6/4 B5/2 F#5/2 ~A5/4 B5/4 | B5/4 A5/2 G5/2 ~B5/2 D6/3 r/3 |"
#define LIFT_4 "E6/4 C#6/2 A5/2 C#6/2 ~E6/4 C#6/2 | C#6/4 A#5/4 F#5/4* r/4 |"
#define LIFT_4B "E6/4 C#6/2 A5/2 C#6/2 ~E6/4 C#6/2 | A#5/4 C#6/4 F#6/4* r/4 |"
#define LIFT_5 "D6/8 B5/4 ~E6/4 | E6/8 C#6/5 A5/3 | F#6/6 D6/2 ~B5/8* | F#6/3 E6/1 D6/4 B5/4 r/4 |"
// New in the last section: a dotted figure climbing through the chord.
#define LIFT_NEW "B5/3 D6/3 F#6/2 E6/4 D6/4 | B5/6 G5/2 ~A5/4 B5/4 | A5/3 D6/3 F#6/2 E6/8 | E6/6 C#6/2 ~A5/4 r/4 |"
// The lead an octave down, doubling it in the last section.
#define LOW_1 "F#4/2 B4/3 A4/1 B4/2 D5/3 E5/1 D5/2 B4/2 | B4/3 A4/1 G4/2 A4/2 B4/8* |"
#define LOW_2 "A4/3 B4/1 D5/4 E5/2 F#5/4 E5/2 | C#5/4 B4/2 A4/2 B4/8* |"
#define LOW_3 "D5/4 B4/2 F#4/2 A4/4 B4/4 | B4/4 A4/2 G4/2 B4/2 D5/6 |"
#define LOW_4 "E5/4 C#5/2 A4/2 C#5/2 E5/4 C#5/2 | C#5/4 A#4/4 F#4/8* |"
#define LOW_5 "D5/8 B4/4 E5/4 | E5/8 C#5/5 A4/3 | F#5/6 D5/2 B4/8* | F#5/3 E5/1 D5/4 B4/8 |"
#define LOW_NEW "B4/3 D5/3 F#5/2 E5/4 D5/4 | B4/6 G4/2 A4/4 B4/4 | A4/3 D5/3 F#5/2 E5/8 | E5/6 C#5/2 A4/8 |"
#define LOW_TURN "F#4/2 B4/3 A4/1 B4/2 D5/3 E5/1 D5/2 B4/2 | B4/4 A4/2 G4/2 D5/8 | C5/4 G4/4 E5/8 | E5/4 B4/4 G#4/8* |"
#define TURN                                                                                                           \
    "F#5/2 B5/3 A5/1 B5/2 ~D6/3 E6/1 D6/2 B5/2 | B5/4 A5/2 G5/2 D6/6 r/2 | C6/4 G5/4 ~E6/8 | E6/4 B5/4 G#5/4* r/4 |"

// The saw lead's second theme, longer notes over the other chords; in the
// first and third the bell answers each bar.
#define SECOND_1 "A5/6 ~C6/4 r/6 | B5/6 D6/4 r/6 | G5/4 B5/2 ~E6/4 r/6 | E6/6 C6/4 r/6 |"
#define ANSWER_1 "r/10 C6/2 A5/4 | r/10 D6/2 B5/4 | r/10 B5/2 G5/4 | r/10 A5/2 E5/4 |"
#define SECOND_2 "F5/4 A5/4 ~D6/8 | B5/6 A5/2 G5/4 r/4 | E6/6 D6/2 C6/4 E5/4 | ~G#5/6 B5/2 E6/4* r/4 |"
#define SECOND_3 "C6/6 A5/2 F5/4 A5/4 | D6/6 B5/2 ~G5/4 B5/4 | E6/4 D6/2 B5/2 G5/4 A5/4 | C6/4 A5/2 ~E6/6 r/4 |"
#define BELL_LONG "A5/8 C6/8 | B5/8 D6/8 | G5/8 B5/8 | A5/16 |"
#define SECOND_4 "F5/4 A5/4 ~D6/8 | B5/6 D6/2 G5/4 r/4 | A5/4 B5/4 ~E6/8 | E6/4 D6/4 B5/2 G#5/3 r/3 |"
#define RISE "A5/2 C6/4 A5/2 C6/2 ~F6/4 A5/2 | B5/2 D6/4 B5/2 D6/2 ~G6/4 B5/2 | E6/8 C#6/8 | A5/2 E5/2 C#5/4 E5/8 |"

// Bell lines: counter lines under the hook, the break (which ends on the
// hook's head).
#define COUNTER_1 "C5/8 E5/8 | A4/8 C5/8 | G4/8 E5/8 | B4/8 D5/8 |"
#define COUNTER_2 "C5/8 E5/8 | A4/8 C5/8 | B4/8 D5/8 | G#4/8 B4/8 |"
#define BREAK_1 "C6/8 A5/8 | G5/8 F5/8 | E5/2 A5/3 G5/1 A5/2 C6/3 D6/1 C6/2 A5/2 | A5/4 G5/2 E5/2 A5/8 |"
#define BREAK_2 "D6/8 A5/8 | F5/8 D5/8 | E5/4 A5/4 B5/8 | E6/16 |"
#define TEASE "E5/2 A5/3 G5/1 A5/2 C6/3 D6/1 C6/2 A5/2 | A5/16 | G5/3 A5/1 C6/4 D6/2 E6/4 D6/2 | D6/16 |"

struct score_pattern {
    int gain; // per cent of each part's full level: the song's arc
    const char *chords;
    const char *kick, *snare, *hats, *crash;
    const char *bass, *arp, *pad;
    int lead_instrument;
    const char *lead;
    bool echo; // a quieter copy of the arpeggio three rows late, on the other side
    int counter_instrument;
    const char *counter;
    char counter_level = '9'; // 1-9: the counter line at 1/9..9/9 of its instrument's level
    char bass_level = '9';    // 1-9: the bass at 1/9..9/9 of its instrument's level
};

#define PADS P_HOLD P_HOLD P_HOLD P_HOLD

static const score_pattern song_score[] = {
    // Intro: pads, a swelling arpeggio and the bell hinting at the hook.
    {94, "Am F C G", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_NONE H_NONE,
     C_NONE C_NONE C_NONE C_NONE, B_NONE B_NONE B_NONE B_NONE,
     "6...6...7...7...|7...8...8...8...|9...9...9...9...|x...x...x...x...", PADS, I_NONE, "", false, I_BELL, TEASE},
    // Build: the hook on the pulse lead over the kick and hats, well under the
    // theme; the bass comes in halfway.
    {56, "Am F C G", K_HALF K_HALF K_HALF K_FOUR, S_NONE S_NONE S_NONE S_NONE, H_EIGHT H_EIGHT H_EIGHT H_SIXTEEN,
     C_HIT C_NONE C_NONE C_NONE, B_NONE B_NONE B_LONG B_EIGHT, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_PULSE,
     HOOK_1 HOOK_2, true, I_NONE, "", '9', '7'},

    // Theme: the hook with the full band, twice round; the loop comes back here.
    {74, "Am7 F C G9", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_PULSE,
     HOOK_1 HOOK_2, true, I_NONE, "", '9', '8'},
    {74, "Am7 F G9 E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_PULSE,
     HOOK_3 HOOK_4, true, I_NONE, "", '9', '8'},
    {74, "Am7 F C G9", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS,
     I_LEAD_PULSE, HOOK_1 HOOK_2B, true, I_BELL, COUNTER_1, '9', '8'},
    {74, "Am7 F G9 E", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_BACK S_ROLL, H_GROOVE H_GROOVE H_GROOVE H_ROLL,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_PULSE,
     HOOK_3B HOOK_4B, true, I_BELL, COUNTER_2, '9', '8'},

    // Second theme: the saw lead over other chords, the bell answering it.
    {81, "F G Em7 Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_OFF H_OFF H_OFF H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_SAW, SECOND_1, true,
     I_BELL, ANSWER_1, '9', '8'},
    {81, "Dm7 G C E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_OFF H_OFF H_OFF H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_SAW, SECOND_2,
     true, I_NONE, "", '9', '8'},
    {81, "F G Em7 Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_OFF H_EIGHT H_OFF H_EIGHT,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_SAW, SECOND_3,
     true, I_BELL, BELL_LONG, '9', '8'},
    {81, "Dm7 G Esus4 E", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_EIGHT S_ROLL, H_OFF H_EIGHT H_SIXTEEN H_ROLL,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_EIGHT B_EIGHT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_SAW,
     SECOND_4, true, I_NONE, "", '9', '8'},

    // Break: the drums fall away over a pedal A, the bell sings alone.
    {47, "F/A G/A Am Am", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_NONE H_NONE,
     C_HIT C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_HOLD A_HOLD A_BEAT A_BEAT, PADS, I_NONE, "", false,
     I_BELL, BREAK_1, '9', '2'},
    // Rebuild: hats, then the kick, and a roll into the return.
    {69, "Dm7 Dm7 Esus4 E", K_NONE K_NONE K_HALF K_BUILD, S_NONE S_NONE S_NONE S_ROLL, H_NONE H_EIGHT H_EIGHT H_ROLL,
     C_NONE C_NONE C_NONE C_NONE, B_LONG B_LONG B_EIGHT B_EIGHT, A_BEAT A_BEAT A_SYNC A_SYNC, PADS, I_NONE, "", true,
     I_BELL, BREAK_2, '9', '4'},

    // Return: the hook once more with the bell's counter line, then the
    // second theme, and a climb into the new key.
    {88, "Am7 F C G9", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_GHOST S_BACK S_FILL, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_PULSE,
     HOOK_1 HOOK_2, true, I_BELL, COUNTER_1, '9', '8'},
    {88, "Am7 F G9 E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_GHOST S_BACK S_FILL, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_PULSE,
     HOOK_3 HOOK_4B, true, I_BELL, COUNTER_2, '9', '8'},
    {88, "F G Em7 Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_SIXTEEN H_OFF H_SIXTEEN H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_SAW, SECOND_1,
     true, I_BELL, ANSWER_1, '9', '8'},
    {88, "F G A A", K_FOUR K_FOUR K_FOUR K_BUILD, S_EIGHT S_EIGHT S_ROLL S_ROLL, H_SIXTEEN H_SIXTEEN H_ROLL H_ROLL,
     C_NONE C_NONE C_NONE C_NONE, B_EIGHT B_EIGHT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_SAW, RISE,
     true, I_NONE, "", '9', '8'},

    // Finale: B minor, a driving beat, the hook on both leads in turn, and a
    // new figure in the middle.
    {100, "Bm7 G D A", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE,
     H_DRIVE H_DRIVE H_DRIVE H_DRIVE, C_HIT C_NONE C_HIT C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE,
     A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_PULSE, LIFT_1 LIFT_2, true, I_LEAD_SAW, LOW_1 LOW_2, '5'},
    {100, "Bm7 G A F#", K_DRIVE K_DRIVE K_DRIVE K_PUSH, S_DRIVE S_DRIVE S_DRIVE S_FILL,
     H_DRIVE H_DRIVE H_DRIVE H_SIXTEEN, C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN,
     A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_PULSE, LIFT_3 LIFT_4, true, I_LEAD_SAW, LOW_3 LOW_4, '5'},
    {100, "Bm7 G D A", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE,
     H_DRIVE H_DRIVE H_DRIVE H_DRIVE, C_HIT C_NONE C_HIT C_NONE, B_OCT B_OCT B_OCT B_OCT, A_SYNC A_SYNC A_SYNC A_SYNC,
     PADS, I_LEAD_SAW, LIFT_NEW, true, I_LEAD_PULSE, LOW_NEW, '5'},
    {100, "Bm7 G A F#", K_DRIVE K_DRIVE K_DRIVE K_BUILD, S_DRIVE S_DRIVE S_DRIVE S_ROLL, H_DRIVE H_DRIVE H_DRIVE H_ROLL,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, PADS, I_LEAD_SAW, LIFT_3 LIFT_4B,
     true, I_LEAD_PULSE, LOW_3 LOW_4, '5'},
    {100, "G A Bm7 Bm7", K_DRIVE K_DRIVE K_DRIVE K_DRIVE, S_DRIVE S_DRIVE S_DRIVE S_DRIVE,
     H_DRIVE H_DRIVE H_DRIVE H_DRIVE, C_HIT C_NONE C_HIT C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE,
     A_EIGHT A_EIGHT A_EIGHT A_EIGHT, PADS, I_LEAD_PULSE, LIFT_5, true, I_LEAD_SAW, LOW_5, '5'},
    // Turn: the hook's head in B minor, then C and E lead back to A minor.
    {84, "Bm G C E", K_DRIVE K_DRIVE K_FOUR K_BUILD, S_DRIVE S_DRIVE S_BACK S_ROLL, H_DRIVE H_DRIVE H_GROOVE H_ROLL,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_SYNC A_SYNC, PADS, I_LEAD_PULSE,
     TURN, true, I_LEAD_SAW, LOW_TURN, '5'},
};
