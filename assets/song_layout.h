// The intro's module as its generator lays it out and its measurements read
// it: which channel plays which part, the instrument numbers, and the orders
// of each section of the song.
#pragma once

// Melodic parts play on two channels in turn, so a note's release overlaps
// the start of the next one.
enum song_channel {
    CH_KICK,
    CH_SNARE,
    CH_HATS,
    CH_CRASH,
    CH_BASS,
    CH_BASS_2,
    CH_ARP,
    CH_ARP_2,
    CH_ARP_ECHO,
    CH_ARP_ECHO_2,
    CH_PAD1,
    CH_PAD2,
    CH_PAD3,
    CH_LEAD,
    CH_LEAD_2,
    CH_LEAD_ECHO,
    CH_LEAD_ECHO_2,
    CH_LEAD_ECHO_LONG,
    CH_COUNTER,
    CH_COUNTER_2,
    CH_COUNT
};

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

constexpr unsigned channel_bit(int ch) { return 1u << ch; }

// The parts of the mix, each the channels that play it.
const unsigned PART_KICK = channel_bit(CH_KICK);
const unsigned PART_SNARE = channel_bit(CH_SNARE);
const unsigned PART_HATS = channel_bit(CH_HATS);
const unsigned PART_CRASH = channel_bit(CH_CRASH);
const unsigned PART_BASS = channel_bit(CH_BASS) | channel_bit(CH_BASS_2);
const unsigned PART_ARP =
    channel_bit(CH_ARP) | channel_bit(CH_ARP_2) | channel_bit(CH_ARP_ECHO) | channel_bit(CH_ARP_ECHO_2);
const unsigned PART_PAD = channel_bit(CH_PAD1) | channel_bit(CH_PAD2) | channel_bit(CH_PAD3);
const unsigned PART_LEAD = channel_bit(CH_LEAD) | channel_bit(CH_LEAD_2);
const unsigned PART_LEAD_ECHO =
    channel_bit(CH_LEAD_ECHO) | channel_bit(CH_LEAD_ECHO_2) | channel_bit(CH_LEAD_ECHO_LONG);
const unsigned PART_COUNTER = channel_bit(CH_COUNTER) | channel_bit(CH_COUNTER_2);

// The song's sections by order: [first, first + orders).
struct song_section {
    const char *name;
    int first, orders;
};

const song_section song_sections[] = {
    {"intro", 0, 1},    {"build", 1, 1},   {"theme", 2, 4},   {"second theme", 6, 4}, {"break", 10, 1},
    {"rebuild", 11, 1}, {"return", 12, 4}, {"finale", 16, 5}, {"turn", 21, 1},
};
