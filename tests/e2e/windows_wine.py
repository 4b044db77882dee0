"""The Windows program, vornholt-intro.exe, run under 64-bit Wine on real X
servers (Xvfb) and driven as on Linux: its window and icon, the frames it
shows against intro-frames, the keys and the mouse button that end it
through the exit transition, Space that does not, a damaged pack, and its
music as it reaches Wine's ALSA output.

Run as `windows_wine.py EXE BUILD_DIR [TEST...]`. The Wine prefix lives in
BUILD_DIR/wine-prefix and is made on first use; `windows_wine.py EXE
BUILD_DIR --start-server` makes it and starts its server to stay between
the tests, `--stop-server` ends it. Without a window manager a Wine window
gets keys and the mouse only once it has the X focus. Wine keeps one
foreground window per prefix, and the library's DirectInput takes keys and
the mouse only while its window is that one: two of these programs in one
prefix at a time would take each other's input, so the tests take turns
(ctest's lock `wine`)."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (BUILD, EXE, RATE, SIZE, SOURCE_DIR, TITLE, Intro, PacedCapture, WindowUpdates,  # noqa: E402
                      XServer, check_file_id_diz, exit_description, home_with_sound_fifo, main,
                      picture_faults)
from e2e_audio import song_samples  # noqa: E402
from e2e_shell import xpm_pixels  # noqa: E402
from e2e_window_frames import bmp_pixels, differences, window_pixels  # noqa: E402
from Xlib import X, display as xdisplay  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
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
        subprocess.run([WINESERVER, "-w"], env=env, timeout=300)


def start_server():
    """Makes the prefix and starts its server to stay between the tests: it
    keeps the prefix's own processes (services, device drivers) running,
    which each launch would otherwise start and end again."""
    ensure_prefix()
    env = wine_env(os.environ)
    env.pop("DISPLAY", None)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A server left by a run that ended early would not stay.
    subprocess.run([WINESERVER, "-k"], env=env, timeout=60, **quiet)
    subprocess.run([WINESERVER, "-w"], env=env, timeout=60, **quiet)
    # 300 s after its last program, should the run end without stopping it.
    subprocess.run([WINESERVER, "-p300"], env=env, timeout=60, check=True, **quiet)


def stop_server():
    env = wine_env(os.environ)
    subprocess.run([WINESERVER, "-k"], env=env, timeout=60, stdin=subprocess.DEVNULL, capture_output=True)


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
        cls.addClassCleanup(cls.x.close)

    def launch(self, exe=EXE):
        self.launched = time.monotonic()
        self.intro = start(self.x, exe)
        self.addCleanup(self.intro.kill)
        window = wait_intro_window(self.x, self.intro)
        self.assertIsNotNone(window, f"no 640x480 window titled {TITLE!r}; {exit_description(self.intro.wait(0))}; "
                             f"stderr: {self.intro.stderr()}")
        return window


def rows_of(pixels):
    """Rows of (r, g, b) from window_pixels' blue-green-red bytes."""
    return [[(pixels[i + 2], pixels[i + 1], pixels[i]) for i in range(y * W * 3, (y + 1) * W * 3, 3)]
            for y in range(H)]


class Window(WineTest):
    """One run of the program serves both checks: its window, and the frames
    it shows. For the frames, at two moments the program is stopped (SIGSTOP
    to the Wine process), its window read from the server and the frame it
    shows looked up among the frames intro-frames renders for the passes it
    can have reached."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.launched = time.monotonic()
        cls.intro = start(cls.x)
        cls.addClassCleanup(cls.intro.kill)
        cls.window = wait_intro_window(cls.x, cls.intro)
        cls.full_size = time.monotonic()
        cls.updates = WindowUpdates(cls.x, cls.window) if cls.window else None
        if cls.updates:
            cls.addClassCleanup(cls.updates.close)
        end = time.monotonic() + 120
        while cls.updates and not cls.updates.presenting() and time.monotonic() < end and cls.intro.alive():
            time.sleep(0.05)
        cls.shown = time.monotonic()

    def setUp(self):
        self.assertIsNotNone(self.window, f"no 640x480 window titled {TITLE!r}; "
                             f"{exit_description(self.intro.wait(0))}; stderr: {self.intro.stderr()}")
        self.assertTrue(self.updates.presenting(), "no frames presented")

    def test_window_is_640x480_titled_with_the_icon_and_shows_the_intro(self):
        window = self.window
        self.assertEqual(self.x.window_name(window), TITLE)
        self.assertEqual(self.x.window_size(window), SIZE)
        icons = net_wm_icons(self.x, window)
        self.assertIn((32, 32), icons, f"no 32x32 icon; sizes: {sorted(icons)}")
        self.assertIsNone(scaled_icon_fault(icons[(32, 32)], xpm_pixels(ICON)))
        rate = self.updates.rate(1)
        fault = picture_faults(rows_of(window_pixels(self.x, window)))
        self.assertIsNone(fault, fault)
        print(f"\nunder Wine: window at full size {self.full_size - self.launched:.2f} s after launch, first frames "
              f"presented {self.shown - self.launched:.2f} s after launch; {rate:.1f} whole-window updates a second",
              file=sys.stderr)

    def test_live_window_equals_intro_frames(self):
        # Both grabs are taken before either is looked up, the second while
        # the pass it can have reached is still low: the search renders
        # every pass it goes through.
        grabs = []
        for moment in (1.0, 3.0):
            time.sleep(max(0.0, self.shown + moment - time.monotonic()))
            grabs.append(self.grab(self.window, self.full_size))
        found = 0
        retaken = False
        for taken in grabs:
            # Wine sends a frame to the server in pieces, so a stop can catch
            # one half sent: such a grab is taken again, and those after it.
            for attempt in range(3):
                if attempt or retaken:
                    taken = self.grab(self.window, self.full_size)
                    retaken = True
                seen, elapsed, updates = taken
                # The clock starts after the window has its full size, and runs
                # no more than 60 passes a second; 2 s allow for how late the
                # full size was seen. The window's updates, about one a pass,
                # say which passes to look at first.
                n, closest = self.find_pass(seen, found + 1, int((elapsed + 2) * 60) + 30, updates)
                if n:
                    break
            self.assertIsNotNone(n, closest)
            found = n
            print(f"\nwindow shows pass {found} ({elapsed:.2f} s after the window had its full size, "
                  f"{updates} updates; grab {attempt + 1})", file=sys.stderr)

    def grab(self, window, since):
        """The window's pixels, the seconds since `since`, and the whole-window
        updates the server has reported since the window had its full size."""
        self.intro.proc.send_signal(signal.SIGSTOP)
        try:
            time.sleep(0.3)
            seen = window_pixels(self.x, window)
            elapsed = time.monotonic() - since
            self.updates.presenting()
        finally:
            self.intro.proc.send_signal(signal.SIGCONT)
        fault = picture_faults(rows_of(seen))
        self.assertIsNone(fault, fault)
        return seen, elapsed, self.updates.seen

    def find_pass(self, seen, lowest, highest, likely):
        """The pass whose frame the window shows, or None and what came
        closest: all passes from lowest to highest are looked at, nearest to
        likely first."""
        closest = None
        sample = seen[::101]
        order = sorted(range(lowest, highest + 1), key=lambda n: abs(n - likely))
        # A few first: most often the pass is among them.
        batches = [order[:30]] + [order[first:first + 150] for first in range(30, len(order), 150)]
        with tempfile.TemporaryDirectory() as out:
            for batch in batches:
                subprocess.run([os.path.join(BUILD, "intro-frames"), "--out", out, *map(str, sorted(batch))],
                               check=True, capture_output=True, timeout=600)
                for n in batch:
                    path = os.path.join(out, f"frame-{n}.bmp")
                    frame = bmp_pixels(path, 24)
                    if frame == seen:
                        return n, None
                    same = sum(1 for a, b in zip(frame[::101], sample) if a == b)
                    if closest is None or same > closest[1]:
                        closest = (n, same, frame)
                for n in batch:
                    os.unlink(os.path.join(out, f"frame-{n}.bmp"))
        n, _, frame = closest
        differ, steps = differences(frame, seen)
        return None, (f"the window equals no frame of passes {lowest}-{highest}; closest: pass {n}, {differ} pixels "
                      f"differ; (higher, lower) in the window: blue {steps[0]}, green {steps[1]}, red {steps[2]}")


class Quitting(WineTest):
    """Escape and a mouse button each end the program with status 0 after
    the exit transition has been presented; Space held and the window's
    close button do not end it. The transition presents 61 passes, so a
    program that goes on presenting well past that has not started it."""

    GOING_ON = 90       # whole-window updates

    def check_quits(self, action, before=None):
        """Runs before, then action, which ends the program: through the
        transition with status 0."""
        window = self.launch()
        focus(self.x, window)
        updates = WindowUpdates(self.x, window)
        try:
            time.sleep(1.0)
            if before:
                before(window, updates)
            updates.reported()
            action(window)
            # Everything up to the end is counted, the window's last updates
            # included.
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
        # Without the transition the window still takes a dozen or so
        # updates before the key is seen; the transition's 61 passes add theirs.
        self.assertGreaterEqual(presented, 45, f"the exit transition was not presented: {presented} updates")
        print(f"\n{presented} whole-window updates from the input to the end", file=sys.stderr)
        return presented

    def goes_on(self, updates, what):
        """Fails unless the program presents GOING_ON more updates."""
        presented = 0
        end = time.monotonic() + 60
        while presented < self.GOING_ON and self.intro.alive() and time.monotonic() < end:
            try:
                presented += len(updates.reported())
            except Exception:
                break       # the window went away with the program
            time.sleep(0.01)
        self.assertGreaterEqual(presented, self.GOING_ON, f"{what}: the intro stopped presenting after {presented} "
                                f"updates; {exit_description(self.intro.wait(0))}")

    def test_mouse_button_quits_through_the_transition(self):
        self.check_quits(lambda w: self.x.hold_button(w, 1, seconds=0.3))

    def test_click_between_two_passes_quits_through_the_transition(self):
        self.check_quits(lambda w: self.x.click_at_once(w))

    def test_space_held_and_the_close_button_do_not_quit_escape_does(self):
        def space_and_close(window, updates):
            updates.reported()
            self.x.xdotool("keydown", "--window", str(window), "space")
            try:
                self.goes_on(updates, "Space held")
            finally:
                self.x.xdotool("keyup", "--window", str(window), "space", check=False)
            self.x.send_close_request(window)
            self.goes_on(updates, "Space let go, then the close button")
            # Keys do reach it, the Escape below: otherwise this proves nothing.
            focus(self.x, window)

        self.check_quits(lambda w: self.x.key(w, "Escape", check=False), before=space_and_close)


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



class Paths(WineTest):
    """Copies of the program under names with letters beyond the ANSI code
    page (a Western Windows' 1252), started from a working folder named so
    too: each opens its window and presents the intro, and Escape ends it."""

    CASES = [("file name", "plain", "日本.exe", "plain"), ("folder", "日本", "intro.exe", "日本"),
             ("working folder", "plain", "intro.exe", "日本")]

    def test_names_beyond_the_code_page_load_the_pack(self):
        cwd = os.getcwd()
        for name, folder, exe, working in self.CASES:
            with self.subTest(name):
                root = tempfile.mkdtemp(prefix="intro-paths-")
                self.addCleanup(shutil.rmtree, root, True)
                for f in {folder, working}:
                    os.makedirs(os.path.join(root, f), exist_ok=True)
                path = os.path.join(root, folder, exe)
                shutil.copy(EXE, path)
                os.chdir(os.path.join(root, working))
                try:
                    window = self.launch(path)
                finally:
                    os.chdir(cwd)
                try:
                    self.plays_and_quits(window)
                finally:
                    # One program at a time has the keyboard in the prefix,
                    # and the next case must not find this one's window,
                    # which outlives a killed program for a while on a busy
                    # machine.
                    self.intro.kill()
                    end = time.monotonic() + 30
                    while window in self.x.find_windows(name=TITLE) and time.monotonic() < end:
                        time.sleep(0.2)

    def plays_and_quits(self, window):
        focus(self.x, window)
        updates = WindowUpdates(self.x, window)
        try:
            end = time.monotonic() + 60
            while not updates.presenting() and self.intro.alive() and time.monotonic() < end:
                time.sleep(0.05)
            self.assertTrue(updates.presenting(), f"no frames presented; stderr: {self.intro.stderr()}")
        finally:
            updates.close()
        # Wine's own clearings of the window count as updates too, and on a
        # busy machine the intro's first picture can come some time after
        # them: looked at again until it shows.
        end = time.monotonic() + 30
        fault = picture_faults(rows_of(window_pixels(self.x, window)))
        while fault and self.intro.alive() and time.monotonic() < end:
            time.sleep(0.2)
            fault = picture_faults(rows_of(window_pixels(self.x, window)))
        self.assertIsNone(fault, fault)
        self.x.key(window, "Escape", check=False)
        code = self.intro.wait(60)
        self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {self.intro.stderr()}")


class TwoCopies(WineTest):
    """A second copy started while the first runs. The library puts each
    window at the middle of the desktop, so the second covers the first
    whole; moved aside, as a person drags it, it uncovers the first's top
    rows, and both show their passes: the first goes on in the background,
    and after the second has ended. Keys are left out: DirectInput gives
    them only to the window in front, and which one that is Wine decides
    without a window manager; held to 2 cores it did not always give them
    to either copy."""

    def test_both_keep_drawing(self):
        first_window = self.launch()
        first = self.intro
        second = start(self.x)
        self.addCleanup(second.kill)
        second_window = None
        end = time.monotonic() + 180
        while second_window is None and time.monotonic() < end and second.alive():
            windows = [w for w in self.x.find_windows(name=TITLE) if w != first_window]
            second_window = next((w for w in windows if self.x.window_size(w) == SIZE), None)
            time.sleep(0.2)
        self.assertIsNotNone(second_window, f"no second window; stderr: {second.stderr()}")
        second_updates = WindowUpdates(self.x, second_window)
        self.addCleanup(second_updates.close)
        end = time.monotonic() + 60
        while not second_updates.presenting() and second.alive() and time.monotonic() < end:
            time.sleep(0.05)
        at = dict(line.split("=") for line in self.x.xdotool("getwindowgeometry", "--shell",
                                                              str(first_window)).splitlines())
        shift = 60
        self.x.xdotool("windowmove", str(second_window), str(int(at["X"]) + shift), str(int(at["Y"]) + shift))
        time.sleep(0.5)
        # The first's rows above the second, a tenth of a second apart: the
        # backdrop moves on every pass.
        strips = set()
        for _ in range(10):
            strips.add(top_rows(self.x, first_window, shift))
            time.sleep(0.1)
        self.assertGreaterEqual(len(strips), 5, f"the first copy's picture stood still: {len(strips)} different in 10 "
                                "looks")
        self.assertGreater(second_updates.rate(1), 20, "the second copy does not present its passes")

        # The first goes on after the second has ended.
        second.kill()
        self.assertTrue(first.alive(), f"the first copy ended with the second: {exit_description(first.wait(0))}")
        updates = WindowUpdates(self.x, first_window)
        try:
            end = time.monotonic() + 60
            while not updates.presenting() and first.alive() and time.monotonic() < end:
                time.sleep(0.05)
            self.assertTrue(updates.presenting(), "the first copy presents nothing once the second has ended")
        finally:
            updates.close()


def top_rows(x, window, rows):
    """The window's top rows as the server holds them."""
    d = xdisplay.Display(x.name)
    try:
        return bytes(d.create_resource_object("window", window).get_image(0, 0, W, rows, X.ZPixmap, 0xFFFFFFFF).data)
    finally:
        d.close()


CHUNK = RATE // 10       # frames compared at a time


class Refusal(unittest.TestCase):
    """On an 8-bit desktop: the box captioned "URGENT NOTICE", no intro
    window, and status 1 once the box's OK button is pressed."""

    def test_eight_bit_desktop_gets_the_notice_and_status_1(self):
        ensure_prefix()
        x = XServer(8)
        self.addCleanup(x.close)
        intro = start(x)
        self.addCleanup(intro.kill)
        box = None
        end = time.monotonic() + 180
        while box is None and time.monotonic() < end and intro.alive():
            self.assertIsNone(x.intro_window(), "the intro opened its window on an 8-bit desktop")
            for w in x.find_windows(name="URGENT NOTICE"):
                try:
                    width, height = x.window_size(w)
                except RuntimeError:
                    continue
                if width > 150 and height > 60:
                    box = w, width, height
            time.sleep(0.2)
        self.assertIsNotNone(box, f"no notice; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
        self.assertIn("the display has 8 bits per pixel", intro.stderr())
        time.sleep(0.5)
        self.assertTrue(intro.alive(), "the program did not wait for its box")
        # The box's one button, OK, sits at the middle of its bottom. A click
        # that Wine, busy on a loaded machine, lets pass while the box stays
        # is given again, on the same box.
        window, width, height = box
        code = None
        for _ in range(3):
            focus(x, window)
            x.xdotool("mousemove", "--window", str(window), str(width // 2), str(height - 24))
            x.xdotool("mousedown", "1")
            time.sleep(0.2)
            x.xdotool("mouseup", "1")
            code = intro.wait(20)
            if code is not None or window not in x.find_windows(name="URGENT NOTICE"):
                break
        if code is None:
            code = intro.wait(20)
        self.assertEqual(code, 1, exit_description(code))


class Release(unittest.TestCase):
    """The Windows zip as the release step makes it: the program, the NFO and
    the screenshot in one folder; the program the one built, needing no DLL
    but Windows' own; the NFO plain ASCII in 80 columns with Windows line
    ends."""

    WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "ole32.dll", "dinput.dll",
                    "ddraw.dll", "winmm.dll", "dsound.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll"}

    def test_zip_holds_the_program_the_nfo_and_the_screenshot(self):
        out = tempfile.mkdtemp(prefix="intro-windows-release-")
        self.addCleanup(shutil.rmtree, out, True)
        made = subprocess.run([os.path.join(SOURCE_DIR, "release", "make_windows_release.sh"), BUILD, out],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(made.returncode, 0, made.stderr)
        path = made.stdout.strip()
        version = open(os.path.join(BUILD, "version.txt")).read().strip()
        self.assertEqual(os.path.basename(path), f"vornholt-intro-{version}-windows.zip")
        with zipfile.ZipFile(path) as z:
            folder = f"vornholt-intro-{version}/"
            licences = [f"licenses/{name}.txt" for name in ("vornholt-intro", "liballegro4.4", "libdumb1",
                                                             "mingw-w64")]
            self.assertEqual(sorted(z.namelist()),
                             sorted(folder + f for f in ["vornholt-intro.exe", "vornholt.nfo", "file_id.diz",
                                                         "screenshot.png"] + licences))
            exe = z.read(folder + "vornholt-intro.exe")
            nfo = z.read(folder + "vornholt.nfo")
            diz = z.read(folder + "file_id.diz")
            with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as f:
                self.assertEqual(z.read(folder + "licenses/vornholt-intro.txt"), f.read().replace(b"\n", b"\r\n"))
        with open(EXE, "rb") as f:
            self.assertEqual(exe, f.read(), "the zipped program is not the one built")
        unzipped = os.path.join(out, "vornholt-intro.exe")
        with open(unzipped, "wb") as f:
            f.write(exe)
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", unzipped], capture_output=True, text=True,
                              check=True, timeout=60).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertTrue(dlls, "no imports found")
        self.assertEqual(dlls - self.WINDOWS_DLLS, set(), "it needs DLLs that Windows does not have")
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        self.assertEqual(exe[pe:pe + 6], b"PE\0\0\x64\x86", "not a program for 64-bit x86 Windows")
        lines = nfo.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "the NFO does not end with a Windows line end")
        self.assertTrue(all(b"\n" not in line and b"\r" not in line for line in lines), "bare line ends")
        odd = sorted({b for b in nfo if not (32 <= b < 127 or b in (10, 13))})
        self.assertEqual(odd, [], "the NFO is not plain ASCII")
        self.assertLessEqual(max(len(line) for line in lines), 80)
        text = nfo.decode()
        self.assertIn("vornholt-intro.exe", text)
        self.assertNotIn("tar xzf", text)
        for part in ["WEB VERSION", "vornholt-intro.html", "licenses\\vornholt-intro.txt", "MIT"]:
            self.assertIn(part, text)
        check_file_id_diz(self, diz, text, len(exe), b"\r\n")
        self.assertIn(b"Windows", diz)
        self.assertIn(version, text)


def first_sound(samples, threshold=50):
    """The first stereo frame with a sample beyond the threshold: where the
    music starts, past the stream's leading silence and the mixer's resting
    value."""
    return next(i for i, v in enumerate(samples) if abs(v) > threshold) // 2


def mono(samples):
    s = numpy.frombuffer(bytes(samples), dtype="<i2").astype(numpy.float64)
    return s[0::2] + s[1::2]


def match_chunks(played, song):
    """For each 0.1 s of played from its first sound, where in song it is
    found: (chunk start, song offset, correlation, level in dB against the
    song there), or (chunk start, None, 0, 0) for a silent chunk. Each chunk is
    looked for within a second either side of where the last one was found,
    so that a drop-out or a skip does not lose the thread."""
    matches = []
    expected = 0
    window = numpy.ones(CHUNK)
    for start in range(0, len(played) - CHUNK, CHUNK):
        chunk = played[start:start + CHUNK]
        energy = numpy.sqrt(numpy.dot(chunk, chunk))
        if energy < CHUNK * 20:
            matches.append((start, None, 0.0, 0.0))
            expected += CHUNK
            continue
        lo = max(0, expected - RATE)
        hi = min(len(song), expected + RATE + CHUNK)
        if hi - lo < CHUNK:
            break
        part = song[lo:hi]
        n = 1 << int(numpy.ceil(numpy.log2(len(part) + CHUNK)))
        dots = numpy.fft.irfft(numpy.fft.rfft(part, n) * numpy.conj(numpy.fft.rfft(chunk, n)), n)[:len(part) - CHUNK + 1]
        energies = numpy.sqrt(numpy.convolve(part * part, window, "valid"))
        scores = dots / (energy * numpy.maximum(energies, 1e-9))
        best = int(numpy.argmax(scores))
        level = 20 * numpy.log10(energy / max(energies[best], 1e-9))
        matches.append((start, lo + best, float(scores[best]), float(level)))
        expected = lo + best + CHUNK
    return matches


class Music(unittest.TestCase):
    """The music as Wine's ALSA output gets it, captured as the audio test
    captures the Linux program's (plug, then the file plugin into a named pipe
    drained at 44100 frames a second). The mixing path (the library's
    DirectSound mixer, then Wine's) is not the Linux one, so the samples are
    compared with DUMB's own render of the module by correlation, a tenth of
    a second at a time: the same music at its own level, in order, and at
    the same speed. Then Escape fades it out and the program ends with 0.
    On a loaded machine Wine's output drops out now and then, which spoils
    the chunks it falls in (up to half of them on a busy machine): a third
    must match, and the drop-outs are reported."""

    SECONDS = 5

    def test_music_reaches_the_sound_output_as_dumb_renders_it(self):
        ensure_prefix()
        home, fifo = home_with_sound_fifo(self, "pcm.raw")
        capture = PacedCapture(fifo)
        capture.start()
        x = XServer(24)
        self.addCleanup(x.close)
        cwd = os.getcwd()
        os.chdir(home)     # no stray allegro.ini picks another sound driver
        self.addCleanup(os.chdir, cwd)
        intro = start(x, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.addCleanup(intro.kill)
        window = wait_intro_window(x, intro)
        self.assertIsNotNone(window, f"no window; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
        self.assertIsNotNone(capture.wait_for_sound(60), "no music came out of Wine's sound output")
        # The stream's first buffers hold the mixer's resting value, not zero:
        # the music is counted from its first sound.
        end = time.monotonic() + 60
        while time.monotonic() < end:
            played = capture.samples()
            if any(abs(v) > 50 for v in played) and len(played) // 2 - first_sound(played) > self.SECONDS * RATE:
                break
            time.sleep(0.5)
        else:
            self.fail("the music stopped early")
        focus(x, window)
        x.key(window, "Escape", check=False)
        code = intro.wait(60)
        self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {intro.stderr()}")
        capture.finish(10)
        samples = capture.samples()
        start_frame = first_sound(samples)
        played = mono(samples[2 * start_frame:])
        rendered = song_samples(self.SECONDS + 4)
        song = mono(rendered[2 * first_sound(rendered):])
        matches = match_chunks(played[:self.SECONDS * RATE], song)

        heard = [m for m in matches if m[1] is not None]
        good = [m for m in heard if m[2] >= 0.99]
        # How much later in the capture than in the song each matching chunk
        # is: it grows where Wine's output dropped out and stays put between.
        lags = [m[0] - m[1] for m in good]
        back = [(round(a[0] / RATE, 1), b[0] - b[1] - (a[0] - a[1])) for a, b in zip(good, good[1:])
                if b[0] - b[1] < a[0] - a[1] - 2]
        loud = [(round(m[0] / RATE, 1), round(m[3], 1)) for m in good if abs(m[3]) > 1.0]
        about = (f"; of {len(matches)} chunks of 0.1 s, {len(heard)} heard, {len(good)} matching the song at "
                 f"correlation 0.99 or more (median {numpy.median([m[2] for m in heard]) if heard else 0:.4f}); "
                 f"the capture's lag behind the song grew by {lags[-1] - lags[0] if lags else 0} frames "
                 f"(drop-outs of Wine's output)")
        self.assertEqual(loud, [], "not at the module's own level" + about)
        self.assertGreaterEqual(len(good), len(matches) // 3, "not the module as DUMB renders it" + about)
        # In order and at speed: never earlier in the song than the chunk before.
        self.assertEqual(back, [], "the music runs out of order" + about)
        # The exit transition fades the music to about a hundredth before it stops.
        tail = played[-RATE // 10:]
        music = played[:self.SECONDS * RATE]
        faded = 20 * numpy.log10(max(numpy.sqrt(numpy.mean(tail * tail)), 1e-9) / numpy.sqrt(numpy.mean(music * music)))
        self.assertLess(faded, -20, "the music was not faded at the end")
        print(f"\nmusic from Wine's sound output after {start_frame / RATE:.2f} s of leading silence{about}; "
              f"last 0.1 s {faded:.1f} dB below the music", file=sys.stderr)


if __name__ == "__main__":
    if sys.argv[3:] == ["--start-server"]:
        start_server()
    elif sys.argv[3:] == ["--stop-server"]:
        stop_server()
    else:
        main()
