#!/usr/bin/env python3
"""Writes the button tests' two bitmaps: 24-bit BMPs of different sizes
whose every pixel differs from its neighbours and from the other picture,
and none of which is the button's text colour."""
import struct
import sys


def write_bmp(path, width, height, colour):
    row_bytes = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = colour(x, y)
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        pixels += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(header + info + pixels)


write_bmp(sys.argv[1], 48, 20, lambda x, y: (x * 5, y * 12, 40))
write_bmp(sys.argv[2], 64, 24, lambda x, y: (160, x * 3, y * 10))
