"""The intro's sound as it leaves the program: the real ALSA output captured
while the intro runs on a real X server, the music heard before a key is
pressed, at the level DUMB renders the pack's module at, and its fade through the exit transition down to about a hundredth
of its level until the music is stopped. And a machine where no sound device
can be opened, on which the intro must run silently and quit as usual.

The capture: the intro gets a private HOME whose .asoundrc routes the
default PCM through `plug` (which turns the library's unsigned samples into
signed 16-bit stereo at 44100 Hz) into the `file` plugin, which writes the
raw samples into a named pipe and hands them on to a `null` device. The
`null` device takes audio as fast as it is given, so this test drains the
pipe at 44100 frames a second, as a sound card would, and the intro plays in
real time."""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (BUILD, EXE, RATE, STREAM_BUFFER, TITLE, Intro, PacedCapture, XServer, db, dbfs,  # noqa: E402
                      exit_description, main, private_home, rms, sound_env, sound_outputs)

MEDIA = os.environ.get("PACK_MEDIA_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "media"))
FADE_FLOOR = 658 / 65536        # the volume the exit transition leaves the music at


def song_samples(seconds):
    """The first seconds of the pack's module rendered through DUMB as the
    intro's player renders it, at full volume."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "song.wav")
        subprocess.run([os.path.join(BUILD, "render_song"), os.path.join(MEDIA, "demosong.xm"), out, f"{seconds:.3f}"],
                       check=True, capture_output=True, timeout=300)
        with wave.open(out) as w:
            s = array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        s.byteswap()
    return s


class Music(unittest.TestCase):
    """The music through the whole life of the intro, as the sound device gets it."""

    def setUp(self):
        self.home = private_home("")
        fifo = os.path.join(self.home, "pcm.raw")
        os.mkfifo(fifo)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(sound_outputs((fifo, "raw")))
        self.capture = PacedCapture(fifo)
        self.capture.start()
        self.x = XServer(24)
        self.cwd = os.getcwd()
        os.chdir(self.home)     # no stray allegro.ini picks another sound driver
        self.intro = Intro(EXE, sound_env(self.x, self.home))

    def tearDown(self):
        os.chdir(self.cwd)
        self.intro.kill()
        self.x.close()
        self.capture.finish(5)
        shutil.rmtree(self.home, ignore_errors=True)

    def test_music_plays_then_fades_to_a_hundredth_with_the_exit_transition(self):
        window = self.x.wait_window(name=TITLE)
        self.assertIsNotNone(window, f"no window titled {TITLE!r}; {exit_description(self.intro.wait(0))}; "
                             f"stderr: {self.intro.stderr()}")
        self.assertIsNotNone(self.capture.wait_for_sound(20), "no music came out of the sound device")
        time.sleep(4)
        self.assertTrue(self.intro.alive(), f"the intro ended by itself: {exit_description(self.intro.wait(0))}")
        self.x.key(window, "Escape")
        code = self.intro.wait(15)
        self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {self.intro.stderr()}")
        self.capture.finish(10)
        self.assertFalse(self.capture.is_alive(), "the capture did not end after the program")
        self.assertTrue(self.capture.closed_by_writer, "the sound device never delivered any audio")
        s = self.capture.samples()
        frames = len(s) // 2

        # The stream holds silence until the first buffer is rendered; the
        # device closes right after the music is stopped, so the capture ends
        # with the stream.
        first = next((i for i, v in enumerate(s) if v), None)
        self.assertIsNotNone(first, f"{frames} frames captured, all silent: the music never started")
        start, end = first // 2, frames

        windows = [(f, rms(s, f, f + STREAM_BUFFER)) for f in range(start, end - STREAM_BUFFER + 1, STREAM_BUFFER)]
        levels = sorted(level for _, level in windows)
        typical = levels[len(levels) // 2]
        envelope = " ".join(f"{(f - start) / RATE:.2f}:{dbfs(level):.0f}" for f, level in windows)
        about = f"\nenvelope (s from the first sound: dBFS per {STREAM_BUFFER} frames): {envelope}"

        # The fade: the last stretch where the music is at no more than half
        # its typical level. Music before it, a low floor after it.
        half = max(i for i, (_, level) in enumerate(windows) if level >= typical / 2)
        music_end = windows[half][0] - int(0.5 * RATE)
        music_start = max(start, music_end - 3 * RATE)
        self.assertGreater((music_end - start) / RATE, 2.5, "too little music before the fade" + about)
        before = rms(s, music_start, music_end)
        tail_start = end - int(0.3 * RATE)
        tail = rms(s, tail_start, end)

        # Music before the key: at the module's own level, not clipped, without
        # drop-outs. The module's level over the same stretch of the song
        # comes from DUMB itself; the song starts where its own first sound
        # does, which the stream's leading silence puts later.
        song = song_samples((music_end - start) / RATE + 2)
        song_lead = next((i for i, v in enumerate(song) if v), None)
        self.assertIsNotNone(song_lead, "the module renders as silence")
        song_start = start - song_lead // 2
        own = rms(song, music_start - song_start, music_end - song_start)
        about += f"\nthe module's own level over the same stretch: {dbfs(own):.1f} dBFS"
        self.assertLess(abs(db(before, own)), 2, f"music at {dbfs(before):.1f} dBFS, not at the module's own level"
                        + about)
        music = s[2 * music_start:2 * music_end]
        clipped = sum(1 for v in music if v >= 32767 or v <= -32768)
        peak = max(abs(v) for v in music)
        self.assertLess(clipped, len(music) * 1e-4, f"{clipped} clipped samples" + about)
        quiet = [f for f, level in windows if music_start <= f < music_end - STREAM_BUFFER and db(level, before) < -20]
        self.assertLess(len(quiet), 3, f"drop-outs in the music at {[(f - start) / RATE for f in quiet]} s" + about)

        # At the end, until the music is stopped: about a hundredth of the
        # level before, neither unchanged nor silenced.
        relative = db(tail, before)
        expected = 20 * math.log10(FADE_FLOOR)
        self.assertGreater(tail, 0, "the music was silenced instead of faded" + about)
        self.assertGreater(relative, expected - 10, "the music fell further than to a hundredth" + about)
        self.assertLess(relative, expected + 10, "the music was not faded to about a hundredth" + about)

        # A fade, not a cut: from the last window near the music's level to the
        # first at the floor, the level passes through several stream buffers.
        top = max(i for i, (_, level) in enumerate(windows) if db(level, before) >= -3)
        floor = next((i for i in range(top + 1, len(windows)) if windows[i][1] <= 2 * tail), None)
        self.assertIsNotNone(floor, "the level never settles at the end" + about)
        fade = (windows[floor][0] - windows[top][0]) / RATE
        self.assertGreaterEqual(floor - top, 4, f"the music was cut in {fade:.3f} s instead of faded" + about)
        self.assertLess(fade, 2.5, "the fade dragged on" + about)
        # Once down, it stays down until the stream stops.
        after = max(level for _, level in windows[floor:])
        self.assertLess(db(after, before), -20, "loud audio after the fade" + about)
        floor_length = (end - windows[floor][0]) / RATE
        last = next(i for i in range(len(s) - 1, -1, -1) if s[i])

        print(f"\nmusic before the key: {dbfs(before):.1f} dBFS RMS (the module through DUMB: "
              f"{dbfs(own):.1f} dBFS), peak {dbfs(peak):.1f} dBFS; "
              f"last 0.3 s before the stream stops: {dbfs(tail):.1f} dBFS, {relative:.1f} dB relative "
              f"(a hundredth is {expected:.1f} dB); fade from -3 dB to the floor: {fade:.3f} s "
              f"({floor - top} buffers), floor held {floor_length:.3f} s; "
              f"{(end - start) / RATE:.2f} s of sound captured, {(frames - 1 - last // 2) / RATE:.3f} s "
              f"of silence at its end", file=sys.stderr)


class NoSoundDevice(unittest.TestCase):
    """A default PCM that cannot be opened, even on a machine with a sound
    card: the library falls back to its silent driver, the music plays into
    nothing, and the intro runs and quits through the exit transition as usual."""

    ASOUNDRC = "pcm.!default { type hw; card 99 }\n"

    def test_runs_and_quits_through_the_transition(self):
        home = private_home(self.ASOUNDRC)
        x = XServer(24)
        cwd = os.getcwd()
        intro = None
        try:
            env = sound_env(x, home)
            probe = subprocess.run(["aplay", "-q", "-D", "default", "-f", "cd", "-d", "1", "/dev/zero"],
                                   env=env, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(probe.returncode, 0, "the default PCM opened; the test needs it unavailable")
            os.chdir(home)
            intro = Intro(EXE, env)
            window = x.wait_window(name=TITLE)
            self.assertIsNotNone(window, f"no window titled {TITLE!r}; {exit_description(intro.wait(0))}; "
                                 f"stderr: {intro.stderr()}")
            time.sleep(2)
            self.assertTrue(intro.alive(), f"the intro ended by itself: {exit_description(intro.wait(0))}")
            pressed = time.monotonic()
            x.key(window, "Escape")
            code = intro.wait(15)
            took = time.monotonic() - pressed
            self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {intro.stderr()}")
            # 61 passes of the exit transition at 60 Hz, less at most 8 owed ticks.
            self.assertGreaterEqual(took, 0.85, "the exit transition was skipped")
        finally:
            os.chdir(cwd)
            if intro:
                intro.kill()
            x.close()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
