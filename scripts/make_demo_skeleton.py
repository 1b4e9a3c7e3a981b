#!/usr/bin/env python3
"""Writes the demo's skeleton into a content source folder, packed by the content tool:
   Skeletons/Base/base_skeleton.json   a small figure: a root, a body, a head and a waving arm, three
                                       slots with region attachments, one looping clip "wave" with
                                       rotate keys and one event key ("raise" at half a second)
   Skeletons/Base/base.atlas.txt       the atlas text of the packed pictures, and its page
   Skeletons/Base/base_0.png           pictures beside it (made by "vdcontent skeleton")
   UI/Skeleton/hat.png                 a loose picture the demo dresses the head slot with
   Misc/HiddenMaterial.mat             the hidden look: texture x a translucent blue
   scripts/make_demo_skeleton.py VDCONTENT OUT_FOLDER"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

CLEAR = (0, 0, 0, 0)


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


def body(x, y):
    # An orange tunic with a darker belt (40 x 60, y down).
    if 34 <= y < 40:
        return (120, 60, 20, 255)
    return (235, 130, 50, 255) if 2 <= x < 38 else CLEAR


def head(x, y):
    # A pale round face with two dark eyes (40 x 40).
    cx, cy = x - 19.5, y - 19.5
    if math.hypot(cx, cy) >= 19:
        return CLEAR
    if math.hypot(abs(cx) - 7, cy + 3) < 3:
        return (30, 30, 40, 255)
    return (250, 220, 180, 255)


def arm(x, y):
    # A green sleeve along the bone, a hand at its end (44 x 12).
    if x >= 34:
        return (250, 220, 180, 255)
    return (70, 170, 90, 255)


def hat(x, y):
    # A purple pointed hat with a yellow band (48 x 48): dresses the head slot.
    if 36 <= y < 42 and 4 <= x < 44:
        return (250, 210, 60, 255)
    if y < 36 and abs(x - 23.5) < (y + 2) * 0.55:
        return (140, 70, 200, 255)
    return CLEAR


def description():
    region = lambda **k: dict(k)
    return {
        "format": "vd-skeleton", "version": 1, "name": "demo_figure",
        "bones": [
            {"name": "root"},
            {"name": "body", "parent": "root", "length": 60},
            {"name": "head", "parent": "body", "y": 60, "length": 40},
            {"name": "arm", "parent": "body", "x": 16, "y": 48, "angle": -60, "length": 44},
        ],
        "slots": [
            {"name": "arm", "bone": "arm", "attachment": "arm"},
            {"name": "body", "bone": "body", "attachment": "body"},
            {"name": "head", "bone": "head", "attachment": "head"},
        ],
        "skins": [{"name": "default", "attachments": {
            "arm": {"arm": region(x=22, y=0, width=44, height=12)},
            "body": {"body": region(x=0, y=30, width=40, height=60)},
            "head": {"head": region(x=0, y=20, width=40, height=40)},
        }}],
        "events": [{"name": "raise", "int": 1}],
        "clips": [{"name": "wave", "channels": [
            {"target": "bone", "name": "arm", "property": "angle",
             "keys": [{"time": 0, "value": -60}, {"time": 0.5, "value": 40}, {"time": 1, "value": -60}]},
            {"target": "bone", "name": "head", "property": "angle",
             "keys": [{"time": 0, "value": 0}, {"time": 0.5, "value": 12}, {"time": 1, "value": 0}]},
            {"target": "events", "keys": [{"time": 0.5, "value": "raise"}]},
        ]}],
    }


def main():
    tool, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        pictures = os.path.join(work, "pictures")
        png(os.path.join(pictures, "body.png"), 40, 60, body)
        png(os.path.join(pictures, "head.png"), 40, 40, head)
        png(os.path.join(pictures, "arm.png"), 44, 12, arm)
        source = os.path.join(work, "base_skeleton.json")
        with open(source, "w") as f:
            json.dump(description(), f, indent=1)
        packed = os.path.join(work, "packed")
        subprocess.run([tool, "skeleton", pictures, source, packed, "base", "0.01"], check=True)
        # The skeleton handles read the description, the atlas text and its pages by resource path.
        base = os.path.join(out, "Skeletons", "Base")
        os.makedirs(base, exist_ok=True)
        shutil.copy(source, os.path.join(base, "base_skeleton.json"))
        for name in os.listdir(packed):
            if name.endswith(".png") or name.endswith(".atlas.txt"):
                shutil.copy(os.path.join(packed, name), os.path.join(base, name))
    png(os.path.join(out, "UI/Skeleton/hat.png"), 48, 48, hat)
    os.makedirs(os.path.join(out, "Misc"), exist_ok=True)
    with open(os.path.join(out, "Misc/HiddenMaterial.mat"), "w") as f:
        json.dump({"shader": "Platform/Sprite", "colors": {"_Color": [0.35, 0.55, 1.0, 0.45]}}, f)


if __name__ == "__main__":
    main()
