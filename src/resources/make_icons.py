#!/usr/bin/env python3
"""Draws the application's tool-bar icons as small PNG files (no dependencies).

Run once from this folder; the PNGs are committed and embedded through
quillmoss_icons.qrc.
"""
import math
import struct
import zlib

SIZE = 32


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(shape, colour):
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            u, v = (x - 15.5) / 15.5, (y - 15.5) / 15.5
            row.append(colour + (255,) if shape(u, v) else (0, 0, 0, 0))
        pixels.append(row)
    return pixels


disc = lambda u, v: u * u + v * v < 0.8
ring = lambda u, v: 0.45 < u * u + v * v < 0.85
square = lambda u, v: abs(u) < 0.8 and abs(v) < 0.8
frame = lambda u, v: abs(u) < 0.85 and abs(v) < 0.85 and not (abs(u) < 0.6 and abs(v) < 0.6)
two = lambda u, v: abs(v) < 0.7 and (0.1 < abs(u) < 0.85)
cross = lambda u, v: abs(u - v) < 0.25 or abs(u + v) < 0.25
arrow = lambda u, v: (abs(u) < 0.2 and v > -0.3) or (v < -0.1 and abs(u) < (-0.1 - v) * 1.2)
tree = lambda u, v: (abs(u) < 0.12 and v > -0.1) or abs(abs(u) - (-v) * 0.9) < 0.15 and v < 0
star = lambda u, v: u * u + v * v < 0.85 * (0.6 + 0.4 * math.cos(5 * math.atan2(v, u)))
half = lambda u, v: u * u + v * v < 0.8 and u < 0.0 or (0.5 < u * u + v * v < 0.8)

ICONS = {
    "neuron.png": (star, (80, 200, 255)),
    "contrast.png": (half, (240, 200, 60)),
    "icon/loadimage.png": (arrow, (90, 170, 250)),
    "icon/segmenticon.png": (square, (120, 220, 120)),
    "icon/segbatchicon.png": (frame, (120, 220, 120)),
    "icon/reconstruction-icon.png": (tree, (255, 150, 60)),
    "icon/singleopengl.png": (frame, (200, 200, 200)),
    "icon/twoopengl.png": (two, (200, 200, 200)),
    "icon/opensignalimage.png": (arrow, (250, 120, 120)),
    "icon/finetuingiconnew.png": (ring, (180, 120, 250)),
    "icon/sweep.png": (cross, (230, 80, 80)),
    "icon/visible.png": (ring, (90, 220, 220)),
    "icon/cut.png": (cross, (200, 200, 90)),
    "icon/11.png": (tree, (80, 200, 255)),
}

if __name__ == "__main__":
    import os

    os.makedirs("icon", exist_ok=True)
    for name, (shape, colour) in ICONS.items():
        png(name, draw(shape, colour))
