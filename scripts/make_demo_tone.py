#!/usr/bin/env python3
"""Writes the demo button's click sound: a short 8-bit mono tone with a quick fade in and out.
   scripts/make_demo_tone.py [OUT.wav] [HZ] [SECONDS]
The demo content keeps its output as demo/content_src/v1/Sound/Effect/click.wav."""
import math
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "demo/content_src/v1/Sound/Effect/click.wav"
hz = float(sys.argv[2]) if len(sys.argv) > 2 else 880.0
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 0.08
rate = 22050
n = int(rate * seconds)
ramp = max(1, int(rate * 0.01))
samples = bytearray()
for i in range(n):
    gain = min(1.0, i / ramp, (n - 1 - i) / ramp)
    samples.append(128 + int(round(90 * gain * math.sin(2 * math.pi * hz * i / rate))))
header = b"RIFF" + struct.pack("<I", 36 + n) + b"WAVE"
header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate, 1, 8)
header += b"data" + struct.pack("<I", n)
with open(out, "wb") as f:
    f.write(header + bytes(samples))
