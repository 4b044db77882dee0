"""The intro as a user meets it: the window, the quit inputs, what does not
quit it, the colour depths it runs on and the ones it refuses, and a
machine without a display."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (EXE, SIZE, TITLE, Intro, WindowUpdates, XServer, exit_description, main,  # noqa: E402
                      picture_faults)
REFUSAL = ("Skeltie! Skeltie! Help! There's a wooden spoon lodged up my nose! "
           "Aunt Pelmira, get me my tweezers at once!")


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


class Depth24(Running):
    depth = 24

    def test_window_is_640x480_and_titled(self):
        self.assertEqual(self.x.window_name(self.window), TITLE)
        self.assertEqual(self.x.window_size(self.window), SIZE)
        print(f"\nstart-up: window visible {self.startup:.3f} s after launch", file=sys.stderr)

    def test_window_shows_the_intro(self):
        self.assertIsNotNone(self.x.wait_presenting(self.intro.proc), "no passes presented")
        self.assertIsNone(picture_faults(self.x.grab(*SIZE)))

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

    def test_close_button_does_nothing(self):
        self.x.send_close_request(self.window)
        self.assert_still_running("WM_DELETE_WINDOW")
        self.assertTrue(self.x.find_windows(name=TITLE), "the window went away")

    def test_ctrl_alt_end_is_an_ordinary_key(self):
        # The emergency exit is off: the combination quits like any other key,
        # through the exit transition, instead of killing the program.
        self.assert_quits_through_transition(lambda: self.x.key(self.window, "ctrl+alt+End"))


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
            # The library shows the box through an xmessage child; its text
            # is that child's argument.
            pid = int(subprocess.run(["pgrep", "-P", str(intro.proc.pid), "-x", "xmessage"],
                                     capture_output=True, text=True).stdout.split()[0])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().decode().split("\0")
            self.assertIn(REFUSAL, [a.rstrip("\n") for a in args])
            self.assertEqual(x.find_windows(name=TITLE), [], "an intro window opened")
            self.assertTrue(intro.alive(), "it must wait for the message to be read")
            x.key(box, "Return", check=False)
            code = intro.wait(10)
            self.assertEqual(code, 1, exit_description(code))
        finally:
            intro.kill()
            x.close()


class NoDisplay(unittest.TestCase):
    def test_exits_1_with_a_clear_message(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        run = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 1, exit_description(run.returncode))
        self.assertIn("intro: cannot start", run.stderr)
        self.assertIn("DISPLAY", run.stderr)


if __name__ == "__main__":
    main()
