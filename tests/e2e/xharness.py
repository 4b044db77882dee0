"""What the end-to-end tests share. They run the real intro on real X
servers (Xvfb) and drive it the way a person would: real windows, keys and
mouse buttons through xdotool, screen grabs through xwd; its sound is
captured through ALSA's own plugins.

Every e2e_NAME.py is run as `e2e_NAME.py INTRO BUILD_DIR [TEST...]`."""

import array
import fcntl
import math
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from Xlib import X, display as xdisplay, protocol
from Xlib.ext import damage, xtest

EXE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/intro")
BUILD = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build")
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TITLE = "CRACKED BY VORNHOLT"
SIZE = (640, 480)               # the intro's window

RATE = 44100
FRAME_BYTES = 4                 # signed 16-bit little-endian, two channels
STREAM_BUFFER = 2048            # frames the music player renders at a time


def main():
    """Runs the tests named after the two paths, or all of them."""
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


# The display numbers the tests' X servers take in turn, each the next one,
# kept for all tests in a file. An X server picking the lowest free number
# would take one that a test has just freed, and a program that test started
# would reach the other test's server: its window found there, and a key
# meant for the other test's program sent to it. The numbers from 3000 on
# are for the tests' own fake displays.
DISPLAY_NUMBERS = range(100, 3000)


def next_display_number():
    with open(os.path.join(tempfile.gettempdir(), f"vornholt-tests-display-{os.getuid()}"), "a+") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        last = f.read().strip()
        number = int(last) + 1 if last.isdigit() and int(last) + 1 in DISPLAY_NUMBERS else DISPLAY_NUMBERS[0]
        f.seek(0)
        f.truncate()
        f.write(str(number))
    return number


class XServer:
    """An Xvfb server of the given depth on a free display number; with an
    authority file, it admits only clients that present its cookie. It
    does not reset when its last client goes: a connection made while it
    resets is turned away, and the next intro started would take that for
    a missing server."""

    def __init__(self, depth, auth=None):
        self.depth = depth
        self.auth = auth
        for _ in range(50):
            number = next_display_number()
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            read_fd, write_fd = os.pipe()
            self.proc = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", f"800x600x{depth}",
                 "-nolisten", "tcp", "-noreset"]
                + (["-auth", auth] if auth else []),
                pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            with os.fdopen(read_fd) as f:
                if f.readline().strip() == str(number):
                    break
            # Taken meanwhile by a server of another test or program.
            self.proc.wait()
        else:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        end = time.monotonic() + 20
        while subprocess.run(["xdpyinfo"], env=self.env(), capture_output=True).returncode != 0:
            if time.monotonic() > end:
                raise RuntimeError(f"Xvfb {self.name} does not answer")
            time.sleep(0.05)

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.name)
        if self.auth:
            env["XAUTHORITY"] = self.auth
        env.update(extra)
        return env

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=30)
        if check and out.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)}: {out.stderr.strip()}")
        return out.stdout.strip()

    def find_windows(self, name=None, cls=None, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else [])
        args += ["--class", cls] if cls else ["--name", f"^{re.escape(name)}$"]
        out = self.xdotool(*args, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, name=None, cls=None, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.find_windows(name=name, cls=cls)
            if found:
                return found[0]
            # Each look is a new X connection; looking too often crowds the
            # server while the program under test is connecting.
            time.sleep(0.2)
        return None

    def intro_window(self):
        """The intro's window, not a message box captioned like it; None
        while there is none."""
        for window in self.find_windows(name=TITLE):
            try:
                if self.window_size(window) == SIZE:
                    return window
            except RuntimeError:
                pass    # gone while looked at
        return None

    def wait_presenting(self, proc, timeout=20):
        """The intro's window once the intro, running as proc, presents its
        passes in it: everything it needs is had by then. None when it ends,
        shows a message box or takes longer than timeout first."""
        end = time.monotonic() + timeout
        updates = None
        try:
            while time.monotonic() < end and proc.poll() is None and not self.find_windows(cls="xmessage"):
                if updates is None:
                    updates = self.watch_intro_window()
                    time.sleep(0.05)
                elif updates.presenting():
                    return updates.window
                else:
                    time.sleep(0.05)
            return None
        finally:
            if updates:
                updates.close()

    def watch_intro_window(self):
        """WindowUpdates of the intro's window, or None while there is none."""
        window = self.intro_window()
        try:
            return WindowUpdates(self, window) if window else None
        except RuntimeError:
            return None     # gone while looked at

    def window_name(self, window):
        return self.xdotool("getwindowname", str(window))

    def window_size(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=") for line in out.splitlines())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def key(self, window, keys, check=True):
        # check=False where the key closes the window it is sent to.
        self.xdotool("key", "--window", str(window), keys, check=check)

    def hold_button(self, window, button=1, seconds=0.1, intro=None):
        """Holds a mouse button over the window for the given seconds, or,
        given the intro, until it ends but no longer than that."""
        # A quick click can fall between two passes, and on a loaded machine
        # a pass can be late: hold it like a person, until it is seen.
        self.xdotool("mousemove", "--window", str(window), "100", "100")
        self.xdotool("mousedown", str(button))
        try:
            if intro:
                intro.wait(seconds)
            else:
                time.sleep(seconds)
        finally:
            self.xdotool("mouseup", str(button), check=False)

    def click_at_once(self, window, button=1):
        """A press and release of a mouse button over the window that reach
        the intro together: XTEST makes both while this client holds the
        server, so no pass of the intro can look at the button between them."""
        self.xdotool("mousemove", "--window", str(window), "100", "100")
        d = xdisplay.Display(self.name)
        try:
            d.grab_server()
            xtest.fake_input(d, X.ButtonPress, button)
            xtest.fake_input(d, X.ButtonRelease, button)
            d.ungrab_server()
            d.sync()
        finally:
            d.close()

    def send_close_request(self, window):
        """What a window manager sends when the close button is pressed."""
        d = xdisplay.Display(self.name)
        w = d.create_resource_object("window", window)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        d.close()

    def grab(self, width, height):
        """The top-left width x height of the screen as rows of (r, g, b)."""
        with tempfile.NamedTemporaryFile(suffix=".xwd") as xwd:
            subprocess.run(["xwd", "-root", "-silent", "-out", xwd.name], env=self.env(), check=True, timeout=30)
            raw = subprocess.run(["convert", xwd.name, "-crop", f"{width}x{height}+0+0", "-depth", "8", "rgb:-"],
                                 check=True, capture_output=True, timeout=60).stdout
        return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def claim_fake_display():
    """A display number from 3999 down, for a test's own stand-in for an X
    server, claimed the way X servers claim one: by its lock file, made only
    where there is none. The number and its socket's path, made ready as an
    X server makes the sockets' folder; release_fake_display gives it back."""
    folder = "/tmp/.X11-unix"
    if not os.path.isdir(folder):
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o1777)
    for number in range(3999, 3000, -1):
        try:
            fd = os.open(f"/tmp/.X{number}-lock", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, f"{os.getpid():10d}\n".encode())
        os.close(fd)
        path = f"{folder}/X{number}"
        if os.path.exists(path):
            os.unlink(path)     # left by a stand-in that was killed
        return number, path
    raise RuntimeError("no free display number from 3000 to 3999")


def release_fake_display(number):
    for path in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock"):
        if os.path.exists(path):
            os.unlink(path)


def unused_display(case):
    """A display number on which nothing listens, kept so till the case ends."""
    number, _ = claim_fake_display()
    case.addCleanup(release_fake_display, number)
    return number


def listening_display(case, backlog):
    """A listening unix socket where an X server on a free display number
    would be, gone when the case ends: the number and the socket."""
    number, path = claim_fake_display()
    case.addCleanup(release_fake_display, number)
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    case.addCleanup(server.close)
    server.listen(backlog)
    return number, server


class WindowUpdates:
    """The updates of a window's whole contents as the X server reports them
    through its DAMAGE extension, each with the server's time of it."""

    def __init__(self, server, window):
        self.d = xdisplay.Display(server.name)
        self.window = window
        w = self.d.create_resource_object("window", window)
        self.size = server.window_size(window)
        self.seen = 0
        # The extension answers nothing before its version is agreed.
        self.d.damage_query_version()
        self.damage = w.damage_create(damage.DamageReportRawRectangles)
        self.d.flush()

    def reported(self):
        """Server times in ms of the updates reported since the last look."""
        stamps = []
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == self.d.extension_event.DamageNotify and (e.area.width, e.area.height) == self.size:
                stamps.append(e.timestamp)
        return stamps

    def times(self, seconds):
        """Server times in ms of the updates reported over the next seconds."""
        stamps = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            stamps += self.reported()
            time.sleep(0.005)
        return stamps

    def presenting(self):
        """Whether the intro presents its passes in the window: a few whole
        updates, not one, for the window's first clearing is one too."""
        self.seen += len(self.reported())
        return self.seen >= 3

    def rate(self, seconds):
        """Whole-window updates a second over the next seconds, by the server's clock."""
        stamps = self.times(seconds)
        if len(stamps) < 2:
            return 0.0
        span = (stamps[-1] - stamps[0]) % 2**32
        return (len(stamps) - 1) * 1000 / span if span else float("inf")

    def close(self):
        self.d.close()


class Intro:
    """The intro running on an X server; stderr is kept for inspection."""

    def __init__(self, exe, env, launcher=()):
        # launcher: a command that ends by exec'ing the intro in the same process.
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([*launcher, exe], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.err)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive(self):
        return self.proc.poll() is None

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")

    def kill(self):
        if self.alive():
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.err.close()


class SteppedIntro(Intro):
    """The intro stopped after each picture it presents until let go on
    (present_stops.cpp preloaded), so that its window can be read at every
    picture however loaded the machine is; pictures counts them."""

    def __init__(self, exe, env):
        super().__init__(exe, dict(env, LD_PRELOAD=os.path.join(BUILD, "libpresent_stops.so")))
        self.pictures = 0

    def next_picture(self, timeout=60):
        """Lets the intro go on to its next picture: True once it has
        presented it and stopped, False when it ended first."""
        os.kill(self.proc.pid, signal.SIGCONT)
        end = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.proc.pid, os.WNOHANG | os.WUNTRACED)
            if pid and os.WIFSTOPPED(status):
                self.pictures += 1
                return True
            if pid:
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                return False
            if time.monotonic() > end:
                raise RuntimeError(f"no picture presented in {timeout} s")
            time.sleep(0.001)


def picture_faults(rows):
    """What is wrong with a 640x480 screen grab that should show the intro's
    frame, or None."""
    def brightness(y0, y1):
        return sum(sum(p) for row in rows[y0:y1] for p in row[::8]) / ((y1 - y0) * 80 * 3)

    if brightness(0, 400) <= 40:
        return "the window is dark: no frame presented"
    # The gradient strip adds up to half of white over the bottom 64 rows.
    if brightness(420, 440) <= brightness(300, 320) + 20:
        return "no gradient strip at the bottom"
    if len({p for row in rows[::16] for p in row[::16]}) <= 200:
        return "a flat picture"
    return None


def exit_description(code):
    if code is None:
        return "still running"
    if code < 0:
        return f"killed by signal {signal.Signals(-code).name}"
    return f"exit status {code}"


def sound_outputs(*outputs, pcm="!default", default=None):
    """An ALSA configuration whose PCM pcm turns what it is given into signed
    16-bit stereo at RATE and hands it through the `file` plugin to each of
    outputs in turn, (path, format) pairs, and on into a `null` device, which
    takes audio as fast as it is given; default, when given, is what the
    default PCM is."""
    slave = '"null"'
    for path, form in reversed(outputs):
        slave = f'{{ type file; file "{path}"; format "{form}"; slave.pcm {slave} }}'
    text = f"pcm.{pcm} {{ type plug; slave {{ pcm {slave} format S16_LE; channels 2; rate {RATE} }} }}\n"
    return text + (f"pcm.!default {default}\n" if default else "")


def private_home(asoundrc):
    """A fresh HOME holding only the given .asoundrc."""
    home = tempfile.mkdtemp(prefix="intro-home-")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc)
    return home


def home_with_sound_fifo(case, name):
    """A fresh HOME, gone when the case ends, whose default sound output is
    the FIFO name in it (raw 16-bit stereo at RATE): the home and the FIFO."""
    home = private_home("")
    case.addCleanup(shutil.rmtree, home, True)
    fifo = os.path.join(home, name)
    os.mkfifo(fifo)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(sound_outputs((fifo, "raw")))
    return home, fifo


def sound_env(x, home):
    """The environment for the intro on x with its sound set up in home."""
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

    def wait_for_frames(self, frames, timeout):
        """Whether frames sample frames from the first non-silent one on have
        arrived within timeout seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            data = bytes(self.data)
            first = len(data) - len(data.lstrip(b"\0"))
            if len(data) - first // FRAME_BYTES * FRAME_BYTES >= frames * FRAME_BYTES:
                return True
            time.sleep(0.05)
        return False

    def finish(self, timeout):
        self.finishing.set()
        self.join(timeout)

    def samples(self):
        whole = len(self.data) - len(self.data) % FRAME_BYTES
        s = array.array("h", bytes(self.data[:whole]))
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


def check_file_id_diz(case, diz, nfo, program_size, line_end):
    """A release's file_id.diz (bytes) within its box of 10 lines of 45 ASCII
    characters, with line_end ending every line, and saying what its NFO's
    header (text) says: title, release, group, platform, date; and the
    program's size."""
    odd = sorted({b for b in diz if not (32 <= b < 127 or b in (10, 13))})
    case.assertEqual(odd, [], "file_id.diz is not plain ASCII")
    case.assertTrue(diz.endswith(line_end), "file_id.diz does not end with its line end")
    lines = diz[:-len(line_end)].split(line_end)
    case.assertTrue(all(b"\r" not in line and b"\n" not in line for line in lines), "mixed line ends")
    case.assertLessEqual(len(lines), 10, "more than 10 lines")
    case.assertEqual([line for line in lines if len(line) > 45], [], "lines over 45 characters")
    # Wrapped values read as one.
    flat = " ".join(" ".join(diz.decode().split()).split())
    header = {}
    for line in nfo.splitlines():
        name, dots, value = line.strip().partition(" ..")
        if dots and value.lstrip(".").startswith(" "):
            header[name] = value.lstrip(". ")
    for field in ["Title", "Release", "Group", "Platform", "Date"]:
        case.assertIn(field, header, f"the NFO has no {field} line")
        case.assertIn(header[field], flat, f"file_id.diz does not give the NFO's {field}")
    case.assertRegex(header["Date"], r"^\d{4}-\d\d-\d\d$")
    case.assertIn(f"{program_size} bytes", flat)
