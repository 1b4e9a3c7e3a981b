#!/usr/bin/env python3
"""Writes a demo voice clip: a short MP3 of two rising tones with a quick fade in and out, encoded
through the system's libsndfile (which the client decodes its clips with).
   scripts/make_demo_voice.py OUT.mp3 [HZ] [SECONDS]
The demo content build runs it for the tutorial's voice line."""
import ctypes
import ctypes.util
import math
import sys

out = sys.argv[1]
hz = float(sys.argv[2]) if len(sys.argv) > 2 else 523.25
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 0.6
rate = 22050

SFM_WRITE = 0x20
SF_FORMAT_MPEG = 0x230000
SF_FORMAT_MPEG_LAYER_III = 0x0082


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


name = ctypes.util.find_library("sndfile") or "libsndfile.so.1"
sndfile = ctypes.CDLL(name)
sndfile.sf_open.restype = ctypes.c_void_p
sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
sndfile.sf_write_short.restype = ctypes.c_int64
sndfile.sf_write_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
sndfile.sf_close.argtypes = [ctypes.c_void_p]
sndfile.sf_strerror.restype = ctypes.c_char_p
sndfile.sf_strerror.argtypes = [ctypes.c_void_p]

n = int(rate * seconds)
ramp = max(1, int(rate * 0.02))
samples = (ctypes.c_short * n)()
for i in range(n):
    gain = min(1.0, i / ramp, (n - 1 - i) / ramp)
    f = hz if i < n // 2 else hz * 1.5  # a fifth up for the second half
    samples[i] = int(round(12000 * gain * math.sin(2 * math.pi * f * i / rate)))

info = SfInfo(0, rate, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0, 0)
handle = sndfile.sf_open(out.encode(), SFM_WRITE, ctypes.byref(info))
if not handle:
    sys.exit(f"make_demo_voice: cannot write {out}: {sndfile.sf_strerror(None).decode()}")
written = sndfile.sf_write_short(handle, samples, n)
sndfile.sf_close(handle)
if written != n:
    sys.exit(f"make_demo_voice: wrote {written} of {n} samples to {out}")
