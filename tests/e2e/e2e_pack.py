"""The intro with a damaged executable: its pack stripped, cut short or with
bytes garbled inside. Each must end with a message and exit status 1, never
with a crash, a hang or a window full of garbage."""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import EXE, SIZE, TITLE, Intro, XServer, exit_description, main  # noqa: E402


def damaged_copies(exe_bytes):
    block = struct.unpack(">I", exe_bytes[-4:])[0]
    start = len(exe_bytes) - block
    yield "pack stripped", exe_bytes[:start]
    yield "cut in the middle of the pack", exe_bytes[:start + block // 2]
    yield "trailer cut off", exe_bytes[:-3]
    for name, offset in [("packed length", start + 1), ("block length", len(exe_bytes) - 2)]:
        flipped = bytearray(exe_bytes)
        flipped[offset] ^= 0x01
        yield f"bit flipped in the {name}", bytes(flipped)
    # A single flipped bit of compressed data may unpack to the same bytes;
    # a garbled run of them does not.
    for name, offset in [("compressed data", start + 8 + block // 3), ("last compressed bytes", len(exe_bytes) - 40)]:
        garbled = bytearray(exe_bytes)
        for i in range(offset, offset + 32):
            garbled[i] ^= 0xFF
        yield f"{name} garbled", bytes(garbled)


class DamagedPack(unittest.TestCase):
    def test_every_damage_ends_with_a_message_and_status_1(self):
        with open(EXE, "rb") as f:
            original = f.read()
        work = tempfile.mkdtemp()
        x = XServer(24)
        try:
            for what, content in damaged_copies(original):
                with self.subTest(what):
                    path = os.path.join(work, "intro")
                    with open(path, "wb") as f:
                        f.write(content)
                    os.chmod(path, 0o755)
                    intro = Intro(path, x.env())
                    try:
                        box = x.wait_window(cls="xmessage")
                        self.assertIsNotNone(box, f"no message box: {exit_description(intro.wait(0))}: {intro.stderr()}")
                        intro_windows = [w for w in x.find_windows(name=TITLE) if x.window_size(w) == SIZE]
                        self.assertEqual(intro_windows, [], "the intro window opened")
                        x.key(box, "Return", check=False)
                        code = intro.wait(15)
                        self.assertEqual(code, 1, exit_description(code))
                        err = intro.stderr()
                        self.assertRegex(err, r"intro: .*asset pack", err)
                    finally:
                        intro.kill()
        finally:
            x.close()
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
