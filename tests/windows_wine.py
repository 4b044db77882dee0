"""The Windows program, vornholt-intro.exe, run under 64-bit Wine on real X
servers (Xvfb) and driven as on Linux: its window and icon, the frames it
shows against intro-frames, the keys and the mouse button that end it
through the exit transition, Space that does not, a damaged pack, and its
music as it reaches Wine's ALSA output.

Run as `windows_wine.py EXE BUILD_DIR [TEST...]`. The Wine prefix lives in
BUILD_DIR/wine-prefix and is made on first use. Without a window manager a
Wine window gets keys and the mouse only once it has the X focus."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (BUILD, EXE, SIZE, SOURCE_DIR, TITLE, Intro, WindowUpdates, XServer,  # noqa: E402
                      exit_description, main, picture_faults)
from e2e_shell import xpm_pixels  # noqa: E402
from e2e_window_frames import bmp_pixels, differences, window_pixels  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

WINE = "/usr/lib/wine/wine64"
PREFIX = os.path.join(BUILD, "wine-prefix")
ICON = os.path.join(SOURCE_DIR, "media", "icon.xpm")
W, H = SIZE


def wine_env(env):
    # No Mono or Gecko installers: the intro needs neither.
    return dict(env, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def ensure_prefix():
    """Makes the Wine prefix once; tests running side by side wait for it."""
    with open(PREFIX + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(PREFIX, "system.reg")):
            return
        env = wine_env(os.environ)
        env.pop("DISPLAY", None)
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=900, check=True)
        # The prefix is written out when its server ends.
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env, timeout=300)


def start(x, exe=EXE, **extra):
    return Intro(exe, wine_env(x.env(**extra)), launcher=(WINE,))


def wait_intro_window(x, intro, timeout=180):
    """The intro's window at its full size. Wine shows it at 110x2 titled
    "intro" first, while the library starts."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and intro.alive():
        window = x.intro_window()
        if window:
            return window
        time.sleep(0.2)
    return None


def focus(x, window):
    x.xdotool("windowfocus", "--sync", str(window), check=False)


def net_wm_icons(x, window):
    """The icons of _NET_WM_ICON by size, as rows of (r, g, b), None where
    transparent."""
    d = xdisplay.Display(x.name)
    try:
        w = d.create_resource_object("window", window)
        prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), 0)
        values = list(prop.value) if prop else []
    finally:
        d.close()
    icons = {}
    while len(values) >= 2:
        iw, ih = values[0], values[1]
        pixels = values[2:2 + iw * ih]
        values = values[2 + iw * ih:]
        icons[(iw, ih)] = [[None if (p >> 24) & 0xFF < 128 else ((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)
                            for p in pixels[y * iw:(y + 1) * iw]] for y in range(ih)]
    return icons


def scaled_icon_fault(icon, source):
    """What keeps icon from being source scaled down to its size, or None.
    Windows blends as it scales, so each pixel is compared with the average
    of the source's pixels beneath it: transparency must agree almost
    everywhere and the colours closely on average."""
    size, full = len(icon), len(source)
    step = full / size
    mask_wrong = 0
    colour_error = []
    for y, row in enumerate(icon):
        for x, pixel in enumerate(row):
            under = [source[j][i] for j in range(int(y * step), int((y + 1) * step + 0.999))
                     for i in range(int(x * step), int((x + 1) * step + 0.999))]
            opaque = [p for p in under if p is not None]
            if (pixel is None) != (len(opaque) * 2 < len(under)):
                mask_wrong += 1
            elif pixel is not None:
                mean = [sum(p[c] for p in opaque) / len(opaque) for c in range(3)]
                colour_error.append(sum(abs(pixel[c] - mean[c]) for c in range(3)) / 3)
    if mask_wrong > size * size // 20:
        return f"the icon's transparency differs from the intro's icon's at {mask_wrong} of {size * size} pixels"
    average = sum(colour_error) / max(1, len(colour_error))
    if average > 24:
        return f"the icon's colours differ from the intro's icon's by {average:.1f} a channel on average"
    return None


class WineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ensure_prefix()
        cls.x = XServer(24)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def launch(self, exe=EXE):
        self.launched = time.monotonic()
        self.intro = start(self.x, exe)
        self.addCleanup(self.intro.kill)
        window = wait_intro_window(self.x, self.intro)
        self.assertIsNotNone(window, f"no 640x480 window titled {TITLE!r}; {exit_description(self.intro.wait(0))}; "
                             f"stderr: {self.intro.stderr()}")
        return window


class Window(WineTest):
    def test_window_is_640x480_titled_with_the_icon_and_shows_the_intro(self):
        window = self.launch()
        shown = time.monotonic() - self.launched
        self.assertEqual(self.x.window_name(window), TITLE)
        self.assertEqual(self.x.window_size(window), SIZE)
        icons = net_wm_icons(self.x, window)
        self.assertIn((32, 32), icons, f"no 32x32 icon; sizes: {sorted(icons)}")
        self.assertIsNone(scaled_icon_fault(icons[(32, 32)], xpm_pixels(ICON)))
        updates = WindowUpdates(self.x, window)
        try:
            end = time.monotonic() + 60
            while not updates.presenting() and time.monotonic() < end:
                time.sleep(0.05)
            first_frame = time.monotonic() - self.launched
            rate = updates.rate(3)
        finally:
            updates.close()
        fault = picture_faults(rows_of(window_pixels(self.x, window)))
        self.assertIsNone(fault, fault)
        print(f"\nunder Wine: window at full size {shown:.2f} s after launch, first frames presented "
              f"{first_frame:.2f} s after launch; {rate:.1f} whole-window updates a second", file=sys.stderr)


def rows_of(pixels):
    """Rows of (r, g, b) from window_pixels' blue-green-red bytes."""
    return [[(pixels[i + 2], pixels[i + 1], pixels[i]) for i in range(y * W * 3, (y + 1) * W * 3, 3)]
            for y in range(H)]


class Frames(WineTest):
    """At two moments the program is stopped (SIGSTOP to the Wine process),
    its window read from the server and the frame it shows looked up among
    the frames intro-frames renders for the passes it can have reached."""

    def test_live_window_equals_intro_frames(self):
        window = self.launch()
        full_size = time.monotonic()
        self.assertIsNotNone(self.x.wait_presenting(self.intro.proc, timeout=120), "no frames presented")
        shown = time.monotonic()
        grabs = []
        for moment in (1.0, 3.0):
            time.sleep(max(0.0, shown + moment - time.monotonic()))
            self.intro.proc.send_signal(signal.SIGSTOP)
            try:
                time.sleep(0.3)
                seen = window_pixels(self.x, window)
                elapsed = time.monotonic() - full_size
            finally:
                self.intro.proc.send_signal(signal.SIGCONT)
            fault = picture_faults(rows_of(seen))
            self.assertIsNone(fault, fault)
            grabs.append((seen, elapsed))
        found = 0
        for seen, elapsed in grabs:
            # The clock starts after the window has its full size, and runs no
            # more than 60 passes a second; 2 s allow for how late the full
            # size was seen. A loaded machine only lowers the count, so the
            # search goes down from there.
            found = self.find_pass(seen, found + 1, int((elapsed + 2) * 60) + 30)
            print(f"\nwindow shows pass {found} ({elapsed:.2f} s after the window had its full size)",
                  file=sys.stderr)

    def find_pass(self, seen, lowest, highest):
        closest = None
        sample = seen[::101]
        top = highest
        with tempfile.TemporaryDirectory() as out:
            while top >= lowest:
                bottom = max(lowest, top - 149)
                subprocess.run([os.path.join(BUILD, "intro-frames"), "--out", out, *map(str, range(bottom, top + 1))],
                               check=True, capture_output=True, timeout=600)
                for n in range(top, bottom - 1, -1):
                    path = os.path.join(out, f"frame-{n}.bmp")
                    frame = bmp_pixels(path, 24)
                    os.unlink(path)
                    if frame == seen:
                        return n
                    same = sum(1 for a, b in zip(frame[::101], sample) if a == b)
                    if closest is None or same > closest[1]:
                        closest = (n, same, frame)
                top = bottom - 1
        n, _, frame = closest
        differ, steps = differences(frame, seen)
        self.fail(f"the window equals no frame of passes {lowest}-{highest}; closest: pass {n}, {differ} pixels "
                  f"differ; (higher, lower) in the window: blue {steps[0]}, green {steps[1]}, red {steps[2]}")


class Quitting(WineTest):
    """Escape and a mouse button each end the program with status 0 after
    the exit transition has been presented; Space held does not end it."""

    def check_quits(self, action):
        window = self.launch()
        focus(self.x, window)
        updates = WindowUpdates(self.x, window)
        try:
            time.sleep(1.0)
            updates.reported()
            action(window)
            # The transition presents 61 passes; everything up to the end is
            # counted, the window's last updates included.
            presented = 0
            end = time.monotonic() + 60
            while self.intro.alive() and time.monotonic() < end:
                try:
                    presented += len(updates.reported())
                except Exception:
                    break       # the window went away with the program
                time.sleep(0.01)
        finally:
            try:
                updates.close()
            except Exception:
                pass
        code = self.intro.wait(60)
        self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {self.intro.stderr()}")
        self.assertGreaterEqual(presented, 20, f"the exit transition was not presented: {presented} updates")
        print(f"\n{presented} whole-window updates from the input to the end", file=sys.stderr)
        return presented

    def test_escape_quits_through_the_transition(self):
        self.check_quits(lambda w: self.x.key(w, "Escape", check=False))

    def test_mouse_button_quits_through_the_transition(self):
        self.check_quits(lambda w: self.x.hold_button(w, 1, seconds=0.3))

    def test_space_held_does_not_quit(self):
        window = self.launch()
        focus(self.x, window)
        self.x.xdotool("keydown", "--window", str(window), "space")
        try:
            time.sleep(2.5)
        finally:
            self.x.xdotool("keyup", "--window", str(window), "space", check=False)
        time.sleep(0.5)
        self.assertTrue(self.intro.alive(), f"Space ended the intro: {exit_description(self.intro.wait(0))}")
        # Keys do reach it: otherwise the above proves nothing.
        self.x.key(window, "Escape", check=False)
        code = self.intro.wait(60)
        self.assertEqual(code, 0, exit_description(code))


class DamagedPack(WineTest):
    """One flipped byte inside the appended pack: one message box saying so,
    no intro window, and status 1 once the box is dismissed."""

    def test_damaged_pack_gives_its_message_box_and_status_1(self):
        tmp = tempfile.mkdtemp(prefix="intro-damaged-")
        self.addCleanup(shutil.rmtree, tmp, True)
        exe = os.path.join(tmp, "vornholt-intro.exe")
        shutil.copy(EXE, exe)
        with open(exe, "r+b") as f:
            f.seek(-8, os.SEEK_END)
            trailer = f.read(8)
            length = int.from_bytes(trailer[4:], "big")
            size = f.seek(0, os.SEEK_END)
            spot = size - length + length // 2
            f.seek(spot)
            byte = f.read(1)
            f.seek(spot)
            f.write(bytes([byte[0] ^ 0x10]))
        intro = start(self.x, exe)
        self.addCleanup(intro.kill)
        box = None
        end = time.monotonic() + 180
        while box is None and time.monotonic() < end and intro.alive():
            for w in self.x.find_windows(name=TITLE):
                try:
                    width, height = self.x.window_size(w)
                except RuntimeError:
                    continue
                self.assertNotEqual((width, height), SIZE, "the intro opened its window on a damaged pack")
                if width > 150 and height > 60:
                    box = w
            time.sleep(0.2)
        self.assertIsNotNone(box, f"no message box; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
        self.assertIn("the asset pack appended to the program is damaged", intro.stderr())
        time.sleep(0.5)
        self.assertTrue(intro.alive(), "the program did not wait for its box")
        focus(self.x, box)
        self.x.key(box, "Return", check=False)
        code = intro.wait(60)
        self.assertEqual(code, 1, exit_description(code))


if __name__ == "__main__":
    main()
