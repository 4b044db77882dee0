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
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import Intro, XServer, exit_description  # noqa: E402

EXE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/intro")
BUILD = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build")
MEDIA = os.environ.get("PACK_MEDIA_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "media"))
TITLE = "CRACKED BY VORNHOLT"

RATE = 44100
FRAME_BYTES = 4                 # signed 16-bit little-endian, two channels
STREAM_BUFFER = 2048            # frames the music player renders at a time
FADE_FLOOR = 658 / 65536        # the volume the exit transition leaves the music at


def private_home(asoundrc):
    """A fresh HOME holding only the given .asoundrc."""
    home = tempfile.mkdtemp(prefix="intro-audio-")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc)
    return home


def paced_asoundrc(fifo):
    """An .asoundrc whose default PCM writes signed 16-bit stereo at RATE
    into the named pipe fifo, for a PacedCapture to drain."""
    return ("pcm.!default {\n"
            "  type plug\n"
            "  slave {\n"
            f'    pcm {{ type file; slave.pcm "null"; file "{fifo}"; format "raw" }}\n'
            f"    format S16_LE; channels 2; rate {RATE}\n"
            "  }\n"
            "}\n")


def sound_env(x, home):
    env = x.env(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    env.pop("ALSA_CONFIG_PATH", None)
    return env


class PacedCapture(threading.Thread):
    """Reads the named pipe the ALSA `file` plugin writes to, no faster than
    RATE frames a second from the first byte on, and keeps what it read.
    A writer blocked on the full pipe is what paces the program's output."""

    def __init__(self, fifo):
        super().__init__(daemon=True)
        self.fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.data = bytearray()
        self.finishing = threading.Event()
        self.closed_by_writer = False

    def run(self):
        start = None
        try:
            while True:
                if start is not None:
                    allowed = int((time.monotonic() - start) * RATE) * FRAME_BYTES - len(self.data)
                    if allowed < FRAME_BYTES:
                        time.sleep(0.005)
                        continue
                else:
                    allowed = 4096
                select.select([self.fd], [], [], 0.05)
                try:
                    chunk = os.read(self.fd, min(allowed, 65536))
                except BlockingIOError:
                    continue
                if chunk:
                    if start is None:
                        start = time.monotonic()
                    self.data += chunk
                    continue
                # No writer at the moment and the pipe is empty: the device is
                # not open yet, is between two openings, or is closed for good
                # once the program has ended.
                if self.finishing.is_set():
                    self.closed_by_writer = start is not None
                    return
                time.sleep(0.01)
        finally:
            os.close(self.fd)

    def wait_for_sound(self, timeout):
        """Seconds until the first non-silent sample arrived, or None."""
        began = time.monotonic()
        seen = 0
        while time.monotonic() - began < timeout:
            data = bytes(self.data[seen:])
            if data.strip(b"\0"):
                return time.monotonic() - began
            seen += len(data)
            time.sleep(0.02)
        return None

    def finish(self, timeout):
        self.finishing.set()
        self.join(timeout)

    def samples(self):
        whole = len(self.data) - len(self.data) % FRAME_BYTES
        s = array("h", bytes(self.data[:whole]))
        if sys.byteorder == "big":
            s.byteswap()
        return s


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


def rms(samples, first_frame, end_frame):
    part = samples[2 * first_frame:2 * end_frame]
    if not part:
        return 0.0
    return math.sqrt(sum(v * v for v in part) / len(part))


def dbfs(level):
    return 20 * math.log10(level / 32768) if level > 0 else float("-inf")


def db(level, reference):
    return 20 * math.log10(level / reference) if level > 0 else float("-inf")


class Music(unittest.TestCase):
    """The music through the whole life of the intro, as the sound device gets it."""

    def setUp(self):
        self.home = private_home("")
        fifo = os.path.join(self.home, "pcm.raw")
        os.mkfifo(fifo)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(paced_asoundrc(fifo))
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
    unittest.main(argv=sys.argv[:1], verbosity=2)
