#!/usr/bin/env python3
"""Draws the component's pictures (toolbox bitmap 1 and icon 1) as 16-colour PNG files beside this script.

toolbox.png (24 x 22): the toolbox picture, the name over a small connector.
about32.png (32 x 32) and about16.png (16 x 16): the two images of the About icon.

Only the standard library is used, so anyone can redraw the pictures: python3 make-artwork.py
"""
import os
import struct
import zlib

# The 16 colours of the classic palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, DARK, YELLOW, WHITE, TEAL = 0, 4, 7, 8, 11, 15, 6

# 3 x 5 letters.
FONT = {
    "V": ["1.1", "1.1", "1.1", "1.1", ".1."],
    "E": ["111", "1..", "11.", "1..", "111"],
    "S": ["111", "1..", "111", "..1", "111"],
    "K": ["1.1", "1.1", "11.", "1.1", "1.1"],
    "O": ["111", "1.1", "1.1", "1.1", "111"],
}


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def text(img, x, y, word, colour):
    for ch in word:
        for dy, row in enumerate(FONT[ch]):
            for dx, bit in enumerate(row):
                if bit == "1":
                    img[y + dy][x + dx] = colour
        x += 4


def rect(img, x0, y0, x1, y1, colour, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = y in (y0, y1) or x in (x0, x1)
            if edge:
                img[y][x] = colour
            elif fill is not None:
                img[y][x] = fill


def bevel(img):
    h, w = len(img), len(img[0])
    for x in range(w):
        img[0][x] = WHITE
        img[h - 1][x] = DARK
    for y in range(h):
        img[y][0] = WHITE
        img[y][w - 1] = DARK


def connector(img, x0, y0, pins):
    """A tiny DB-25 face: a shell with two rows of pins."""
    width = pins * 2 + 1
    rect(img, x0, y0, x0 + width, y0 + 5, BLACK, TEAL)
    for i in range(pins):
        img[y0 + 2][x0 + 1 + 2 * i] = YELLOW
        if i < pins - 1:
            img[y0 + 3][x0 + 2 + 2 * i] = YELLOW


def write_png(path, img):
    h, w = len(img), len(img[0])
    raw = b""
    for row in img:
        packed = bytearray()
        for i in range(0, w, 2):
            hi = row[i]
            lo = row[i + 1] if i + 1 < w else 0
            packed.append((hi << 4) | lo)
        raw += b"\x00" + bytes(packed)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))

    tool = canvas(24, 22, GREY)
    bevel(tool)
    text(tool, 3, 3, "VESKO", NAVY)
    connector(tool, 4, 12, 8)
    write_png(os.path.join(here, "toolbox.png"), tool)

    big = canvas(32, 32, GREY)
    bevel(big)
    rect(big, 3, 3, 28, 13, NAVY, NAVY)
    text(big, 6, 6, "VESKO", WHITE)
    connector(big, 5, 18, 10)
    write_png(os.path.join(here, "about32.png"), big)

    small = canvas(16, 16, GREY)
    bevel(small)
    text(small, 2, 2, "V", NAVY)
    text(small, 6, 2, "S", NAVY)
    text(small, 10, 2, "K", NAVY)
    connector(small, 2, 9, 5)
    write_png(os.path.join(here, "about16.png"), small)


if __name__ == "__main__":
    main()
