"""The intro's start on a hostile machine: configuration files full of
bytes the library cannot decode, settings that would crash its sound code,
folders with non-ASCII or very long names, no sound card or a failing one,
an X server that turns it away, and too little memory. Each run gets a
private HOME and working directory for the library's configuration files."""

import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (EXE, WindowUpdates, XServer, exit_description, listening_display, main,  # noqa: E402
                      sound_outputs, unused_display)

# UTF-8-like lead bytes for code points of 2^30 and above, inside a comment,
# and 64 KB of random bytes (most such files hold a sequence like it).
UNDECODABLE = b"# \xfd\x80\x80\x80\x80\x80\n"
RANDOM_BYTES = random.Random(3).randbytes(1 << 16)


def capture_asoundrc(capture, default_is_capture=True):
    """An ALSA configuration with a PCM `capture` that writes raw samples to
    a file; the default PCM is either that or a card that does not exist."""
    default = "capture" if default_is_capture else '{ type hw; card "nosuchcard" }'
    return sound_outputs((capture, "raw"), pcm="capture", default=default)


class Place:
    """A private HOME, working directory and copy of the program."""

    def __init__(self, exe_dir=None):
        self.root = tempfile.mkdtemp(prefix="intro-start-")
        self.home = os.path.join(self.root, "home")
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(self.home)
        os.makedirs(self.cwd)
        self.exe = EXE
        if exe_dir is not None:
            folder = os.path.join(self.root, exe_dir)
            os.makedirs(folder)
            self.exe = os.path.join(folder, "intro")
            shutil.copy(EXE, self.exe)

    def write(self, where, content):
        path = {"cwd": self.cwd, "home": self.home, "exe": os.path.dirname(self.exe)}[where.split("/")[0]]
        with open(os.path.join(path, where.split("/", 1)[1]), "wb") as f:
            f.write(content)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Run:
    """One start of the intro: it is quit with Escape once it presents its
    passes, its window has been up for run_for seconds and until(), when
    given, holds; a message box it shows is dismissed. Ends with the exit
    status, the lines it printed and whether its window showed."""

    def __init__(self, x, place, env=None, limit=None, run_for=0, until=None, timeout=30, rlimits=(), user=None):
        env = env or x.env(HOME=place.home, XDG_CONFIG_HOME=os.path.join(place.home, ".config"))
        env.pop("ALSA_CONFIG_PATH", None)

        def limits():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            for which, value in rlimits:
                resource.setrlimit(which, (value, value))

        err = tempfile.TemporaryFile()
        proc = subprocess.Popen([place.exe], env=env, cwd=place.cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, preexec_fn=limits, start_new_session=True,
                                user=user, group=user and "nogroup", extra_groups=user and [])
        self.window = False
        self.code = None
        end = time.monotonic() + timeout
        shown = None
        updates = None
        try:
            while time.monotonic() < end:
                self.code = proc.poll()
                if self.code is not None:
                    break
                boxes = x.find_windows(cls="xmessage") if env.get("DISPLAY") == x.name else []
                if boxes:
                    x.key(boxes[0], "Return", check=False)
                else:
                    updates = updates or x.watch_intro_window()
                    if updates and shown is None:
                        shown = time.monotonic()
                        self.window = True
                    if (updates and updates.presenting() and time.monotonic() - shown >= run_for
                            and (until is None or until())):
                        x.key(updates.window, "Escape", check=False)
                time.sleep(0.2)
        finally:
            if updates:
                updates.close()
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        err.seek(0)
        self.lines = err.read().decode(errors="replace").splitlines()
        err.close()

    def describe(self):
        return f"{exit_description(self.code)}; window shown: {self.window}; stderr: {self.lines}"


def non_silent(path):
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        return bool(f.read().strip(b"\0"))


class StartupCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer(24)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def place(self, exe_dir=None):
        p = Place(exe_dir)
        self.addCleanup(p.remove)
        return p

    def assert_runs_and_quits(self, run):
        self.assertTrue(run.window, run.describe())
        self.assertEqual(run.code, 0, run.describe())


class HostileConfigurationFiles(StartupCase):
    PLACES = ["cwd/allegro.ini", "home/.allegrorc", "home/allegro.cfg", "exe/allegro.cfg"]

    def test_undecodable_bytes_anywhere_the_library_reads(self):
        for where in self.PLACES:
            for name, content in [("code point of 2^30", UNDECODABLE), ("random bytes", RANDOM_BYTES)]:
                with self.subTest(where=where, content=name):
                    place = self.place(exe_dir="bin")
                    place.write(where, content)
                    self.assert_runs_and_quits(Run(self.x, place))

    def test_valid_settings_around_them_still_count(self):
        # ~/.allegrorc is read inside allegro_init: its system setting is obeyed.
        place = self.place()
        place.write("home/.allegrorc", UNDECODABLE + b"[system]\nsystem = NONE\n" + UNDECODABLE)
        run = Run(self.x, place)
        self.assertEqual(run.code, 1, run.describe())
        self.assertFalse(run.window, run.describe())
        self.assertEqual(len(run.lines), 1, run.describe())
        self.assertIn("intro: cannot start: no display", run.lines[0])
        # allegro.ini is read after it: its sound device is the one played to.
        place = self.place()
        capture = os.path.join(place.root, "capture.raw")
        place.write("home/.asoundrc", capture_asoundrc(capture, default_is_capture=False).encode())
        place.write("cwd/allegro.ini", UNDECODABLE + b"[sound]\nalsa_device = capture\n" + RANDOM_BYTES[:64])
        run = Run(self.x, place, until=lambda: non_silent(capture))
        self.assert_runs_and_quits(run)
        self.assertTrue(non_silent(capture), "the music did not go to the device allegro.ini names")

    def test_an_oversized_setting_is_cut_in_its_message(self):
        place = self.place()
        place.write("home/.allegrorc", b"[system]\nsystem = " + b"x" * 300000 + b"\n")
        run = Run(self.x, place)
        self.assertEqual(run.code, 1, run.describe()[:300])
        self.assertEqual(len(run.lines), 1, run.describe()[:300])
        self.assertLess(len(run.lines[0]), 200, run.lines[0][:300])
        self.assertRegex(run.lines[0], r"^intro: cannot start: .*\[system\] system = x+\.\.\. \(300000 characters\)\)$")


class CrashingSettings(StartupCase):
    SOUND = ["alsa_numfrags = 0", "alsa_numfrags = many", "alsa_fragsize = -1", "alsa_fragsize = 268435456",
             "sound_stereo = 0", "sound_freq = 2147483647"]

    def test_sound_settings_that_crash_the_driver_fall_back_to_its_defaults(self):
        for setting in self.SOUND:
            with self.subTest(setting):
                place = self.place()
                capture = os.path.join(place.root, "capture.raw")
                place.write("home/.asoundrc", capture_asoundrc(capture).encode())
                place.write("cwd/allegro.ini", f"[sound]\n{setting}\n".encode())
                # A second of running, and until the music has reached the device.
                run = Run(self.x, place, run_for=1, until=lambda: non_silent(capture))
                self.assert_runs_and_quits(run)
                self.assertEqual(run.lines, [], run.describe())
                self.assertTrue(non_silent(capture), "no music reached the sound device")

    # The library opens the device at the rate it is told, or at 44100 Hz:
    # what it writes is weighed against the same sound turned into 44100 Hz.
    RATES = [("sound_freq = 1000000", 44100), ("sound_freq = 192001", 44100), ("sound_freq = 7999", 44100),
             ("sound_freq = 96000", 96000)]

    def test_sound_rates_out_of_range_fall_back_to_the_default(self):
        for setting, rate in self.RATES:
            with self.subTest(setting):
                place = self.place()
                opened, heard = os.path.join(place.root, "opened.raw"), os.path.join(place.root, "heard.raw")
                resampled = sound_outputs((heard, "raw"), pcm="resampled")
                place.write("home/.asoundrc", (resampled + f'pcm.!default {{ type file; file "{opened}"; '
                                               'format "raw"; slave.pcm "resampled" }\n').encode())
                place.write("cwd/allegro.ini", f"[sound]\n{setting}\n".encode())
                run = Run(self.x, place, until=lambda: all(os.path.exists(f) and os.path.getsize(f) > 1 << 18
                                                          for f in (opened, heard)))
                self.assert_runs_and_quits(run)
                ratio = os.path.getsize(opened) / os.path.getsize(heard)
                self.assertAlmostEqual(ratio, rate / 44100, delta=0.15 * rate / 44100,
                                       msg=f"the device was opened at about {ratio * 44100:.0f} Hz")

    # Keycodes as Xvfb's keyboard has them: 9 Escape, 38 a, 24 q. The
    # library's key table holds 127 entries (KEY_MAX); 75 is KEY_SPACE.
    KEYS = [("keycode9 = 2147483647", "Escape", True), ("keycode38 = 1000000000", "a", True),
            ("keycode9 = 71271", "Escape", True), ("keycode9 = 127", "Escape", True),
            ("keycode9 = 75", "Escape", False)]

    def test_key_settings_beyond_the_key_table_are_dropped(self):
        # A sane mapping still counts: Escape made Space does not quit.
        for setting, key, quits in self.KEYS:
            with self.subTest(setting):
                place = self.place()
                place.write("cwd/allegro.ini", f"[xkeymap]\n{setting}\n".encode())
                env = self.x.env(HOME=place.home)
                proc = subprocess.Popen([place.exe], env=env, cwd=place.cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
                try:
                    window = self.x.wait_presenting(proc)
                    self.assertIsNotNone(window, f"{exit_description(proc.poll())}")
                    updates = WindowUpdates(self.x, window)
                    try:
                        updates.reported()
                        self.x.key(window, key, check=False)
                        if quits:
                            code = proc.wait(30)
                        else:
                            # Passes go on after the key; another key quits.
                            end = time.monotonic() + 30
                            while not updates.presenting() and proc.poll() is None and time.monotonic() < end:
                                time.sleep(0.05)
                            self.assertIsNone(proc.poll(), f"{key} quit: {exit_description(proc.poll())}")
                            self.x.key(window, "q", check=False)
                            code = proc.wait(30)
                    finally:
                        updates.close()
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait()
                    err = proc.stderr.read().decode(errors="replace")
                    proc.stderr.close()
                self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {err}")

    def test_a_system_without_display_is_refused(self):
        for where in ["home/.allegrorc", "cwd/allegro.ini"]:
            with self.subTest(where):
                place = self.place()
                place.write(where, b"[system]\nsystem = NONE\n")
                run = Run(self.x, place)
                if where.startswith("cwd"):
                    # Read only once the system runs: it cannot choose it.
                    self.assert_runs_and_quits(run)
                    continue
                self.assertEqual(run.code, 1, run.describe())
                self.assertEqual(len(run.lines), 1, run.describe())
                self.assertRegex(run.lines[0], r"^intro: cannot start: no display \(.*\[system\] system")


class Folders(StartupCase):
    LONG = os.path.join(*["d" * 200] * 6)

    def test_runs_from_any_folder_name(self):
        cases = [("non-ASCII, UTF-8 locale", "ü", "C.UTF-8"), ("non-ASCII, C locale", "ü", "C"),
                 ("Latin-1 byte", os.fsdecode(b"\xfc"), "C.UTF-8"), ("over 1023 bytes", self.LONG, "C.UTF-8")]
        for name, folder, locale in cases:
            with self.subTest(name):
                place = self.place(exe_dir=folder)
                self.assertGreater(len(os.fsencode(place.exe)), 1023 if "1023" in name else 0)
                env = self.x.env(HOME=place.home, LANG=locale, LC_ALL=locale)
                run = Run(self.x, place, env=env)
                self.assert_runs_and_quits(run)
                self.assertFalse([line for line in run.lines if "asset pack" in line], run.describe())


class Messages(StartupCase):
    def test_sound_trouble_gives_one_line_not_one_per_write(self):
        # ALSA's own error lines for a card that is not there, and the sound
        # driver's line for every failed write to a device that fails.
        cases = [("no sound card", capture_asoundrc("/dev/null", default_is_capture=False), r"^intro: .*"),
                 ("failing device", capture_asoundrc("/dev/full"), r"^intro: the sound device failed \(.*\)")]
        for name, asoundrc, line in cases:
            with self.subTest(name):
                place = self.place()
                place.write("home/.asoundrc", asoundrc.encode())
                # A second holds dozens of the player's writes.
                run = Run(self.x, place, run_for=1)
                self.assert_runs_and_quits(run)
                self.assertEqual(len(run.lines), 1, run.describe())
                self.assertRegex(run.lines[0], line + "; the intro runs silently$")

    def test_each_display_failure_names_its_cause(self):
        place = self.place()
        silent = self.silent_server()
        free = unused_display(self)
        auth = os.path.join(place.root, "xauth")
        with open(auth, "wb") as f:
            # One MIT-MAGIC-COOKIE-1 entry for any display of any host.
            cookie = bytes(random.Random(3).randrange(256) for _ in range(16))
            f.write(b"\xff\xff" + b"".join(len(v).to_bytes(2, "big") + v
                                          for v in [b"", b"", b"MIT-MAGIC-COOKIE-1", cookie]))
        guarded = XServer(24, auth=auth)
        self.addCleanup(guarded.close)
        # The server that does not answer is waited for 5 s: named within 6.
        cases = [("no server", dict(os.environ, HOME=place.home, DISPLAY=f":{free}"),
                  r"no X server answers on the X display :\d+$", None),
                 ("authorisation refused", guarded.env(HOME=place.home, XAUTHORITY=os.path.join(place.root, "none")),
                  r"the X display :\d+ refused the connection: .*[Aa]uthori[sz]ation", None),
                 ("DISPLAY not set", {"HOME": place.home, "PATH": os.environ["PATH"]}, r"no display \(DISPLAY is not set",
                  None),
                 ("server takes the connection and never answers", dict(os.environ, HOME=place.home, DISPLAY=silent),
                  r"the X display :\d+ does not answer$", 6),
                 ("a screen the server does not have", self.x.env(HOME=place.home, DISPLAY=self.x.name + ".2"),
                  r"the X display :\d+\.2 has no screen 2 \(its only screen is 0\)$", None),
                 ("a negative screen number", self.x.env(HOME=place.home, DISPLAY=self.x.name + ".-1"),
                  r"the X display :\d+\.-1 has no screen -1 \(its only screen is 0\)$", None)]
        for name, env, cause, within in cases:
            with self.subTest(name):
                began = time.monotonic()
                run = Run(self.x, place, env=env)
                took = time.monotonic() - began
                self.assertEqual(run.code, 1, run.describe())
                self.assertEqual(len(run.lines), 1, run.describe())
                self.assertRegex(run.lines[0], r"^intro: cannot start: " + cause)
                if within:
                    self.assertLess(took, within, f"named after {took:.1f} s")



    def silent_server(self):
        """The name of a display whose socket takes connections and never
        answers on them, as an X server that has stopped does."""
        free, self.silent_socket = listening_display(self, 16)
        return f":{free}"

    def test_a_stop_signal_ends_the_wait_for_a_silent_display(self):
        place = self.place()
        silent = self.silent_server()
        proc = subprocess.Popen([place.exe], env=dict(os.environ, HOME=place.home, DISPLAY=silent), cwd=place.cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        # Once it has connected, it waits for an answer.
        self.silent_socket.settimeout(30)
        connection, _ = self.silent_socket.accept()
        self.addCleanup(connection.close)
        proc.send_signal(signal.SIGTERM)
        code = proc.wait(30)
        self.assertEqual(code, 128 + signal.SIGTERM, exit_description(code))
        self.assertEqual(proc.stderr.read(), b"")


class Limits(StartupCase):
    # The limit on processes does not hold for root: run by root, the
    # program runs as nobody for it.
    CASES = [("open files", resource.RLIMIT_NOFILE, range(4, 13), "ulimit -n", None),
             ("processes", resource.RLIMIT_NPROC, range(1, 4), "ulimit -u", "nobody" if os.getuid() == 0 else None)]

    def test_file_and_process_limits_name_themselves(self):
        for name, which, values, command, user in self.CASES:
            refused = 0
            for value in values:
                with self.subTest(f"{name}: {value}"):
                    place = self.place()
                    if user:
                        shutil.chown(place.root, user)
                        for folder, dirs, files in os.walk(place.root):
                            for entry in dirs + files:
                                shutil.chown(os.path.join(folder, entry), user)
                    place.write("home/.asoundrc", capture_asoundrc("/dev/null", default_is_capture=False).encode())
                    run = Run(self.x, place, rlimits=[(which, value)], user=user)
                    self.assertIn(run.code, (0, 1), run.describe())
                    if run.code == 1:
                        refused += 1
                        self.assertTrue(run.lines, run.describe())
                        self.assertRegex(run.lines[-1], rf"^intro: .*too many {name}: the limit on them, {command}, "
                                         rf"is {value}\)?$", run.describe())
            self.assertGreater(refused, 0, f"no limit on {name} from {values[0]} to {values[-1]} stopped the intro")


class ShortOfMemory(StartupCase):
    def test_every_limit_ends_in_the_intro_or_a_memory_message(self):
        # From too little to start at all to enough to run: the library's
        # loader once aborted on a double free in between. Above the first
        # limit it runs at, everything it needs is had.
        ends = {}
        for mb in range(24, 65):
            place = self.place()
            # The same sound setup on every machine: no device to open.
            place.write("home/.asoundrc", capture_asoundrc("/dev/null", default_is_capture=False).encode())
            run = Run(self.x, place, limit=mb << 20)
            with self.subTest(f"{mb} MB"):
                self.assertIsNotNone(run.code, run.describe())
                self.assertGreaterEqual(run.code, 0, run.describe())
                self.assertIn(run.code, (0, 1), run.describe())
                if run.code == 1:
                    self.assertTrue(any("not enough memory" in line for line in run.lines), run.describe())
            ends[mb] = "runs" if run.code == 0 else next((line for line in run.lines if "memory" in line), "")
            if run.code == 0:
                break
        print("\n" + "\n".join(f"{mb} MB: {end}" for mb, end in ends.items()), file=sys.stderr)
        self.assertIn("runs", ends.values(), "the sweep never reached enough memory to run")
        self.assertTrue(any("load the asset pack" in end for end in ends.values()),
                        "the sweep never reached the pack's memory check")


if __name__ == "__main__":
    main()
