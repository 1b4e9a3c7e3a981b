#!/usr/bin/env python3
"""Writes the demo's scratch-card cover into a content tree:
  UI/Lists/scratch_cover.png   a 200 x 120 opaque silver cover with diagonal stripes and a darker
                               rim; the card's script erases it where the pointer goes.
  make_demo_lists.py <content tree>"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 200, 120


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows += b"\0"
        for x in range(width):
            rows += bytes(pixel(x, y))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def cover(x, y):
    rim = min(x, y, WIDTH - 1 - x, HEIGHT - 1 - y) < 4
    if rim:
        return (110, 115, 125, 255)
    light = 190 if ((x + y) // 10) % 2 == 0 else 165
    return (light, light + 4, light + 12, 255)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    png(os.path.join(out, "UI/Lists/scratch_cover.png"), WIDTH, HEIGHT, cover)


if __name__ == "__main__":
    main()
