"""What the intro's window shows on a standard X desktop is, byte for byte,
the frame intro-frames renders for the same pass, and for the same pass of
the exit transition: the window is read straight from the X server, with no
image tool in between, each time the intro has presented a picture, so the
pass is the count of pictures, not a guess from the time gone by."""

import operator
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import BUILD, EXE, SIZE, TITLE, SteppedIntro, XServer, exit_description, main  # noqa: E402
from Xlib import X, display as xdisplay  # noqa: E402

W, H = SIZE


def window_pixels(server, window):
    """The window's 640x480 pixels as the server holds them, top-down, three
    bytes a pixel in blue, green, red order, each channel at the display's
    own precision: 8 bits for depth 24; 5, 6 and 5 bits for depth 16."""
    d = xdisplay.Display(server.name)
    try:
        data = bytes(d.create_resource_object("window", window).get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF).data)
    finally:
        d.close()
    pixels = bytearray(W * H * 3)
    if server.depth == 24:
        # 32 bits a pixel, little-endian: blue, green, red, pad.
        for c in range(3):
            pixels[c::3] = data[c::4]
        return bytes(pixels)
    # 16 bits a pixel, little-endian: red 5, green 6, blue 5 from the top.
    low, high = data[0::2], data[1::2]
    pixels[0::3] = low.translate(bytes(v & 0x1F for v in range(256)))
    pixels[1::3] = bytes(map(operator.or_, low.translate(bytes(v >> 5 for v in range(256))),
                             high.translate(bytes((v & 7) << 3 for v in range(256)))))
    pixels[2::3] = high.translate(bytes(v >> 3 for v in range(256)))
    return bytes(pixels)


def cut_table(bits):
    return bytes(v >> (8 - bits) for v in range(256))


def bmp_pixels(path, depth):
    """A 24-bit BMP from intro-frames top-down, in the layout window_pixels
    gives for a display of the depth. For 16 bits each channel is cut to its
    top bits: the 8-bit values intro-frames writes for a 16-bit frame are the
    library's one-to-one scaling of the frame's own values, whose top bits
    are those values."""
    with open(path, "rb") as f:
        raw = f.read()
    offset = int.from_bytes(raw[10:14], "little")
    pixels = b"".join(raw[offset + y * W * 3:offset + (y + 1) * W * 3] for y in reversed(range(H)))
    if depth == 24:
        return pixels
    cut = bytearray(pixels)
    for c, bits in enumerate((5, 6, 5)):
        cut[c::3] = pixels[c::3].translate(cut_table(bits))
    return bytes(cut)


def differences(frame, seen):
    """Pixels that differ, and per channel (blue, green, red) how many are
    higher and lower in what the window shows."""
    differ = sum(1 for i in range(0, len(frame), 3) if frame[i:i + 3] != seen[i:i + 3])
    steps = [(sum(1 for a, b in zip(frame[c::3], seen[c::3]) if b > a),
              sum(1 for a, b in zip(frame[c::3], seen[c::3]) if b < a)) for c in range(3)]
    return differ, steps


def first_pass(test, x, intro):
    """Lets the stepped intro go on to its first pass; its window, and the
    pictures presented before that pass: the window's clearing to black."""
    test.assertTrue(intro.next_picture(), f"no picture; {exit_description(intro.wait(0))}; {intro.stderr()}")
    end = time.monotonic() + 20
    window = x.intro_window()
    while window is None and time.monotonic() < end:
        time.sleep(0.05)    # the intro is stopped: its window is there, or never will be
        window = x.intro_window()
    test.assertIsNotNone(window, "a picture presented but no window titled " + TITLE)
    while not window_pixels(x, window).strip(b"\0"):
        test.assertTrue(intro.next_picture(), f"no pass; {exit_description(intro.wait(0))}; {intro.stderr()}")
    return window, intro.pictures - 1


def render(first, last, depth=32, quit_at=None):
    """A folder of intro-frames' frames first to last, and the exit
    transition's after quit_at when given."""
    out = tempfile.mkdtemp(prefix="intro-frames-")
    subprocess.run([os.path.join(BUILD, "intro-frames"), "--depth", str(depth), "--out", out,
                    *map(str, range(first, last + 1))] + (["--quit-at", str(quit_at)] if quit_at else []),
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    return out


class LiveWindowEqualsFrames(unittest.TestCase):
    """At two moments the running intro, stopped right after presenting a
    picture, has its window read from the server; the picture is the frame
    intro-frames renders for the pass it counts up to."""

    def check_depth(self, depth, frames_depth):
        x = XServer(depth)
        intro = SteppedIntro(EXE, x.env())
        try:
            window, before = first_pass(self, x, intro)
            # One and three seconds of the 60 Hz clock into the intro.
            for moment in (60, 180):
                while intro.pictures - before < moment:
                    self.assertTrue(intro.next_picture(), f"the intro ended: {exit_description(intro.wait(0))}")
                self.assert_shows_frame(window_pixels(x, window), frames_depth, intro.pictures - before)
        finally:
            intro.kill()
            x.close()

    def assert_shows_frame(self, seen, frames_depth, n):
        out = render(n, n, frames_depth)
        try:
            depth = 24 if frames_depth == 32 else frames_depth
            frame = bmp_pixels(os.path.join(out, f"frame-{n}.bmp"), depth)
        finally:
            shutil.rmtree(out)
        if frame == seen:
            print(f"\nwindow shows pass {n}", file=sys.stderr)
            return
        differ, steps = differences(frame, seen)
        self.fail(f"the window after pass {n} is not frame {n}: {differ} pixels differ; (higher, lower) in the "
                  f"window: blue {steps[0]}, green {steps[1]}, red {steps[2]}")

    def test_depth_24_desktop(self):
        self.check_depth(24, 32)

    def test_depth_16_desktop(self):
        self.check_depth(16, 16)


class ExitTransitionEqualsOutroFrames(unittest.TestCase):
    """Escape a second into the intro; every picture the window shows from
    then on, read each time the intro has presented one, is in turn a frame
    of the main loop up to the pass that read the key, then each of the exit
    transition's 61 frames as intro-frames renders them after that pass, the
    last one included, and nothing else."""

    maxDiff = None

    def test_every_picture_after_escape(self):
        x = XServer(24)
        intro = SteppedIntro(EXE, x.env())
        try:
            window, before = first_pass(self, x, intro)
            while intro.pictures - before < 60:
                self.assertTrue(intro.next_picture(), f"the intro ended: {exit_description(intro.wait(0))}")
            pressed = intro.pictures - before
            x.key(window, "Escape")
            shown = []
            while intro.next_picture():
                shown.append(window_pixels(x, window))
            self.assertEqual(intro.wait(10), 0, intro.stderr())
        finally:
            intro.kill()
            x.close()
        # The pass that read the key is the one whose frame the 61 pictures
        # of the transition follow.
        quit_at = max(pressed, pressed + len(shown) - 61)
        out = render(pressed, quit_at, quit_at=quit_at)
        try:
            names = {f"frame-{n}": n for n in range(pressed, quit_at + 1)}
            names.update({f"outro-{k}": k for k in range(1, 62)})
            pictures = {bmp_pixels(os.path.join(out, f"{name}.bmp"), 24): name for name in names}
        finally:
            shutil.rmtree(out)
        seen = [pictures.get(p, "black" if not p.strip(b"\0") else "none of them") for p in shown]
        expected = [f"frame-{n}" for n in range(pressed + 1, quit_at + 1)] + [f"outro-{k}" for k in range(1, 62)]
        self.assertEqual(seen, expected, f"Escape sent after pass {pressed}")
        print(f"\nEscape sent after pass {pressed}, read in pass {quit_at}; then outro-1 ... outro-61",
              file=sys.stderr)


if __name__ == "__main__":
    main()
