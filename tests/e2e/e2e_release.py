"""The release archive as a player gets it: made by the release step,
unpacked into a fresh folder and run by an ordinary user on a machine
without Allegro or DUMB. That machine is this one seen through a private
mount namespace in which /dev/null is bind-mounted over every library file
of the system's Allegro, DUMB and libXpm packages and an empty tmpfs covers
Allegro's module folder; the intro runs as `nobody` from another working
directory, on Xvfb, with its sound captured through ALSA as the audio test
does. Also what the archive holds: the bundled libraries need nothing a
desktop lacks, the NFO is plain ASCII in 80 columns, the screenshot is a
small copy of a rendered frame."""

import os
import pwd
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import (BUILD, EXE, RATE, SIZE, SOURCE_DIR, TITLE, Intro, PacedCapture, XServer,  # noqa: E402
                      check_file_id_diz, dbfs, exit_description, main, picture_faults, private_home, rms,
                      sound_env, sound_outputs)
from e2e_shell import xpm_pixels  # noqa: E402

SHOT_PASS = 300

BUNDLED = ["liballeg.so.4.4", "libaldmb.so.1", "libdumb.so.1", "libXpm.so.4"]
# What a default desktop has: the C library, the X client libraries and ALSA.
SYSTEM = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "ld-linux-x86-64.so.2",
          "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXxf86vm.so.1", "libasound.so.2"}
HIDDEN_PACKAGES = ["liballegro4.4", "libaldmb1", "libdumb1", "libxpm4"]


def rgb(image, width, height):
    """The pixels of an image file as rows of (r, g, b), decoded by ImageMagick."""
    raw = subprocess.run(["convert", image, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                         timeout=60).stdout
    assert len(raw) == width * height * 3, f"{image} is not {width}x{height}"
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def block_means(rows, block):
    """Mean colour of each block x block square, row by row."""
    means = []
    for by in range(0, len(rows), block):
        for bx in range(0, len(rows[0]), block):
            pixels = [p for row in rows[by:by + block] for p in row[bx:bx + block]]
            means.append(tuple(sum(p[c] for p in pixels) / len(pixels) for c in range(3)))
    return means


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return {line.split("[")[1].split("]")[0] for line in out.splitlines() if "(NEEDED)" in line}


def hidden_paths():
    """The system's library files of Allegro, DUMB and libXpm, and Allegro's
    module folder, which holds the rest of its package's files."""
    files, module_dir = [], None
    # The program's own architecture: with a second one installed a bare
    # package name is ambiguous.
    native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                            text=True).stdout.strip()
    for package in HIDDEN_PACKAGES:
        listed = subprocess.run(["dpkg", "-L", f"{package}:{native}"], check=True, capture_output=True,
                                text=True).stdout.split()
        for path in listed:
            if os.path.isdir(path) and os.path.basename(path) == "allegro" and "/lib/" in path:
                module_dir = path
        files += [p for p in listed if ".so" in os.path.basename(p) and os.path.isfile(p) and not os.path.islink(p)]
    return [f for f in files if not f.startswith(module_dir + "/")], module_dir


def without_system_libraries(workdir, user):
    """A command prefix that runs its command in a private mount namespace
    with the system's libraries hidden, as user, from workdir."""
    files, module_dir = hidden_paths()
    who = pwd.getpwnam(user)
    become = "" if who.pw_uid == 0 else f"setpriv --reuid={who.pw_uid} --regid={who.pw_gid} --clear-groups "
    script = ('set -e\n'
              'for f in $HIDDEN; do mount --bind /dev/null "$f"; done\n'
              'mount -t tmpfs -o mode=755 none "$MODULE_DIR"\n'
              'cd "$WORKDIR"\n'
              f'exec {become}"$@"\n')
    return ["env", f"HIDDEN={' '.join(files)}", f"MODULE_DIR={module_dir}", f"WORKDIR={workdir}",
            "unshare", "--mount", "--propagation", "private", "sh", "-c", script, "hide"]


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="intro-release-")
        made = subprocess.run([os.path.join(SOURCE_DIR, "release", "make_release.sh"), BUILD, cls.out, str(SHOT_PASS)],
                              capture_output=True, text=True, timeout=300)
        if made.returncode != 0:
            raise RuntimeError(f"the release step failed: {made.stderr}")
        cls.archive = made.stdout.strip().splitlines()[-1]
        with open(os.path.join(BUILD, "version.txt")) as f:
            cls.name = f"vornholt-intro-{f.read().strip()}"
        cls.unpacked = os.path.join(cls.out, "unpacked")
        os.mkdir(cls.unpacked)
        with tarfile.open(cls.archive) as tar:
            tar.extractall(cls.unpacked)
        os.chmod(cls.out, 0o755)
        cls.dir = os.path.join(cls.unpacked, cls.name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_archive_holds_the_program_its_libraries_nfo_and_screenshot(self):
        self.assertEqual(os.path.basename(self.archive), f"{self.name}-linux-x86_64.tar.gz")
        with tarfile.open(self.archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
        files = {name for name, m in members.items() if m.isfile()}
        expected = {f"{self.name}/{f}" for f in ["vornholt-intro", "vornholt.nfo", "file_id.diz", "screenshot.png",
                                                 "vornholt-intro.desktop", "vornholt-intro.png",
                                                 "lib/allegro/alleg-alsadigi.so", "lib/allegro/modules.lst",
                                                 "licenses/vornholt-intro.txt"]
                    + [f"lib/{so}" for so in BUNDLED] + [f"licenses/{p}.txt" for p in HIDDEN_PACKAGES]}
        self.assertEqual(files, expected)
        self.assertTrue(members[f"{self.name}/vornholt-intro"].mode & 0o111, "the program is not executable")
        self.assertEqual({m.uid for m in members.values()}, {0})

        # Everything the program and its bundled libraries link against is
        # either in the archive or on every desktop.
        for elf in ["vornholt-intro", "lib/allegro/alleg-alsadigi.so"] + [f"lib/{so}" for so in BUNDLED]:
            self.assertEqual(needed(self.path(elf)) - SYSTEM - set(BUNDLED), set(), f"{elf} needs more")
        with open(self.path("lib/allegro/modules.lst")) as f:
            self.assertIn("alleg-alsadigi.so", f.read().split())

    def test_nfo_is_plain_ascii_in_80_columns(self):
        with open(self.path("vornholt.nfo"), "rb") as f:
            nfo = f.read()
        self.assertLessEqual(len(nfo), 32 * 1024)
        odd = sorted({b for b in nfo if not (32 <= b < 127 or b == 10)})
        self.assertEqual(odd, [], "bytes other than printable ASCII and newlines")
        lines = nfo.decode().splitlines()
        self.assertEqual([n + 1 for n, line in enumerate(lines) if len(line) > 80], [], "lines over 80 columns")
        text = nfo.decode()
        self.assertNotIn("@", text, "a placeholder was left in")
        for part in [TITLE, "WHAT IT IS", "HOW TO RUN", "KEYS", "REQUIREMENTS", "CREDITS",
                     f"tar xzf {os.path.basename(self.archive)}", f"{self.name}/vornholt-intro", "Space",
                     "Keep the program beside its lib/ folder", "symbolic link", "WEB VERSION",
                     "vornholt-intro.html", "licenses/vornholt-intro.txt", "MIT",
                     "xdg-desktop-menu install --novendor vornholt-intro.desktop",
                     "xdg-icon-resource install --novendor --size 48 vornholt-intro.png"]:
            self.assertIn(part, text)
        # Every block of commands (lines indented by four after a blank line)
        # stands apart from the prose after it.
        in_block = False
        for n, line in enumerate(lines):
            if line.startswith("    "):
                in_block = in_block or lines[n - 1] == ""
            elif in_block:
                self.assertEqual(line, "", f"no blank line after the example ending on line {n}: {lines[n - 1]}")
                in_block = False

    def test_file_id_diz_fits_its_box_and_says_what_the_nfo_says(self):
        with open(self.path("file_id.diz"), "rb") as f:
            diz = f.read()
        with open(self.path("vornholt.nfo")) as f:
            nfo = f.read()
        check_file_id_diz(self, diz, nfo, os.path.getsize(self.path("vornholt-intro")), b"\n")
        self.assertIn(b"Linux", diz)

    def test_menu_entry_is_valid_and_its_icon_is_the_windows_own(self):
        entry = self.path("vornholt-intro.desktop")
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        with open(entry) as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(keys["Exec"].split()[0], "vornholt-intro")
        self.assertEqual(keys["StartupWMClass"], "vornholt-intro")
        icon = self.path(keys["Icon"] + ".png")
        with open(icon, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (48, 48))
        raw = subprocess.run(["convert", icon, "-depth", "8", "rgba:-"], check=True, capture_output=True,
                             timeout=60).stdout
        shown = [[None if raw[i + 3] == 0 else tuple(raw[i:i + 3]) for i in range(row, row + 48 * 4, 4)]
                 for row in range(0, len(raw), 48 * 4)]
        self.assertEqual(shown, xpm_pixels(os.path.join(SOURCE_DIR, "media", "icon.xpm")),
                         "the icon is not the window's icon")

    def test_licence_is_the_intros_own_mit_licence(self):
        with open(self.path("licenses/vornholt-intro.txt")) as f:
            licence = f.read()
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            self.assertEqual(licence, f.read())
        self.assertTrue(licence.startswith("MIT License\n"))
        self.assertIn("The VORNHOLT intro authors", licence)

    def test_screenshot_is_the_rendered_frame_at_400x300(self):
        shot = self.path("screenshot.png")
        self.assertLessEqual(os.path.getsize(shot), 64 * 1024)
        with open(shot, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (400, 300))

        # The 640x480 frame and its 400x300 copy agree block by block: 32x32
        # squares of the frame against 20x20 squares of the copy.
        frames = os.path.join(self.out, "frames")
        subprocess.run([os.path.join(BUILD, "intro-frames"), "--out", frames, "1", str(SHOT_PASS)],
                       check=True, capture_output=True, timeout=120)
        copy = block_means(rgb(shot, 400, 300), 20)

        def worst(frame):
            means = block_means(rgb(os.path.join(frames, f"frame-{frame}.bmp"), *SIZE), 32)
            return max(abs(a - b) for m, n in zip(means, copy) for a, b in zip(m, n))

        self.assertLess(worst(SHOT_PASS), 12, "the screenshot is not the rendered frame")
        # The first pass is a different picture; the comparison tells them apart.
        self.assertGreater(worst(1), 40, "the screenshot is as close to another frame")

    @unittest.skipUnless(os.geteuid() == 0, "hiding the system's libraries and running as nobody needs root")
    def test_runs_without_system_allegro_or_dumb_as_an_ordinary_user(self):
        self.run_without_system_libraries("nobody")

    @unittest.skipUnless(os.geteuid() == 0, "hiding the system's libraries needs root")
    def test_every_bundled_library_finds_what_it_needs_without_the_system_ones(self):
        launcher = without_system_libraries(self.dir, "nobody")
        elves = ["vornholt-intro"]
        for folder, _, names in os.walk(self.path("lib")):
            for name in sorted(names):
                with open(os.path.join(folder, name), "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        elves.append(os.path.relpath(os.path.join(folder, name), self.dir))
        self.assertEqual(len(elves), 2 + len(BUNDLED))
        for elf in elves:
            with self.subTest(elf):
                out = subprocess.run(launcher + ["ldd", self.path(elf)], capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                self.assertNotIn("not found", out.stdout)
                # What it takes from the bundle, it takes from this bundle.
                for line in out.stdout.splitlines():
                    if line.split()[0] in BUNDLED:
                        self.assertIn(f"=> {self.path('lib')}/", line)

    @unittest.skipUnless(os.geteuid() == 0, "hiding the system's libraries and running as nobody needs root")
    def test_a_users_own_module_folder_is_the_one_used(self):
        home = private_home('pcm.!default { type plug; slave.pcm "null" }\n')
        self.addCleanup(shutil.rmtree, home, True)
        modules = os.path.join(home, "my-modules")
        os.mkdir(modules)
        shutil.copy(self.path("lib/allegro/alleg-alsadigi.so"), modules)
        shutil.copy(self.path("lib/allegro/modules.lst"), modules)
        who = pwd.getpwnam("nobody")
        for folder, dirs, files in os.walk(home):
            for path in [folder] + [os.path.join(folder, f) for f in files]:
                os.chown(path, who.pw_uid, who.pw_gid)
        x = XServer(24)
        self.addCleanup(x.close)
        intro = Intro(self.path("vornholt-intro"), sound_env(x, home) | {"ALLEGRO_MODULES": modules},
                      without_system_libraries(home, "nobody"))
        self.addCleanup(intro.kill)
        self.assertIsNotNone(x.wait_window(name=TITLE), f"no window; {exit_description(intro.wait(0))}; "
                             f"stderr: {intro.stderr()}")
        end = time.monotonic() + 60
        mapped = set()
        while not mapped and intro.alive() and time.monotonic() < end:
            with open(f"/proc/{intro.proc.pid}/maps") as f:
                mapped = {line.split()[-1] for line in f if line.rstrip().endswith("/alleg-alsadigi.so")}
            time.sleep(0.05)
        self.assertEqual(mapped, {os.path.join(modules, "alleg-alsadigi.so")}, intro.stderr())

    # The library takes no module folder from root's environment; the
    # program registers the bundled sound driver itself.
    @unittest.skipUnless(os.geteuid() == 0, "hiding the system's libraries needs root")
    def test_plays_its_music_as_root_too(self):
        self.run_without_system_libraries("root")

    def run_without_system_libraries(self, user):
        home = private_home("")
        fifo = os.path.join(home, "pcm.raw")
        os.mkfifo(fifo)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(sound_outputs((fifo, "raw")))
        who = pwd.getpwnam(user)
        for path in [home, fifo, os.path.join(home, ".asoundrc")]:
            os.chown(path, who.pw_uid, who.pw_gid)
        launcher = without_system_libraries(home, user)

        # Seen from inside, the system's libraries are gone: the intro built
        # against them cannot even be loaded, and the module folder is empty.
        probe = subprocess.run(launcher + [EXE], capture_output=True, text=True, timeout=60)
        self.assertEqual(probe.returncode, 127, f"the system's libraries are still there: {probe.stderr}")
        self.assertIn("error while loading shared libraries", probe.stderr)
        _, module_dir = hidden_paths()
        listing = subprocess.run(launcher + ["ls", "-A", module_dir], capture_output=True, text=True, timeout=60)
        self.assertEqual((listing.returncode, listing.stdout), (0, ""), listing.stderr)

        capture = PacedCapture(fifo)
        capture.start()
        x = XServer(24)
        launched = time.monotonic()
        intro = Intro(self.path("vornholt-intro"), sound_env(x, home), launcher)
        try:
            window = x.wait_window(name=TITLE)
            shown = time.monotonic() - launched
            self.assertIsNotNone(window, f"no window titled {TITLE!r}; {exit_description(intro.wait(0))}; "
                                 f"stderr: {intro.stderr()}")
            self.assertEqual(x.window_size(window), SIZE)
            self.assertIsNotNone(capture.wait_for_sound(20), "no music came out of the sound device")
            heard = time.monotonic() - launched
            self.assertIsNotNone(x.wait_presenting(intro.proc), "no passes presented")
            self.assertIsNone(picture_faults(x.grab(*SIZE)))
            # The first 3 s of the music are measured.
            self.assertTrue(capture.wait_for_frames(3 * RATE, 20), "the music stopped coming")
            self.assertTrue(intro.alive(), f"the intro ended by itself: {exit_description(intro.wait(0))}")
            x.key(window, "Escape")
            code = intro.wait(15)
            self.assertEqual(code, 0, f"{exit_description(code)}; stderr: {intro.stderr()}")
            capture.finish(10)
            s = capture.samples()
            first = next(i for i, v in enumerate(s) if v) // 2
            level = dbfs(rms(s, first, first + 3 * 44100))
            self.assertGreater(level, -40, "the music is next to silent")
            print(f"\nrelease run as {user} without the system's libraries: window {shown:.2f} s and music "
                  f"{heard:.2f} s after launch, music at {level:.1f} dBFS RMS over its first 3 s", file=sys.stderr)
        finally:
            intro.kill()
            x.close()
            capture.finish(5)
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
