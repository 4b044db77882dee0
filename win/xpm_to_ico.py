"""Turns the window's icon, an XPM image, into a Windows icon file: one
image at the XPM's size, 32 bits a pixel with its alpha, and the mask.
Usage: xpm_to_ico.py ICON.xpm ICON.ico"""

import re
import struct
import sys


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path).read())
    w, h, ncolours, cpp = map(int, strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolours]:
        key, spec = line[:cpp], line[cpp:].split()
        value = spec[spec.index("c") + 1]
        colours[key] = None if value.lower() == "none" else bytes.fromhex(value.lstrip("#"))
    rows = strings[1 + ncolours:1 + ncolours + h]
    return w, h, [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(w)] for row in rows]


def ico(w, h, pixels):
    colour = bytearray()
    mask = bytearray()
    mask_stride = (w + 31) // 32 * 4
    for row in reversed(pixels):            # bottom-up
        bits = bytearray(mask_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                colour += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                colour += bytes((rgb[2], rgb[1], rgb[0], 255))
        mask += bits
    # The image's header gives twice the height: colour and mask.
    image = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0) + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 22)
    return directory + image


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(ico(*read_xpm(sys.argv[1])))
