"""The intro against the world around it: signals asking it to stop, its
display lost under it, standard descriptors closed or pipes without a
reader, and `./intro.sh run` with a build whose pack is damaged. Whatever
happens, it ends in an orderly way, with the status and the message that
say why, and leaves no process behind."""

import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (EXE, RATE, SOURCE_DIR, STREAM_BUFFER, TITLE, Intro, PacedCapture, WindowUpdates,  # noqa: E402
                      XServer, dbfs, exit_description, home_with_sound_fifo, listening_display, main, private_home,
                      rms, sound_env, sound_outputs)
from Xlib import X, display as xdisplay  # noqa: E402

LOST = "intro: the connection to the display was lost"


def session_processes(sid):
    """The processes still running in session sid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        # Any process may end between two reads of its files.
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) == sid and fields[0] != "Z":
                with open(f"/proc/{entry}/comm") as f:
                    found.append(f"{entry} {f.read().strip()}")
        except OSError:
            continue
    return found


class Launched(Intro):
    """The intro in a session of its own, so that whatever it starts can be
    found afterwards; stderr into a file unless given."""

    def __init__(self, env, command=(EXE,), stderr=None, preexec_fn=None):
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(list(command), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.err if stderr is None else stderr, start_new_session=True,
                                     preexec_fn=preexec_fn)

    def kill(self):
        super().kill()
        for line in session_processes(self.proc.pid):
            os.kill(int(line.split()[0]), signal.SIGKILL)


class Case(unittest.TestCase):
    def start(self, env, **launch):
        intro = Launched(env, **launch)
        self.addCleanup(intro.kill)
        window = self.x.wait_window(name=TITLE)
        self.assertIsNotNone(window, f"no window; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
        return intro, window

    def ended(self, intro, started, expected_code):
        code = intro.wait(15)
        took = time.monotonic() - started
        self.assertEqual(code, expected_code, f"{exit_description(code)}; stderr: {intro.stderr()}")
        self.assertEqual(session_processes(intro.proc.pid), [], "processes left behind")
        return took

    def fresh_server(self):
        self.x = XServer(24)
        self.addCleanup(self.x.close)


def wav_closed_by_program(path):
    """Whether the ALSA file plugin finished the WAV header, which it does
    when the program closes the sound device, not when the program dies."""
    with open(path, "rb") as f:
        header = f.read(44)
    size = os.path.getsize(path)
    riff, data = struct.unpack("<I", header[4:8])[0], struct.unpack("<I", header[40:44])[0]
    return riff == size - 8 and data == size - 44


class StopSignals(Case):
    """SIGINT, SIGTERM, SIGHUP and SIGQUIT, while the intro runs and during its exit
    transition. The sound goes through ALSA into a WAV file and on into a
    pipe read in real time."""

    CASES = [(signal.SIGINT, False), (signal.SIGTERM, False), (signal.SIGHUP, False), (signal.SIGQUIT, False),
             (signal.SIGTERM, True)]

    def run_case(self, sig, in_transition):
        self.fresh_server()
        home = private_home("")
        self.addCleanup(shutil.rmtree, home, True)
        wav, fifo = os.path.join(home, "sound.wav"), os.path.join(home, "sound.raw")
        os.mkfifo(fifo)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(sound_outputs((wav, "wav"), (fifo, "raw")))
        capture = PacedCapture(fifo)
        capture.start()
        self.addCleanup(capture.finish, 5)
        cwd = os.getcwd()
        os.chdir(home)
        self.addCleanup(os.chdir, cwd)
        intro, window = self.start(sound_env(self.x, home))
        self.assertIsNotNone(capture.wait_for_sound(20), "no music came out of the sound device")
        time.sleep(1.5)
        if in_transition:
            self.x.key(window, "Escape")
            time.sleep(0.3)
        started = time.monotonic()
        intro.proc.send_signal(sig)
        took = self.ended(intro, started, 128 + sig)
        err = intro.stderr()
        self.assertNotIn("Shutting down Allegro", err)
        self.assertTrue(wav_closed_by_program(wav), "the sound device was not closed: no orderly shut-down")
        capture.finish(10)
        s = capture.samples()
        end = max((i for i in range(len(s) - 1, -1, -1) if s[i]), default=0) // 2
        levels = sorted(rms(s, f, f + STREAM_BUFFER) for f in range(0, end - STREAM_BUFFER, STREAM_BUFFER))
        self.assertTrue(levels, "no sound captured")
        typical = levels[len(levels) // 2]
        last = rms(s, end - int(0.3 * RATE), end)
        if not in_transition:
            # The exit transition would have faded the music to a hundredth.
            self.assertGreater(dbfs(last), dbfs(typical) - 15, "the music was faded: the exit transition ran")
        where = "in the exit transition" if in_transition else "while running"
        print(f"\n{sig.name} {where}: {exit_description(128 + sig)} {took:.3f} s after the signal; "
              f"last 0.3 s of sound {dbfs(last):.1f} dBFS, typical {dbfs(typical):.1f} dBFS", file=sys.stderr)

    def test_each_signal_ends_through_the_shut_down(self):
        for sig, in_transition in self.CASES:
            with self.subTest(sig.name, in_transition=in_transition):
                self.run_case(sig, in_transition)
                self.doCleanups()


class MapWatch:
    """The windows mapped on an X server from now on, as its MapNotify
    events report them: there is no window manager to reparent them."""

    def __init__(self, x):
        self.d = xdisplay.Display(x.name)
        self.d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.mapped = []

    def clear(self):
        self.drain()
        self.mapped = []

    def drain(self):
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.MapNotify:
                self.mapped.append(e.window.id)

    def wait(self, proc, timeout):
        """The first window mapped, or None once proc ended or time ran out."""
        end = time.monotonic() + timeout
        while not self.mapped and proc.poll() is None and time.monotonic() < end:
            time.sleep(0.002)
            self.drain()
        return self.mapped[0] if self.mapped else None

    def close(self):
        self.d.close()


def signal_set(pid, field):
    """A signal mask of process pid's main thread from /proc, as a set; empty once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            mask = next(int(line.split()[1], 16) for line in f if line.startswith(field + ":"))
    except (OSError, StopIteration):
        return set()
    return {n + 1 for n in range(64) if mask >> n & 1}


def caught_signals(pid):
    return signal_set(pid, "SigCgt")


def held_signals(pid):
    return signal_set(pid, "SigBlk")


def wait_for(condition, timeout=60, passed=lambda: False):
    """Looks every half millisecond until the condition holds; whether it
    did in time, and before passed() told that the moment had gone."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end or passed():
            return False
        time.sleep(0.0005)
    return True


def mapped_yet(watch):
    watch.drain()
    return bool(watch.mapped)


class StopSignalsInStartUp(Case):
    """Each stop signal at each moment of the start-up, from before the
    program runs its first statement to its first pass, ends the intro
    with 128 plus the signal's number and nothing else: no message, no
    crash, nothing left running. The moments are conditions the test waits
    for, not times: before main runs, the loader's time, the signal's own
    default action applies, as to any program."""

    SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
    MOMENTS = ["pending at launch", "main begun", "library's handlers in", "window mapped", "first pass"]

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(24)
        # Its connection also keeps the server from resetting between runs.
        cls.watch = MapWatch(cls.x)
        cls.home = private_home('pcm.!default { type plug; slave.pcm "null" }\n')

    @classmethod
    def tearDownClass(cls):
        cls.watch.close()
        cls.x.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def launch(self, sig, moment):
        """Starts the intro and sends it sig at the moment; the intro and the watch on its windows."""
        blocked = moment == "pending at launch"

        def pending():
            # Blocked signals stay pending across exec.
            signal.pthread_sigmask(signal.SIG_BLOCK, [sig])
            os.kill(os.getpid(), sig)

        watch = self.watch
        watch.clear()
        intro = Launched(sound_env(self.x, self.home), preexec_fn=pending if blocked else None)
        self.addCleanup(intro.kill)
        if moment == "main begun":
            # Its first statement holds the stop signals back. On a busy
            # machine the look can come only once its handlers are in, a
            # later moment of the start-up but still one the signal must
            # end it at.
            self.assertTrue(wait_for(lambda: sig in held_signals(intro.proc.pid)
                                     or sig in caught_signals(intro.proc.pid) or intro.proc.poll() is not None),
                            "it never held the stop signal back nor caught it")
        elif moment == "library's handlers in":
            # The library catches SIGSEGV from inside its start, just
            # before it connects to the display.
            self.assertTrue(wait_for(lambda: signal.SIGSEGV in caught_signals(intro.proc.pid)
                                     or intro.proc.poll() is not None), "the library never started")
        elif moment in ("window mapped", "first pass"):
            window = watch.wait(intro.proc, 60)
            self.assertIsNotNone(window, f"no window; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
            if moment == "first pass":
                updates = WindowUpdates(self.x, window)
                self.addCleanup(updates.close)
                self.assertTrue(wait_for(lambda: bool(updates.times(0.01))), "no pass was drawn")
        if not blocked:
            intro.proc.send_signal(sig)
        return intro, watch

    def test_each_signal_at_each_moment_ends_with_128_plus_its_number(self):
        seen = []
        for sig in self.SIGNALS:
            for moment in self.MOMENTS:
                with self.subTest(sig.name, moment=moment):
                    intro, watch = self.launch(sig, moment)
                    code = intro.wait(60)
                    watch.drain()
                    seen.append(f"{sig.name} {moment}: {exit_description(code)}")
                    self.assertEqual(code, 128 + sig, f"{seen[-1]}; stderr: {intro.stderr()}")
                    self.assertEqual(intro.stderr(), "")
                    self.assertEqual(session_processes(intro.proc.pid), [], "processes left behind")
                    if moment == "pending at launch":
                        self.assertEqual(watch.mapped, [], "it opened its window before it stopped")
                self.doCleanups()
        print("\n" + "\n".join(seen), file=sys.stderr)


class LostDisplay(Case):
    """The X server dies, or the window is force-closed from outside."""

    def kill_server(self, window):
        self.x.proc.kill()
        self.x.proc.wait()

    def kill_window(self, window):
        self.x.xdotool("windowkill", str(window))

    def test_one_line_and_status_1(self):
        for what, action in [("X server killed", self.kill_server), ("window force-closed", self.kill_window)]:
            with self.subTest(what):
                self.fresh_server()
                intro, window = self.start(self.x.env())
                time.sleep(1)
                started = time.monotonic()
                action(window)
                took = self.ended(intro, started, 1)
                err = intro.stderr()
                self.assertEqual(err.count(LOST), 1, err)
                for other in ["XIO", "X connection to", "Shutting down Allegro"]:
                    self.assertNotIn(other, err)
                print(f"\n{what}: exit status 1 {took:.3f} s later; stderr ends: {err.splitlines()[-1]!r}",
                      file=sys.stderr)
                self.doCleanups()


class BlockedSound(Case):
    """Sound output that blocks: the default device writes into a named pipe
    whose reader stops reading after a moment, or that nobody ever opens.
    The library's input thread, which also feeds the sound, is held, and
    its shut-down waits for it: the quit key and every stop signal still
    end the program, with its usual status and one line saying the
    shut-down was not waited for."""

    LINE = "intro: the shut-down did not finish within 2 s; ending without it"

    def reader_that_stops(self, fifo):
        """Reads a second of sound, then keeps the pipe open unread."""
        def read_a_while():
            fd = os.open(fifo, os.O_RDONLY)
            self.addCleanup(os.close, fd)
            end = time.monotonic() + 1
            while time.monotonic() < end:
                os.read(fd, 65536)
        reader = threading.Thread(target=read_a_while, daemon=True)
        reader.start()
        return reader

    def test_every_way_out_ends_it(self):
        cases = [("reader stops, then Escape", True, "Escape", 0),
                 ("reader stops, then SIGTERM", True, signal.SIGTERM, 128 + signal.SIGTERM),
                 ("nobody reads, then SIGINT", False, signal.SIGINT, 128 + signal.SIGINT)]
        for what, reader, way_out, expected in cases:
            with self.subTest(what):
                self.fresh_server()
                home, fifo = home_with_sound_fifo(self, "sound.raw")
                if reader:
                    reading = self.reader_that_stops(fifo)
                intro, window = self.start(sound_env(self.x, home))
                if reader:
                    reading.join(30)
                    # The pipe fills and the writes block; passes go on.
                    self.assertTrue(self.x.wait_presenting(intro.proc), "no passes")
                started = time.monotonic()
                if way_out == "Escape":
                    self.x.key(window, "Escape")
                else:
                    intro.proc.send_signal(way_out)
                took = self.ended(intro, started, expected)
                lines = intro.stderr().splitlines()
                if way_out == "Escape":
                    self.assertEqual(lines[-1:], [self.LINE], lines)
                else:
                    # A signal delivered to the thread blocked in the write
                    # interrupts it, and the orderly shut-down may then finish
                    # within the bound; otherwise the bound ends it.
                    self.assertIn(lines[-1:], ([], [self.LINE]), lines)
                print(f"\n{what}: {exit_description(expected)} {took:.2f} s later", file=sys.stderr)
                self.doCleanups()


class MessageBox(Case):
    """The refusal's box on an 8-bit display, in a UTF-8 locale: a stop
    signal closes it and ends the program with 128 plus its number; a
    program killed outright takes its box with it. Either way stderr holds
    the refusal's line and nothing of xmessage's."""

    REFUSAL = ("intro: the display has 8 bits per pixel; the intro needs 15, 16, 24 or 32: "
               "switch the desktop to one of those")

    def test_stop_signals_close_the_box(self):
        cases = [(signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGINT, 128 + signal.SIGINT),
                 (signal.SIGKILL, -signal.SIGKILL)]
        for sig, expected in cases:
            with self.subTest(sig.name):
                self.x = XServer(8)
                self.addCleanup(self.x.close)
                intro = Launched(self.x.env(LANG="C.UTF-8", LC_ALL="C.UTF-8"))
                self.addCleanup(intro.kill)
                box = self.x.wait_window(cls="xmessage")
                self.assertIsNotNone(box, f"no box; {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
                self.assertEqual(self.x.window_name(box), "URGENT NOTICE")
                intro.proc.send_signal(sig)
                self.assertEqual(intro.wait(15), expected, intro.stderr())
                self.assertTrue(wait_for(lambda: not self.x.find_windows(cls="xmessage"), 10), "the box stayed")
                self.assertTrue(wait_for(lambda: not session_processes(intro.proc.pid), 10),
                                f"left behind: {session_processes(intro.proc.pid)}")
                self.assertEqual(intro.stderr(), self.REFUSAL + "\n")
                self.doCleanups()


class InheritedIgnores(Case):
    """A stop signal ignored at launch (nohup, trap '' INT) stays ignored:
    it neither ends the intro nor stops its passes; Escape still quits."""

    def test_ignored_signals_stay_ignored(self):
        for sig in [signal.SIGHUP, signal.SIGINT]:
            with self.subTest(sig.name):
                self.fresh_server()
                intro, _ = self.start(self.x.env(), preexec_fn=lambda: signal.signal(sig, signal.SIG_IGN))
                window = self.x.wait_presenting(intro.proc)
                self.assertIsNotNone(window, intro.stderr())
                updates = WindowUpdates(self.x, window)
                self.addCleanup(updates.close)
                updates.reported()
                intro.proc.send_signal(sig)
                # Passes presented after the signal came.
                self.assertTrue(wait_for(lambda: updates.presenting() or intro.proc.poll() is not None, 30))
                self.assertIsNone(intro.proc.poll(), f"{sig.name} ended it: {exit_description(intro.proc.poll())}")
                self.x.key(window, "Escape")
                self.ended(intro, time.monotonic(), 0)
                self.doCleanups()


def setup_answer():
    """An X server's answer to a new connection, little-endian: accepted,
    one 640x480 screen of depth 24 with one TrueColor visual."""
    vendor = b"test"
    formats = struct.pack("<BBB5x", 1, 1, 32) + struct.pack("<BBB5x", 24, 32, 32)
    visual = struct.pack("<IBBHIII4x", 0x21, 4, 8, 256, 0xff0000, 0xff00, 0xff)
    depth = struct.pack("<BxH4x", 24, 1) + visual
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xffffff, 0, 0, 640, 480, 169, 127, 1, 1, 0x21,
                         0, 0, 24, 1) + depth
    body = struct.pack("<IIIIHHBBBBBBBB4x", 1, 0x200000, 0x1fffff, 0, len(vendor), 65535, 1, 2, 0, 0, 32, 32, 8, 255)
    body += vendor + b"\0" * (-len(vendor) % 4) + formats + screen
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


class DisplayThatStopsAnswering(Case):
    """A display that answers the program's first look at it and never
    answers the library's own connection: the start-up ends within its
    bound with one line and status 1, or at once on a stop signal."""

    # Requests Xlib waits for a reply to while it opens and closes a display.
    ANSWERED = {16, 17, 20, 23, 43, 55, 84, 97, 98, 101, 119}

    def answer_requests(self, connection):
        """Takes the set-up and answers each request that wants a reply
        with an empty one, until the client goes."""
        connection.recv(4096)
        connection.sendall(setup_answer())
        sequence, pending = 0, b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return
            pending += chunk
            while len(pending) >= 4:
                opcode, _, length = struct.unpack("<BBH", pending[:4])
                if length == 0 and len(pending) >= 8:
                    length = struct.unpack("<I", pending[4:8])[0]
                if length == 0 or len(pending) < length * 4:
                    break
                pending = pending[length * 4:]
                sequence += 1
                if opcode in self.ANSWERED:
                    connection.sendall(struct.pack("<BBHI24x", 1, 0, sequence & 0xffff, 0))

    def serve(self, server, held):
        """The first connection is answered; the later ones are held unanswered."""
        first = True
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            if first:
                first = False
                threading.Thread(target=self.answer_requests, args=(connection,), daemon=True).start()
            else:
                held.append(connection)

    def test_the_start_up_is_bounded(self):
        for way_out, expected in [(None, 1), (signal.SIGTERM, 128 + signal.SIGTERM)]:
            with self.subTest(way_out.name if way_out else "waiting"):
                free, server = listening_display(self, 4)
                held = []
                threading.Thread(target=self.serve, args=(server, held), daemon=True).start()
                intro = Launched(dict(os.environ, DISPLAY=f":{free}"))
                self.addCleanup(intro.kill)
                self.assertTrue(wait_for(lambda: held or intro.proc.poll() is not None),
                                "the library never connected")
                if way_out:
                    intro.proc.send_signal(way_out)
                code = intro.wait(30)
                lines = intro.stderr().splitlines()
                self.assertEqual(code, expected, f"{exit_description(code)}; {lines}")
                said = [f"intro: cannot start: the X display :{free} does not answer"] if expected == 1 else []
                self.assertEqual(lines, said)
                for connection in held:
                    connection.close()
                self.doCleanups()


class LostDisplayInStartUp(Case):
    """The X server dies at each moment of the start-up: whatever was
    connecting at the time, the program ends with status 1 and one line of
    its own, never Xlib's message nor silence."""

    def test_a_server_that_goes_after_its_first_answer(self):
        # Xlib's first request after the connection's set-up finds the
        # connection gone, inside the program's first look at the display.
        free, server = listening_display(self, 4)
        server.settimeout(30)

        def answer_once():
            try:
                connection, _ = server.accept()
            except OSError:
                return
            with connection:
                connection.recv(4096)
                connection.sendall(setup_answer())
        threading.Thread(target=answer_once, daemon=True).start()
        intro = Launched(dict(os.environ, DISPLAY=f":{free}"))
        self.addCleanup(intro.kill)
        code = intro.wait(30)
        lines = intro.stderr().splitlines()
        self.assertEqual(code, 1, f"{exit_description(code)}; {lines}")
        self.assertEqual(lines, ["intro: the connection to the display was lost"])

    MOMENTS = ["main begun", "library's handlers in", "window mapped"]

    def test_one_line_of_ours_and_status_1(self):
        seen = []
        for moment in self.MOMENTS:
            with self.subTest(moment):
                # The first two moments last some milliseconds: a test
                # process kept off the CPU by a busy machine can look only
                # after one has gone, and then starts the program again.
                for attempt in range(5):
                    self.fresh_server()
                    watch = MapWatch(self.x)
                    intro = Launched(self.x.env())
                    self.addCleanup(intro.kill)
                    pid = intro.proc.pid
                    if moment == "main begun":
                        reached = wait_for(lambda: signal.SIGINT in held_signals(pid) or
                                           intro.proc.poll() is not None,
                                           passed=lambda: signal.SIGSEGV in caught_signals(pid))
                    elif moment == "library's handlers in":
                        reached = wait_for(lambda: signal.SIGSEGV in caught_signals(pid) or
                                           intro.proc.poll() is not None, passed=lambda: mapped_yet(watch))
                    else:
                        reached = watch.wait(intro.proc, 60) is not None
                    watch.close()
                    if reached or attempt == 4:
                        break
                    intro.kill()
                self.assertTrue(reached, f"never reached; stderr: {intro.stderr()}")
                self.x.proc.kill()
                self.x.proc.wait()
                code = intro.wait(30)
                lines = intro.stderr().splitlines()
                seen.append(f"{moment}: {exit_description(code)}; {lines}")
                self.assertEqual(code, 1, seen[-1])
                # A display killed as the sound starts can leave the sound's
                # own line before it; that line says nothing of the display.
                lines = [line for line in lines if not line.endswith("; the intro runs silently")]
                self.assertEqual(len(lines), 1, seen[-1])
                self.assertRegex(lines[0], r"^intro: (cannot start: |the connection to the display was lost$)")
                self.doCleanups()
        print("\n" + "\n".join(seen), file=sys.stderr)


class Descriptors(Case):
    """Standard descriptors closed at start, and pipes whose reader is gone:
    the intro runs as usual and Escape still quits it with status 0."""

    def closed(self, redirections):
        return {"command": ["sh", "-c", f'exec "$0" {redirections}', EXE]}

    def stderr_without_reader(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        return {"stderr": write_end}

    def sound_into_a_finished_command(self):
        # The ALSA file plugin pipes the sound into a command that stops
        # reading after the first 64 KiB.
        home = private_home('pcm.!default { type plug; slave.pcm { type file; file "|head -c 65536 > /dev/null"; '
                            'format "raw"; slave.pcm "null" } }\n')
        self.addCleanup(shutil.rmtree, home, True)
        return {"env": sound_env(self.x, home)}

    def test_escape_still_quits_with_0(self):
        cases = [("stderr closed", lambda: self.closed("2>&-")),
                 ("stderr a pipe without a reader", self.stderr_without_reader),
                 ("sound piped into a command that stopped reading", self.sound_into_a_finished_command)]
        for what, setup in cases:
            with self.subTest(what):
                self.fresh_server()
                launch = setup()
                intro, window = self.start(launch.pop("env", self.x.env()), **launch)
                time.sleep(2)
                self.assertIsNone(intro.proc.poll(), f"it ended by itself: {exit_description(intro.proc.poll())}")
                started = time.monotonic()
                self.x.key(window, "Escape")
                took = self.ended(intro, started, 0)
                print(f"\n{what}: Escape to exit status 0 in {took:.3f} s", file=sys.stderr)
                self.doCleanups()


class ShortOfMemory(Case):
    """Address space (RLIMIT_AS) just large enough for the intro to run:
    whenever it runs, the exit transition's snapshot exists too, so Escape
    runs the whole transition instead of skipping it."""

    STEP = 256  # KiB

    def attempt(self, kib, press_escape):
        """Starts the intro with kib KiB of address space; None unless it
        runs (presents its passes, no message box), else the exit status and
        the seconds from Escape to exit."""

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

        intro = Launched(self.x.env(), preexec_fn=limit)
        try:
            window = self.x.wait_presenting(intro.proc)
            if window is None:
                return None
            return self.quit(intro, window) if press_escape else (0, 0)
        finally:
            intro.kill()

    def quit(self, intro, window):
        """Escape: the exit status and the seconds from the key to the exit."""
        pressed = time.monotonic()
        self.x.key(window, "Escape", check=False)
        code = intro.wait(15)
        return code, time.monotonic() - pressed

    def assert_whole_transition(self, code, took, where):
        self.assertEqual(code, 0, f"{where}: {exit_description(code)}")
        # 61 passes at 60 Hz, less at most 8 owed ticks.
        self.assertGreaterEqual(took, 0.85, f"the exit transition was skipped {where}")

    def test_escape_runs_the_whole_exit_transition_at_the_smallest_limits(self):
        self.fresh_server()
        low, high = 16 * 1024, 256 * 1024
        self.assertIsNotNone(self.attempt(high, False), f"it does not run even with {high} KiB")
        while high - low > self.STEP:
            middle = (low + high) // 2
            if self.attempt(middle, False) is None:
                low = middle
            else:
                high = middle
        seen = []
        for kib in range(high, high + 4 * self.STEP, self.STEP):
            result = self.attempt(kib, True)
            if result is None:
                continue
            code, took = result
            seen.append(f"{kib} KiB: {exit_description(code)} {took:.2f} s after Escape")
            self.assert_whole_transition(code, took, f"at {kib} KiB")
        self.assertTrue(seen, "it never ran again above the smallest limit")
        print(f"\nsmallest address space it runs in: about {high} KiB; " + "; ".join(seen), file=sys.stderr)

    def test_escape_runs_the_whole_exit_transition_with_no_address_space_to_spare(self):
        # The start needs more than the running intro holds, so the limits
        # above leave room at the key; here, once it runs, it is held to the
        # address space it has.
        self.fresh_server()
        intro = Launched(self.x.env())
        self.addCleanup(intro.kill)
        window = self.x.wait_presenting(intro.proc)
        self.assertIsNotNone(window, f"it does not run: {exit_description(intro.wait(0))}; stderr: {intro.stderr()}")
        with open(f"/proc/{intro.proc.pid}/status") as f:
            held = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        resource.prlimit(intro.proc.pid, resource.RLIMIT_AS, (held * 1024, held * 1024))
        code, took = self.quit(intro, window)
        self.assert_whole_transition(code, took, f"held to {held} KiB")
        print(f"\nheld to the {held} KiB it had: {exit_description(code)} {took:.2f} s after Escape", file=sys.stderr)


class RunScript(unittest.TestCase):
    """`./intro.sh run` on a machine without a display, in a copy of the
    script whose build directory holds the executable of each case (the
    project there is a stub whose intro target does nothing, so the
    script's build step leaves it alone)."""

    def run_script(self, exe_bytes, interrupt=False):
        tree = tempfile.mkdtemp(prefix="intro-run-")
        self.addCleanup(shutil.rmtree, tree, True)
        shutil.copy(os.path.join(SOURCE_DIR, "intro.sh"), tree)
        with open(os.path.join(tree, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(stub NONE)\nadd_custom_target(intro)\n")
        os.mkdir(os.path.join(tree, "build"))
        exe = os.path.join(tree, "build", "intro")
        with open(exe, "wb") as f:
            f.write(exe_bytes)
        os.chmod(exe, 0o755)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        script = subprocess.Popen(["sh", os.path.join(tree, "intro.sh"), "run"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True)
        self.addCleanup(lambda: [os.kill(int(p.split()[0]), signal.SIGKILL) for p in session_processes(script.pid)])
        started = time.monotonic()
        if interrupt:
            # Once the intro has started and had a moment to come up.
            end = time.monotonic() + 60
            while not [p for p in session_processes(script.pid) if p.endswith(" intro")] and time.monotonic() < end:
                time.sleep(0.05)
            time.sleep(0.5)
            os.killpg(script.pid, signal.SIGINT)    # Ctrl+C in its terminal
        try:
            output = script.communicate(timeout=90)[0]
        except subprocess.TimeoutExpired:
            # What it left holds its output open: end them all.
            for p in session_processes(script.pid):
                os.kill(int(p.split()[0]), signal.SIGKILL)
            output = script.communicate()[0] + "\n(the script hung)"
        took = time.monotonic() - started
        left = session_processes(script.pid)
        return script.returncode, output, left, took, tree

    def test_every_way_out_leaves_nothing_behind(self):
        with open(EXE, "rb") as f:
            intact = f.read()
        block = struct.unpack(">I", intact[-4:])[0]
        cases = [("intact build", intact, False, 0,
                  # Nothing from other tools; the intro's own lines (no sound here) may come.
                  r"^Building the intro\.\.\.\n(intro: .*\n)*No display: .*screenshot: .*screenshot\.png "
                  r"\(exit status 0\)\n"
                  r".*video.*\n +cmake --build build --target intro-capture && build/intro-capture --duration 10s "
                  r"intro\.mp4\n.*intro\.mkv.*\n$"),
                 ("pack stripped", intact[:len(intact) - block], False, 1,
                  r"No intro window appeared.*\n(.*\n)*intro: no asset pack is appended"),
                 ("Ctrl+C while it runs", intact, True, 130, None)]
        for what, content, interrupt, expected, said in cases:
            with self.subTest(what):
                code, output, left, took, tree = self.run_script(content, interrupt)
                self.assertEqual(code, expected, output)
                if said:
                    self.assertRegex(output, said)
                self.assertEqual(left, [], f"processes left behind; output:\n{output}")
                if expected == 0:
                    self.assertTrue(os.path.exists(os.path.join(tree, "build", "screenshot.png")))
                print(f"\n./intro.sh run, {what}: status {code} after {took:.1f} s, no process left; "
                      f"last line: {output.strip().splitlines()[-1]!r}", file=sys.stderr)
                self.doCleanups()


if __name__ == "__main__":
    main()
