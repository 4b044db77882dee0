"""The downloads are the same bytes from any checkout: the release archives
and the page made from this build, and made again by `./intro.sh release`
and `./intro.sh web` in a second checkout of the same sources, in another
folder (with spaces in its name), whose files carry another time, built
with another time zone and umask. Only the sources of Allegro and DUMB are
handed over, as a copy in the second checkout's own build folder, so that
nothing is fetched again."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import BUILD, SOURCE_DIR, main  # noqa: E402

# Any other moment will do: far from both the commit and today.
OTHER_FILE_TIME = 1234567890


def git(*args, cwd=SOURCE_DIR):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, timeout=120).stdout


def second_checkout(into):
    """A clone of this checkout's commit with its uncommitted changes on top,
    every file dated OTHER_FILE_TIME."""
    git("clone", "-q", "--shared", "--no-checkout", SOURCE_DIR, into)
    git("checkout", "-q", "--detach", git("rev-parse", "HEAD").decode().strip(), cwd=into)
    here = set(git("ls-files", "-z", "--cached", "--others", "--exclude-standard").decode().split("\0")) - {""}
    for name in set(git("ls-files", "-z", cwd=into).decode().split("\0")) - {""} - here:
        os.remove(os.path.join(into, name))
    for name in here:
        source = os.path.join(SOURCE_DIR, name)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(into, name))
    for top, dirs, files in os.walk(into):
        for name in dirs + files:
            os.utime(os.path.join(top, name), (OTHER_FILE_TIME, OTHER_FILE_TIME), follow_symlinks=False)
    for library in ["allegro", "dumb"]:
        shutil.copytree(os.path.join(BUILD, "web-src", library), os.path.join(into, "build", "web-src", library),
                        symlinks=True)


def downloads(release_dir, source_dir):
    """Every file of the downloads by its name, as bytes."""
    files = {name: os.path.join(release_dir, name) for name in os.listdir(release_dir)
             if name.endswith((".tar.gz", ".zip"))}
    web = os.path.join(source_dir, "dist", "web")
    files.update({f"web/{name}": os.path.join(web, name) for name in os.listdir(web)})
    files["vornholt-intro.html"] = os.path.join(source_dir, "dist", "vornholt-intro.html")
    contents = {}
    for name, path in files.items():
        with open(path, "rb") as f:
            contents[name] = f.read()
    return contents


class SameBytes(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="intro-reproducible-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_a_second_checkout_elsewhere_builds_the_same_downloads(self):
        ours = os.path.join(self.work, "this build")
        os.mkdir(ours)
        for script in ["make_release.sh", "make_windows_release.sh"]:
            subprocess.run([os.path.join(SOURCE_DIR, "release", script), BUILD, ours], check=True,
                           capture_output=True, timeout=300)

        other = os.path.join(self.work, "other folder", "vornholt intro")
        second_checkout(other)
        env = dict(os.environ, TZ="Pacific/Chatham")
        for command in ["release", "web"]:
            built = subprocess.run(["./intro.sh", command], cwd=other, env=env, capture_output=True, text=True,
                                   timeout=1800, preexec_fn=lambda: os.umask(0o077))
            self.assertEqual(built.returncode, 0, f"./intro.sh {command} failed there:\n{built.stderr[-3000:]}")

        mine = downloads(ours, SOURCE_DIR)
        theirs = downloads(os.path.join(other, "dist"), other)
        self.assertEqual(sorted(mine), sorted(theirs))
        differing = [f"{name} ({len(mine[name])} and {len(theirs[name])} bytes)" for name in sorted(mine)
                     if mine[name] != theirs[name]]
        self.assertEqual(differing, [], "these differ between the two checkouts")


if __name__ == "__main__":
    main()
