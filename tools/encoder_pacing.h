// How intro-capture paces its drawing against ffmpeg: from what waits to be
// sent and what the pipes show, how long to wait for them before drawing on.
#pragma once

#include <cstddef>

// Frames and sound waiting for the encoder to take them; enough for ffmpeg
// to read one stream a little ahead of the other.
const size_t most_frames_waiting = 8;
const size_t most_sound_waiting = 1 << 20;
// ffmpeg reads each input in a thread of its own. When it wants sound while
// the video pipe is full (to interleave, or to stop: it waits for every
// reader to return) more passes are drawn to give it some, up to this many
// frames waiting.
const size_t most_frames_for_sound = 64;
// While only the picture can be sent, ffmpeg may drain the sound pipe and
// wait on it, which no poll on the pipes shows: the pipes are looked at again
// this often.
const int look_again_ms = 10;

struct encoder_queue {
    size_t frames;       // frames not yet wholly written to the video pipe
    size_t sound_unsent; // bytes of sound not yet written to its pipe
    bool sound_open;     // the sound pipe is still open
    bool sound_unread;   // the sound pipe holds bytes ffmpeg has not read
    bool finishing;      // no more passes come: everything is to be sent
};

// How long to wait for a pipe to take more before drawing on, in ms: 0 not
// at all, -1 until one does (the sound pipe is full), look_again_ms when
// only the picture waits.
inline int encoder_wait_ms(const encoder_queue &q) {
    const bool wants_sound = !q.finishing && q.sound_unsent == 0 && !q.sound_unread && q.frames < most_frames_for_sound;
    const size_t frames_allowed = q.finishing ? 0 : most_frames_waiting;
    const size_t sound_allowed = q.finishing ? 0 : most_sound_waiting;
    const bool over = (q.frames > frames_allowed && !wants_sound) || q.sound_unsent > sound_allowed;
    if (!over)
        return 0;
    return q.sound_unsent > 0 ? -1 : look_again_ms;
}

// ffmpeg has read all the sound sent while as many frames as allowed wait
// for it: it is about to catch up, or it has failed and waits for its sound
// reader to return (only then does it say so in its log).
inline bool encoder_starved(const encoder_queue &q) {
    return q.sound_open && q.sound_unsent == 0 && !q.sound_unread && q.frames >= most_frames_for_sound;
}
