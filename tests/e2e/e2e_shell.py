"""The intro as a user meets it: the window, the quit inputs, what does not
quit it, the colour depths it runs on and the ones it refuses, and a
machine without a display."""

import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (EXE, SIZE, SOURCE_DIR, TITLE, Intro, WindowUpdates, XServer, claim_fake_display,  # noqa: E402
                      exit_description, main, picture_faults, release_fake_display)
from Xlib import X, display as xdisplay  # noqa: E402

ICON = os.path.join(SOURCE_DIR, "media", "icon.xpm")
REFUSAL = ("Skeltie! Skeltie! Help! There's a wooden spoon lodged up my nose! "
           "Aunt Pelmira, get me my tweezers at once!")
DEPTH_LINE = ("intro: the display has 8 bits per pixel; the intro needs 15, 16, 24 or 32: "
              "switch the desktop to one of those\n")


class Running(unittest.TestCase):
    """Start the intro afresh for each test, on a server of the class's depth."""

    depth = 24

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(cls.depth)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.launched = time.monotonic()
        self.intro = Intro(EXE, self.x.env())
        self.window = self.x.wait_window(name=TITLE)
        self.startup = time.monotonic() - self.launched
        self.assertIsNotNone(self.window, f"no window titled {TITLE!r}; {exit_description(self.intro.wait(0))}; "
                             f"stderr: {self.intro.stderr()}")

    def tearDown(self):
        self.intro.kill()

    def assert_still_running(self, after, seconds=1.5):
        time.sleep(seconds)
        self.assertTrue(self.intro.alive(), f"{after} ended the intro: {exit_description(self.intro.wait(0))}")

    def assert_quits_through_transition(self, action):
        start = time.monotonic()
        action()
        code = self.intro.wait(15)
        took = time.monotonic() - start
        self.assertEqual(code, 0, exit_description(code))
        # 61 passes of the exit transition at 60 Hz, less at most 8 owed ticks.
        self.assertGreaterEqual(took, 0.85, "the exit transition was skipped")
        return took


def xpm_pixels(path):
    """The pixels of an XPM file as rows of (r, g, b), None where transparent."""
    with open(path) as f:
        lines = re.findall(r'"(.*)"', f.read())
    width, height, count, chars = map(int, lines[0].split())
    colours = {}
    for line in lines[1:1 + count]:
        value = line[chars:].split()[-1]
        colours[line[:chars]] = None if value == "None" else tuple(bytes.fromhex(value[1:]))
    return [[colours[row[x * chars:(x + 1) * chars]] for x in range(width)] for row in lines[1 + count:1 + count + height]]


def window_icon(x, window):
    """The icon a window's WM_HINTS give, as rows of (r, g, b), None where its mask is clear."""
    d = xdisplay.Display(x.name)
    try:
        hints = d.create_resource_object("window", window).get_wm_hints()
        if not hints or not hints.flags & 4:    # IconPixmapHint
            return None
        pixmap = hints.icon_pixmap
        g = pixmap.get_geometry()
        raw = pixmap.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
        mask = None
        if hints.flags & 32:    # IconMaskHint
            mask = hints.icon_mask.get_image(0, 0, g.width, g.height, X.XYPixmap, 1).data
        stride = (g.width + 31) // 32 * 4
        # 32 bits a pixel, blue first, at depth 24; the mask's bits least significant first.
        return [[None if mask is not None and not mask[y * stride + x // 8] >> (x % 8) & 1
                 else (raw[(y * g.width + x) * 4 + 2], raw[(y * g.width + x) * 4 + 1], raw[(y * g.width + x) * 4])
                 for x in range(g.width)] for y in range(g.height)]
    finally:
        d.close()


class Depth24(Running):
    depth = 24

    def test_window_names_itself_its_process_and_its_icon(self):
        def prop(name):
            out = subprocess.run(["xprop", "-id", str(self.window), name], env=self.x.env(), capture_output=True,
                                 text=True, timeout=30)
            return out.stdout.strip()

        self.assertEqual(prop("WM_CLASS"), 'WM_CLASS(STRING) = "vornholt-intro", "VornholtIntro"')
        self.assertEqual(prop("_NET_WM_PID"), f"_NET_WM_PID(CARDINAL) = {self.intro.proc.pid}")
        self.assertEqual(prop("WM_CLIENT_MACHINE"), f'WM_CLIENT_MACHINE(STRING) = "{socket.gethostname()}"')
        # As ./intro.sh run looks for it.
        found = self.x.xdotool("search", "--onlyvisible", "--classname", "^vornholt-intro$")
        self.assertEqual(found.split(), [str(self.window)])
        self.assertEqual(window_icon(self.x, self.window), xpm_pixels(ICON), "the icon is not the intro's own")

    def test_window_is_640x480_and_titled(self):
        self.assertEqual(self.x.window_name(self.window), TITLE)
        self.assertEqual(self.x.window_size(self.window), SIZE)
        print(f"\nstart-up: window visible {self.startup:.3f} s after launch", file=sys.stderr)

    def test_window_shows_the_intro(self):
        self.assertIsNotNone(self.x.wait_presenting(self.intro.proc), "no passes presented")
        self.assertIsNone(picture_faults(self.x.grab(*SIZE)))

    def test_space_does_not_quit_but_another_key_does(self):
        for _ in range(5):
            self.x.key(self.window, "space")
            time.sleep(0.1)
        self.assert_still_running("Space")
        took = self.assert_quits_through_transition(lambda: self.x.key(self.window, "Escape"))
        print(f"\nkey press to process exit: {took:.3f} s", file=sys.stderr)

    def test_letter_key_quits(self):
        self.assert_quits_through_transition(lambda: self.x.key(self.window, "q"))

    def test_mouse_button_quits(self):
        self.assert_quits_through_transition(
            lambda: self.x.hold_button(self.window, 1, seconds=15, intro=self.intro))

    def test_right_mouse_button_quits(self):
        self.assert_quits_through_transition(
            lambda: self.x.hold_button(self.window, 3, seconds=15, intro=self.intro))

    def test_click_between_two_passes_quits(self):
        # Once the loop runs: the window shows before the pack has loaded.
        self.assertIsNotNone(self.x.wait_presenting(self.intro.proc), "no passes presented")
        self.assert_quits_through_transition(lambda: self.x.click_at_once(self.window))

    def test_close_button_does_nothing(self):
        self.x.send_close_request(self.window)
        self.assert_still_running("WM_DELETE_WINDOW")
        self.assertTrue(self.x.find_windows(name=TITLE), "the window went away")

    def test_ctrl_alt_end_is_an_ordinary_key(self):
        # The emergency exit is off: the combination quits like any other key,
        # through the exit transition, instead of killing the program.
        self.assert_quits_through_transition(lambda: self.x.key(self.window, "ctrl+alt+End"))


class FrameRate(Running):
    """The rate the intro presents at, on its own: it measures time, so it
    runs apart from the tests that keep the cores busy."""
    depth = 24

    def test_presents_sixty_frames_a_second(self):
        # Counted as the X server sees the window's contents replaced. A
        # loaded machine can make a stretch fall short but never run fast, so
        # one of a few 5-second stretches must show the 60 Hz clock.
        updates = WindowUpdates(self.x, self.window)
        rates = []
        try:
            updates.times(1)
            while len(rates) < 6 and not any(57 <= r <= 63 for r in rates):
                rates.append(updates.rate(5))
        finally:
            updates.close()
        shown = ", ".join(f"{r:.1f}" for r in rates)
        self.assertLessEqual(max(rates), 63, f"frames a second over 5 s stretches: {shown}")
        self.assertTrue(any(57 <= r <= 63 for r in rates), f"frames a second over 5 s stretches: {shown}")
        print(f"\nframes presented a second over 5 s stretches: {shown}", file=sys.stderr)


class Depth16(Running):
    depth = 16

    def test_runs_and_quits_cleanly(self):
        self.assert_still_running("starting at 16 bits")
        self.assert_quits_through_transition(lambda: self.x.key(self.window, "Return"))


class Depth15(Running):
    depth = 15

    def test_runs_and_quits_cleanly(self):
        self.assert_still_running("starting at 15 bits")
        self.assert_quits_through_transition(lambda: self.x.key(self.window, "Return"))


class Refusal(unittest.TestCase):
    def test_eight_bit_desktop_gets_the_notice_and_status_1(self):
        x = XServer(8)
        intro = Intro(EXE, x.env())
        try:
            box = x.wait_window(cls="xmessage")
            self.assertIsNotNone(box, f"no message box; {exit_description(intro.wait(0))}")
            self.assertEqual(x.window_name(box), "URGENT NOTICE")
            # The box is an xmessage child; its text is that child's last
            # argument, the whole message in lines.
            pid = int(subprocess.run(["pgrep", "-P", str(intro.proc.pid), "-x", "xmessage"],
                                     capture_output=True, text=True).stdout.split()[0])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                text = f.read().decode().split("\0")[-2]
            self.assertEqual(" ".join(text.split()), REFUSAL)
            # xmessage cuts a line wider than it makes its window at most: as
            # wide as its window for a line too long for any screen.
            widest = subprocess.Popen(["xmessage", "x" * 500], env=x.env(), stderr=subprocess.DEVNULL)
            try:
                end = time.monotonic() + 20
                others = []
                while not others and time.monotonic() < end:
                    others = [w for w in x.find_windows(cls="xmessage") if w != box]
                    time.sleep(0.2)
                self.assertTrue(others, "xmessage shows no box of its own")
                cut = x.window_size(others[0])[0]
            finally:
                widest.kill()
                widest.wait()
            self.assertLess(x.window_size(box)[0], cut, f"the box is cut: {text!r}")
            self.assertEqual(x.find_windows(name=TITLE), [], "an intro window opened")
            self.assertTrue(intro.alive(), "it must wait for the message to be read")
            x.key(box, "Return", check=False)
            code = intro.wait(10)
            self.assertEqual(code, 1, exit_description(code))
            # xmessage's own warnings may follow.
            self.assertEqual(intro.stderr().splitlines(True)[0], DEPTH_LINE)
        finally:
            intro.kill()
            x.close()

    def test_without_xmessage_the_line_on_stderr_names_the_depth(self):
        # A desktop without x11-utils: the library cannot show its box.
        x = XServer(8)
        empty = tempfile.mkdtemp(prefix="intro-no-xmessage-")
        intro = Intro(EXE, x.env(PATH=empty))
        try:
            code = intro.wait(30)
            self.assertEqual(code, 1, exit_description(code))
            self.assertEqual(intro.stderr(), DEPTH_LINE)
            self.assertEqual(x.find_windows(name=TITLE), [], "an intro window opened")
        finally:
            intro.kill()
            x.close()
            os.rmdir(empty)


class NoDisplay(unittest.TestCase):
    def test_exits_1_with_a_clear_message(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        run = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 1, exit_description(run.returncode))
        self.assertIn("intro: cannot start", run.stderr)
        self.assertIn("DISPLAY", run.stderr)


class TurnsAwayFirst:
    """An X display in front of the server x that closes its first connection
    at once, unanswered, as a busy server does, and passes the later ones
    through to x."""

    def __init__(self, x):
        self.number, self.path = claim_fake_display()
        self.name = f":{self.number}"
        self.server = f"/tmp/.X11-unix/X{x.name[1:]}"
        self.connections = 0
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(8)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return      # closed
            self.connections += 1
            if self.connections == 1:
                client.close()
                continue
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.server)
            threading.Thread(target=self.carry, args=(client, server), daemon=True).start()

    @staticmethod
    def carry(client, server):
        with client, server:
            while True:
                for source in select.select([client, server], [], [])[0]:
                    try:
                        data = source.recv(65536)
                        if not data:
                            return
                        (server if source is client else client).sendall(data)
                    except OSError:
                        return

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        release_fake_display(self.number)


class BusyServer(unittest.TestCase):
    def test_a_connection_turned_away_once_is_tried_again(self):
        x = XServer(24)
        display = TurnsAwayFirst(x)
        intro = Intro(EXE, x.env(DISPLAY=display.name))
        try:
            window = x.wait_presenting(intro.proc)
            self.assertIsNotNone(window, f"the intro did not come up; {exit_description(intro.wait(0))}; "
                                 f"stderr: {intro.stderr()}")
            self.assertGreaterEqual(display.connections, 2)
            x.key(window, "Escape")
            code = intro.wait(15)
            self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {intro.stderr()}")
        finally:
            intro.kill()
            display.close()
            x.close()


if __name__ == "__main__":
    main()
