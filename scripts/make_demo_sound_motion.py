#!/usr/bin/env python3
"""Writes the demo's sound-and-motion assets into a content source folder:
   Sound/Music/demo_theme.wav   a 4 s looping tune (16-bit mono, 22050 Hz)
   Sound/Effect/demo_chime.wav  a 0.6 s two-note chime, played over the tune with ducking
   Sound/Effect/demo_hum.wav    a 1 s soft looping hum, named by the panel template's sound source
   UI/AudioMotion/motion.png    a 448 x 64 sheet: four frames of a turning dot (f0..f3), a pinwheel,
                                a round icon and a sign, 64 x 64 each
   scripts/make_demo_sound_motion.py OUT_FOLDER"""
import math
import os
import struct
import sys
import zlib

RATE = 22050


def wav(path, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + data)


def note(hz, seconds, amplitude, attack=0.01, release=0.08):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack, max(0.0, (seconds - t) / release))
        # A fundamental with a soft octave: a mellow, clearly pitched tone.
        out.append(amplitude * env * (0.8 * math.sin(2 * math.pi * hz * t) + 0.2 * math.sin(4 * math.pi * hz * t)))
    return out


def theme():
    # C major arpeggio up and down, eight half-second notes: the loop point falls between notes.
    tune = [261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 246.94]
    out = []
    for hz in tune:
        out += note(hz, 0.5, 0.35, release=0.12)
    return out


def chime():
    return note(880.0, 0.3, 0.7, release=0.2) + note(1174.66, 0.3, 0.7, release=0.25)


def hum():
    # Whole cycles in one second, so the loop has no seam.
    return [0.12 * math.sin(2 * math.pi * 110 * i / RATE) for i in range(RATE)]


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


CLEAR = (0, 0, 0, 0)


def cell(index, x, y):
    """The pixel (x, y) of 64 x 64 cell `index`, y growing downwards."""
    cx, cy = x - 31.5, y - 31.5
    r = math.hypot(cx, cy)
    if index < 4:
        # A ring with a dot that turns a quarter per frame, its colour changing with it.
        colours = [(240, 90, 80), (250, 200, 70), (90, 210, 120), (90, 150, 250)]
        angle = index * math.pi / 2
        dx, dy = cx - 18 * math.cos(angle), cy - 18 * math.sin(angle)
        if math.hypot(dx, dy) < 9:
            return colours[index] + (255,)
        if 24 < r < 28:
            return (230, 230, 230, 255)
        return CLEAR
    if index == 4:
        # A pinwheel: four blades, each a quarter that is filled on one side only.
        if r > 30:
            return CLEAR
        a = math.atan2(cy, cx) % (math.pi / 2)
        if a < math.pi / 4:
            return (250, 140, 40, 255) if r > 4 else (255, 255, 255, 255)
        return (255, 255, 255, 60) if r > 4 else (255, 255, 255, 255)
    if index == 5:
        # A round gold icon with a light rim.
        if r < 24:
            return (250, 205, 60, 255)
        if r < 29:
            return (255, 245, 200, 255)
        return CLEAR
    # A sign: a teal board with a white stripe.
    if 6 <= x < 58 and 12 <= y < 52:
        if 28 <= y < 36:
            return (255, 255, 255, 255)
        return (40, 180, 170, 255)
    return CLEAR


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    wav(os.path.join(out, "Sound/Music/demo_theme.wav"), theme())
    wav(os.path.join(out, "Sound/Effect/demo_chime.wav"), chime())
    wav(os.path.join(out, "Sound/Effect/demo_hum.wav"), hum())
    png(os.path.join(out, "UI/AudioMotion/motion.png"), 448, 64, lambda x, y: cell(x // 64, x % 64, y))


if __name__ == "__main__":
    main()
