// The score of the intro's tune, read by make_song.cpp.
//
// A minor, 125 BPM, 16 rows to a bar, 4 bars to a pattern, one chord per bar.
// Each pattern below is one order of the song; the song wraps from the last
// pattern straight back to the first.
//
// Track notation, one character per row (bars may be separated by '|'):
//   drums  x = hit, 1-9 = hit at 1/9..9/9 of full level, . = nothing
//   hats   c = closed, h = soft closed, o = open (the next hit chokes it)
//   bass   1 = chord root, 8 = root an octave up, 5 = fifth, - = key off,
//          . = let ring
//   arp    x or 1-9 = strike the chord (tracker arpeggio), . = let ring,
//          - = key off
//   pad    x = strike the chord (three voices), . = hold, - = key off
// Melodies are tokens NOTE/ROWS (e.g. E5/3, G#5/2), r/ROWS is a rest; a
// leading ~ slides into the note from the previous one, a trailing * adds
// delayed vibrato. Every bar must add up to 16 rows.
#pragma once

// Drum bars.
#define K_NONE "................"
#define K_FOUR "x...x...x...x..."
#define K_PUSH "x...x...x...x.x."
#define K_HALF "x.......x......."
#define K_SOFT "6...6...6...6..."
#define K_BUILD "x...x...x...xxxx"

#define S_NONE "................"
#define S_BACK "....x.......x..."
#define S_GHOST "....x......3x..3"
#define S_FILL "....x...x.x.xxxx"
#define S_FOUR "5...6...7...8..."
#define S_EIGHT "4.4.5.5.6.6.7.7."
#define S_ROLL "5566677788899999"

#define H_NONE "................"
#define H_EIGHT "c.c.c.c.c.c.c.c."
#define H_GROOVE "chohchohchohchoh"
#define H_OFF "..o...o...o...o."
#define H_SIXTEEN "chchchchchchchch"

#define C_NONE "................"
#define C_HIT "x..............."

// Bass bars.
#define B_NONE "----------------"
#define B_LONG "1..............-"
#define B_PULSE "1-1-1-1-1-1-1-1-"
#define B_OCT "1-8-1-8-1-8-1-8-"
#define B_GROOVE "1.-81-8-1.-85-8-"
#define B_RUN "1.-81-8-1-8-5-8-"

// Arpeggio bars.
#define A_NONE "----------------"
#define A_BEAT "x...x...x...x..."
#define A_SYNC "x..x..x...x..x.."
#define A_EIGHT "x.x.x.x.x.x.x.x."
#define A_HOLD "x..............."

// Pad bars.
#define P_NONE "----------------"
#define P_HOLD "x..............."

// Lead melodies.
#define THEME_1 "E5/3 E5/3 D5/2 C5/2 D5/2 E5/4 | F5/3 E5/3 C5/2 A4/8* |"
#define THEME_2 "G5/3 G5/3 F5/2 E5/2 F5/2 G5/4 | D5/3 E5/3 D5/2 B4/8* |"
#define THEME_3 "E5/3 E5/3 D5/2 C5/2 D5/2 E5/4 | A5/3 G5/3 F5/2 E5/2 F5/2 C5/4 |"
#define THEME_4 "E5/2 G5/2 C6/4 B5/2 A5/2 G5/4 | B5/3 A5/3 G5/2 ~A5/8* |"
#define THEME_3B "E5/3 E5/3 D5/2 C5/2 D5/2 E5/2 G5/2 | A5/3 G5/3 F5/2 E5/2 F5/2 A5/4 |"
#define THEME_4B "E5/2 G5/2 C6/4 B5/2 A5/2 G5/4 | G5/2 A5/2 B5/2 D6/2 ~E6/8* |"

#define VARI_1 "A5/4 C6/4 A5/2 G5/2 F5/4 | G5/3 B5/3 D6/6 C6/2 B5/2 |"
#define VARI_2 "C6/6 B5/2 A5/4 E5/4 | A5/12* r/4 |"
#define VARI_3 "A5/4 C6/4 F6/4 E6/2 C6/2 | D6/6 B5/2 G5/4 D6/4 |"
#define VARI_4 "E6/6 D6/2 B5/2 G#5/2 B5/4 | ~E6/8* D6/2 C6/2 B5/4 |"
#define VARI_2B "C6/6 B5/2 A5/4 E5/4 | A5/4 B5/2 C6/2 E6/8* |"
#define VARI_4B "E6/6 D6/2 B5/2 G#5/2 B5/4 | G#5/4 B5/4 E6/6 r/2 |"

#define BREAK_1 "A5/6 E5/2 C6/8 | B5/4 C6/4 E5/8 | F5/6 A5/2 C6/8 | E6/8 D6/4 C6/4 |"
#define BREAK_2 "C6/6 G5/2 E5/8 | D5/4 E5/4 G5/8 | B5/6 D6/2 G5/8 | A5/4 B5/4 D6/8 |"
#define BREAK_3 "D6/6 A5/2 F5/8 | E5/4 F5/4 A5/8 | C6/6 A5/2 F5/8 | G5/4 A5/4 C6/8 |"
#define BREAK_4 "B5/6 G#5/2 E5/8 | G#5/4 B5/4 E6/8 | r/16 | r/16 |"

#define TEASE_1 "E5/3 E5/3 D5/2 C5/8 | F5/3 E5/3 C5/2 A4/8 |"
#define TEASE_2 "G5/3 G5/3 F5/2 E5/8 | D5/3 E5/3 D5/2 B4/8 |"

#define COUNTER "C5/8 E5/8 | A4/8 C5/8 | G4/8 E5/8 | B4/8 D5/8 |"

#define REST_2 "r/16 | r/16 |"

enum song_instrument {
    I_NONE = 0,
    I_KICK,
    I_SNARE,
    I_HAT_CLOSED,
    I_HAT_OPEN,
    I_CRASH,
    I_BASS,
    I_LEAD_PULSE,
    I_LEAD_SAW,
    I_ARP,
    I_PAD,
    I_BELL,
    I_COUNT
};

struct score_pattern {
    const char *chords;
    const char *kick, *snare, *hats, *crash;
    const char *bass, *arp, *pad;
    int lead_instrument;
    const char *lead;
    bool echo; // a quieter copy of the lead three rows late, panned right
    int counter_instrument;
    const char *counter;
};

static const score_pattern song_score[] = {
    // Intro: pad and a fading-in arpeggio, then hats and bass, then the groove.
    {"Am F C G", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_NONE H_NONE,
     C_NONE C_NONE C_NONE C_NONE, B_NONE B_NONE B_NONE B_NONE, "5...5...5...6...|6...6...7...7...|7...8...8...8...|9...9...9...9...",
     P_HOLD P_HOLD P_HOLD P_HOLD, I_NONE, "", false, I_NONE, ""},
    {"Am F C G", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_EIGHT H_EIGHT H_EIGHT H_EIGHT,
     C_NONE C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_BEAT A_BEAT A_BEAT A_BEAT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, TEASE_1 TEASE_2},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_NONE S_NONE S_NONE S_FOUR, H_EIGHT H_EIGHT H_EIGHT H_EIGHT,
     C_HIT C_NONE C_NONE C_NONE, B_PULSE B_PULSE B_PULSE B_PULSE, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, TEASE_1 TEASE_2},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_NONE, ""},

    // Theme: the pulse lead's hook, stated twice; the echo joins the second time.
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_1 THEME_2, false, I_NONE, ""},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_3 THEME_4, false, I_NONE, ""},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_1 THEME_2, true, I_NONE, ""},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_BACK S_ROLL, H_GROOVE H_GROOVE H_GROOVE H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_3B THEME_4B, true, I_NONE, ""},

    // Variation: the saw lead climbs over F G Am and turns to E major.
    {"F G Am Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_OFF H_OFF H_OFF H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, VARI_1 VARI_2, true, I_NONE, ""},
    {"F G E E", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_OFF H_OFF H_OFF H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, VARI_3 VARI_4, true, I_NONE, ""},
    {"F G Am Am", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_OFF H_OFF H_OFF H_OFF,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, VARI_1 VARI_2B, true, I_BELL, COUNTER},
    {"F G E E", K_FOUR K_FOUR K_FOUR K_BUILD, S_BACK S_GHOST S_BACK S_ROLL, H_OFF H_OFF H_OFF H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, VARI_3 VARI_4B, true, I_NONE, ""},

    // Break: the drums fall away and the bell sings over slow chords, then a
    // snare roll builds back up on E major.
    {"Am Am F F", K_NONE K_NONE K_NONE K_NONE, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_NONE H_NONE,
     C_HIT C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_NONE A_NONE A_NONE A_NONE, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, BREAK_1},
    {"C C G G", K_HALF K_HALF K_HALF K_HALF, S_NONE S_NONE S_NONE S_NONE, H_NONE H_NONE H_EIGHT H_EIGHT,
     C_NONE C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_HOLD A_HOLD A_HOLD A_HOLD, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, BREAK_2},
    {"Dm Dm F F", K_SOFT K_SOFT K_SOFT K_SOFT, S_NONE S_NONE S_NONE S_NONE, H_EIGHT H_EIGHT H_EIGHT H_EIGHT,
     C_NONE C_NONE C_NONE C_NONE, B_PULSE B_PULSE B_PULSE B_PULSE, A_BEAT A_BEAT A_BEAT A_BEAT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, BREAK_3},
    {"E E E E", K_FOUR K_FOUR K_FOUR K_BUILD, S_FOUR S_EIGHT S_EIGHT S_ROLL, H_EIGHT H_EIGHT H_SIXTEEN H_SIXTEEN,
     C_NONE C_NONE C_NONE C_NONE, B_PULSE B_PULSE B_OCT B_OCT, A_SYNC A_SYNC A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, BREAK_4},

    // Return: the theme in full, with the bell's counter line, then once more
    // on the saw lead.
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_GHOST, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_GROOVE, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_1 THEME_2, true, I_BELL, COUNTER},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_BACK S_BACK S_FILL, H_GROOVE H_GROOVE H_GROOVE H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_GROOVE B_RUN, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_3 THEME_4, true, I_BELL, COUNTER},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_GHOST S_BACK S_GHOST, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_HIT C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_OCT, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, THEME_1 THEME_2, true, I_NONE, ""},
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_PUSH, S_BACK S_GHOST S_BACK S_FILL, H_SIXTEEN H_GROOVE H_SIXTEEN H_GROOVE,
     C_NONE C_NONE C_NONE C_NONE, B_OCT B_OCT B_OCT B_RUN, A_EIGHT A_EIGHT A_EIGHT A_EIGHT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_SAW, THEME_3B THEME_4, true, I_NONE, ""},

    // Outro: the hook once more, then the band thins out into the intro.
    {"Am F C G", K_FOUR K_FOUR K_FOUR K_FOUR, S_BACK S_BACK S_BACK S_BACK, H_GROOVE H_GROOVE H_EIGHT H_EIGHT,
     C_HIT C_NONE C_NONE C_NONE, B_GROOVE B_GROOVE B_PULSE B_PULSE, A_SYNC A_SYNC A_SYNC A_SYNC, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_LEAD_PULSE, THEME_1 REST_2, true, I_NONE, ""},
    {"Am F C G", K_HALF K_HALF K_HALF K_NONE, S_NONE S_NONE S_NONE S_NONE, H_EIGHT H_EIGHT H_EIGHT H_EIGHT,
     C_NONE C_NONE C_NONE C_NONE, B_LONG B_LONG B_LONG B_LONG, A_BEAT A_BEAT A_BEAT A_BEAT, P_HOLD P_HOLD P_HOLD P_HOLD,
     I_NONE, "", false, I_BELL, TEASE_1 TEASE_2},
};
