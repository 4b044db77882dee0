#!/usr/bin/env python3
"""Prints figures about the pictures, from media/ and from frames that
intro-frames wrote (frame-N.bmp for passes 28, 300, 700, 1000, 2000, 5000):

- each letter's mask count and the share of its most common colour;
- at pass 28 the share of each letter's grey face not covered by a later
  letter's opaque pixels (the letters' placement followed in floating point,
  so within a pixel of the library's);
- at the other passes the WCAG contrast of the logo's face and of the
  scroller's gold body against the frame's pixels within 3 px outside the art,
  over the whole art and in its worst band of rows, the same for the art's
  dark edge (outline and drop shadow), and the share of those pixels darker
  than luminance 0.1;
- the hurdler frames' bar-red pixels and post pixels that touch the mask;
- the icon's colours.

Usage: art_figures.py MEDIA_DIR FRAMES_DIR"""

import math
import os
import re
import struct
import sys

MASK = (255, 0, 255)
BAR_RED = {(92, 10, 24), (152, 20, 30), (210, 36, 36), (240, 80, 60), (255, 136, 110)}
POST_METAL = {(60, 66, 84), (110, 118, 138), (162, 170, 186), (206, 212, 222), (240, 244, 248)}
LOGO_OUTLINE = (40, 18, 6)
FONT_GRID = (255, 255, 0)


def read_bmp(path):
    """Rows of (r, g, b) of an uncompressed 24-bit BMP, top row first."""
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    bits, = struct.unpack_from("<H", d, 28)
    if bits != 24:
        sys.exit(f"{path}: {bits} bits a pixel, not 24")
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        o = off + ((abs(h) - 1 - y) if h > 0 else y) * stride
        rows.append([(d[o + 3 * x + 2], d[o + 3 * x + 1], d[o + 3 * x]) for x in range(w)])
    return rows


def luminance(p):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2])


def contrast(a, b):
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def is_face(p):
    return p[0] == p[1] == p[2] and p[0] > 60


def fixsin(n):
    return int(round(65536 * math.sin(2 * math.pi * n / 256)))


def fixtoi(v):
    return (v >> 16) + ((v >> 15) & 1)


def rounded_product(a, b):
    x = a * b / 65536.0
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


def spring_positions(frame):
    pos, vel = [0] * 6, [0] * 6
    for f in range(1, frame + 1):
        for i in range(6):
            if 5 * i < f:
                pos[i] += vel[i]
                vel[i] -= rounded_product(pos[i] - 0x20000, 0x51F)
                vel[i] = rounded_product(vel[i], 0xFD71)
    return pos


def placed_letter(frame, i, px, scale):
    """Screen pixel -> source pixel colour of letter i's opaque pixels."""
    h, w = len(px), len(px[0])
    a = frame - 8 * i
    tilt = 8 * fixsin(2 * a)
    s = scale / 65536.0
    if s <= 0:
        return {}
    x0 = int(320 - 150 + 60 * i + fixtoi(tilt) - s * w / 2)
    y0 = int(60 + fixtoi(8 * fixsin(4 * a)) - s * h / 2)
    cx, cy = x0 + w * s / 2, y0 + h * s / 2
    ang = -tilt / 65536.0 * 2 * math.pi / 256
    ca, sa = math.cos(ang), math.sin(ang)
    reach = int(math.hypot(w, h) * s / 2) + 2
    got = {}
    for y in range(int(cy) - reach, int(cy) + reach + 1):
        for x in range(int(cx) - reach, int(cx) + reach + 1):
            ux, uy = x + 0.5 - cx, y + 0.5 - cy
            sx = math.floor((ux * ca - uy * sa) / s + w / 2)
            sy = math.floor((ux * sa + uy * ca) / s + h / 2)
            if 0 <= sx < w and 0 <= sy < h and px[sy][sx] != MASK:
                got[(x, y)] = px[sy][sx]
    return got


def letters(media):
    out = []
    for i in range(1, 7):
        px = read_bmp(f"{media}/craxed{i}.bmp")
        counts = {}
        for row in px:
            for p in row:
                counts[p] = counts.get(p, 0) + 1
        total = len(px) * len(px[0])
        colour, n = max(((c, k) for c, k in counts.items() if c != MASK), key=lambda e: e[1])
        print(f"craxed{i}: mask {counts.get(MASK, 0)}, most common colour but the mask {colour} "
              f"{100.0 * n / total:.1f} %, the mask {100.0 * counts.get(MASK, 0) / total:.1f} %")
        out.append(px)
    frame = 28
    pos = spring_positions(frame)
    placed = [placed_letter(frame, i, out[i], pos[i]) for i in range(6)]
    seen = []
    for i in range(6):
        face = [k for k, p in placed[i].items() if is_face(p)]
        hidden = sum(1 for k in face if any(k in placed[j] for j in range(i + 1, 6)))
        seen.append(f"{100.0 * (len(face) - hidden) / len(face):.0f}" if face else "-")
    print(f"pass {frame}: share of each letter's face not covered by a later letter, %: {' '.join(seen)}")


def surroundings(px, art):
    h, w = len(px), len(px[0])
    ring = set()
    for (x, y) in art:
        for dy in range(-3, 4):
            for dx in range(-3, 4):
                q = (x + dx, y + dy)
                if q not in art and 0 <= q[0] < w and 0 <= q[1] < h:
                    ring.add(q)
    return ring


def contrasts(px, art, band):
    """Whole and worst-band contrast of face ('f') and edge ('e') pixels
    against the pixels within 3 px outside the art; the share of those darker
    than luminance 0.1."""
    ring = surroundings(px, art)
    ys = [y for (_, y) in art]
    mean = lambda v: sum(v) / len(v)
    result = {}
    for kind in "fe":
        mine = [(y, luminance(px[y][x])) for (x, y), k in art.items() if k == kind]
        around = [(y, luminance(px[y][x])) for (x, y) in ring]
        worst = None
        for b in range(min(ys) - 3, max(ys) + 4, band):
            f = [v for y, v in mine if b <= y < b + band]
            r = [v for y, v in around if b <= y < b + band]
            if len(f) >= 20 and len(r) >= 20:
                c = contrast(mean(f), mean(r))
                worst = c if worst is None else min(worst, c)
        result[kind] = (contrast(mean([v for _, v in mine]), mean([v for _, v in around])), worst)
    dark = 100.0 * sum(1 for (x, y) in ring if luminance(px[y][x]) < 0.1) / len(ring)
    return result, dark


def logo_art(media, px, frame):
    logo = read_bmp(f"{media}/logo.bmp")
    lh0, lw0 = len(logo), len(logo[0])
    lw = fixtoi((fixsin((7 * frame - 1) // 5) + (3 << 16)) * lw0 // 2)
    lh = fixtoi((fixsin((11 * frame) // 10 + 64) + (3 << 16)) * lh0 // 2)
    x0, y0 = 320 - lw // 2, 150 - lh // 2
    art = {}
    for y in range(y0, y0 + lh):
        for x in range(x0, x0 + lw):
            p = logo[(y - y0) * lh0 // lh][(x - x0) * lw0 // lw]
            if p == MASK:
                continue
            if px[y][x] != p:
                art[(x, y)] = "x"  # under a later layer
            else:
                art[(x, y)] = "e" if p == LOGO_OUTLINE or luminance(p) < 0.03 else "f"
    return art


def scroller_art(media, px):
    colours = {p for row in read_bmp(f"{media}/scrollfont.bmp") for p in row} - {MASK, FONT_GRID}
    edge = {p for p in colours if luminance(p) < 0.03}
    art = {}
    for y in range(376, 416):
        for x in range(len(px[0])):
            if px[y][x] in colours:
                art[(x, y)] = "e" if px[y][x] in edge else "f"
    return art


def frames(media, frames_dir):
    for frame in (300, 700, 1000, 2000, 5000):
        path = f"{frames_dir}/frame-{frame}.bmp"
        if not os.path.exists(path):
            continue
        px = read_bmp(path)
        line = f"pass {frame}:"
        for name, art, band in (("logo", logo_art(media, px, frame), 6), ("scroller", scroller_art(media, px), 4)):
            c, dark = contrasts(px, art, band)
            line += (f" {name} face {c['f'][0]:.2f} (worst band {c['f'][1]:.2f}), edge {c['e'][0]:.2f}"
                     f" (worst band {c['e'][1]:.2f}), around it darker than L 0.1 {dark:.0f} %;")
        print(line)


def hurdlers(media):
    for i in range(1, 9):
        px = read_bmp(f"{media}/hurdler{i}.bmp")
        h, w = len(px), len(px[0])
        red = sum(1 for row in px for p in row if p in BAR_RED)
        bare = sum(1 for y in range(h) for x in range(w) if px[y][x] in POST_METAL and any(
            0 <= x + dx < w and 0 <= y + dy < h and px[y + dy][x + dx] == MASK
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))))
        mask = sum(1 for row in px for p in row if p == MASK)
        print(f"hurdler{i}: bar-red pixels {red}, post pixels touching the mask {bare}, mask {mask}")


def icon(media):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(f"{media}/icon.xpm").read())
    w, h, n, cpp = map(int, strings[0].split()[:4])
    none = {s[:cpp] for s in strings[1:1 + n] if s[cpp:].split()[-1].lower() == "none"}
    used = {row[x * cpp:(x + 1) * cpp] for row in strings[1 + n:1 + n + h] for x in range(w)} - none
    print(f"icon: {len(used)} colours")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    letters(sys.argv[1])
    frames(sys.argv[1], sys.argv[2])
    hurdlers(sys.argv[1])
    icon(sys.argv[1])
