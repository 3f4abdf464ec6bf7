#!/usr/bin/env python3
"""Draws the icon of the Windows program, unveq.ico: a blue tile with an
arrow coming up out of a box, at 16, 32 and 48 pixels, 32-bit colour with
alpha, each size drawn on its own (4 by 4 samples a pixel) rather than
scaled down from the largest.

The icon is committed; this script is only needed to change it:
    python3 doc/icon/make_icon.py doc/icon/unveq.ico
"""
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4  # per axis

TILE = (0x1F, 0x4E, 0x79)
BOX = (0xF2, 0xB1, 0x34)
BOX_EDGE = (0x9C, 0x64, 0x0C)
ARROW = (0xFF, 0xFF, 0xFF)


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
    # The arrow: a shaft and a head pointing up, above the box.
    if 0.43 <= x <= 0.57 and 0.22 <= y <= 0.55:
        return ARROW
    if 0.06 <= y <= 0.30 and abs(x - 0.5) <= (y - 0.06) * 0.95:
        return ARROW
    # The box, with a darker rim.
    if 0.16 <= x <= 0.84 and 0.50 <= y <= 0.88:
        rim = 0.05
        if x < 0.16 + rim or x > 0.84 - rim or y > 0.88 - rim or y < 0.50 + rim:
            return BOX_EDGE
        if abs(y - 0.66) < 0.025:
            return BOX_EDGE
        return BOX
    return TILE


def pixels(size):
    """BGRA rows, bottom row first, as an icon's bitmap holds them."""
    rows = []
    for row in range(size - 1, -1, -1):
        line = bytearray()
        for column in range(size):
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
            alpha = round(255 * covered / (SAMPLES * SAMPLES))
            line += bytes((b, g, r, alpha))
        rows.append(bytes(line))
    return b"".join(rows)


def image(size):
    """One image of the icon: the bitmap header, the colours and the AND
    mask (all zero: the alpha channel decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels(size) + bytes(mask_row * size)


def icon():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as file:
        file.write(icon())
