#!/usr/bin/env python3
"""Draws the icons of the Windows programs: unveq.ico, a blue tile with an
arrow coming up out of a box, and veqpack.ico, a green tile with an arrow
going down into the box. Each holds 16, 32 and 48 pixels as 32-bit bitmaps
with alpha, and 256 pixels as a PNG image (Explorer's large views use it;
Windows takes that size compressed, as a bitmap it would be 256 KiB). Each
size is drawn on its own (4 by 4 samples a pixel) rather than scaled down
from the largest.

The icons are committed; this script is only needed to change them:
    python3 doc/icon/make_icon.py unveq doc/icon/unveq.ico
    python3 doc/icon/make_icon.py veqpack doc/icon/veqpack.ico
"""
import struct
import sys
import zlib

BITMAP_SIZES = (16, 32, 48)
PNG_SIZE = 256
SAMPLES = 4  # per axis

BOX = (0xF2, 0xB1, 0x34)
BOX_EDGE = (0x9C, 0x64, 0x0C)
ARROW = (0xFF, 0xFF, 0xFF)

# The tile's colour and the arrow of each program.
TILES = {"unveq": (0x1F, 0x4E, 0x79), "veqpack": (0x2E, 0x7D, 0x32)}


def arrow_out(x, y):
    """unveq: a shaft and a head pointing up, above the box."""
    if 0.43 <= x <= 0.57 and 0.22 <= y <= 0.55:
        return True
    return 0.06 <= y <= 0.30 and abs(x - 0.5) <= (y - 0.06) * 0.95


def arrow_in(x, y):
    """veqpack: a shaft and a head pointing down, into the box."""
    if 0.43 <= x <= 0.57 and 0.06 <= y <= 0.40:
        return True
    return 0.28 <= y <= 0.56 and abs(x - 0.5) <= (0.56 - y) * 0.95


ARROWS = {"unveq": arrow_out, "veqpack": arrow_in}
program = "unveq"


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour at (x, y) in a unit square (y down), or None outside."""
    if not inside_rounded(x, y, 0.02, 0.02, 0.98, 0.98, 0.18):
        return None
    if ARROWS[program](x, y):
        return ARROW
    # The box, with a darker rim.
    if 0.16 <= x <= 0.84 and 0.50 <= y <= 0.88:
        rim = 0.05
        if x < 0.16 + rim or x > 0.84 - rim or y > 0.88 - rim or y < 0.50 + rim:
            return BOX_EDGE
        if abs(y - 0.66) < 0.025:
            return BOX_EDGE
        return BOX
    return TILES[program]


def rgba(column, row, size):
    """The pixel's red, green, blue and alpha, from its samples."""
    total = [0, 0, 0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (column + (sx + 0.5) / SAMPLES) / size
            y = (row + (sy + 0.5) / SAMPLES) / size
            colour = colour_at(x, y)
            if colour is not None:
                covered += 1
                for i in range(3):
                    total[i] += colour[i]
    if covered:
        r, g, b = (round(total[i] / covered) for i in range(3))
    else:
        r = g = b = 0
    return r, g, b, round(255 * covered / (SAMPLES * SAMPLES))


def pixels(size):
    """BGRA rows, bottom row first, as an icon's bitmap holds them."""
    rows = []
    for row in range(size - 1, -1, -1):
        line = bytearray()
        for column in range(size):
            r, g, b, alpha = rgba(column, row, size)
            line += bytes((b, g, r, alpha))
        rows.append(bytes(line))
    return b"".join(rows)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size):
    """The image as a PNG: 8-bit RGBA, top row first, each row with filter
    type 0 (none) in front."""
    raw = bytearray()
    for row in range(size):
        raw.append(0)
        for column in range(size):
            raw += bytes(rgba(column, row, size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def image(size):
    """One image of the icon: the bitmap header, the colours and the AND
    mask (all zero: the alpha channel decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels(size) + bytes(mask_row * size)


def icon():
    sizes = BITMAP_SIZES + (PNG_SIZE,)
    images = [image(size) for size in BITMAP_SIZES] + [png(PNG_SIZE)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        # A width or height of 0 in the directory means 256.
        side = size % 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    program = sys.argv[1]
    if program not in TILES:
        sys.exit("make_icon.py: the program is unveq or veqpack")
    with open(sys.argv[2], "wb") as file:
        file.write(icon())
