"""The README's first picture moves: it is a <picture> whose source is an
animated preview of the intro, decoded by ffmpeg as frames that differ, with
a still of the intro as the <img> that viewers which cannot play the source
show instead. `readme_picture.py [TEST...]`"""

import html.parser
import os
import re
import subprocess
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class FirstPicture(html.parser.HTMLParser):
    """The tags of the first <picture> element: its sources and its <img>."""

    def __init__(self):
        super().__init__()
        self.inside, self.sources, self.img = False, [], None

    def handle_starttag(self, tag, attrs):
        if tag == "picture" and self.img is None:
            self.inside = True
        elif self.inside and tag == "source":
            self.sources.append(dict(attrs))
        elif self.inside and tag == "img":
            self.img = dict(attrs)

    def handle_endtag(self, tag):
        if tag == "picture":
            self.inside = False


def frames(path):
    """The frames ffmpeg decodes from path: their count, rate and size."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                          "stream=nb_read_frames,r_frame_rate,width,height", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True, timeout=120).stdout.strip()
    width, height, rate, count = out.split(",")
    return int(count), rate, (int(width), int(height))


def frame_bytes(path, n):
    return subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf", f"select=eq(n\\,{n})",
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True, timeout=120).stdout


class ReadmePicture(unittest.TestCase):
    def test_first_picture_is_animated_with_a_still_as_fallback(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        first = re.search(r"<picture|<img|!\[", readme)
        self.assertIsNotNone(first, "the README has no picture")
        self.assertEqual(first.group(0), "<picture", "the first picture is not a <picture> with an animated source")
        picture = FirstPicture()
        picture.feed(readme[first.start():])
        self.assertEqual(len(picture.sources), 1)
        animated = os.path.join(SOURCE_DIR, picture.sources[0]["srcset"])
        count, rate, size = frames(animated)
        self.assertEqual(rate, "60/1")
        self.assertGreaterEqual(count, 60, "less than a second of animation")
        self.assertNotEqual(frame_bytes(animated, 0), frame_bytes(animated, count // 2), "it does not move")

        self.assertIsNotNone(picture.img, "no <img> to fall back to")
        self.assertTrue(picture.img.get("alt"), "the still has no text for those who cannot see it")
        still = os.path.join(SOURCE_DIR, picture.img["src"])
        count, _, still_size = frames(still)
        self.assertEqual((count, still_size), (1, size), "the fallback is not a still of the same size")


if __name__ == "__main__":
    unittest.main(verbosity=2)
