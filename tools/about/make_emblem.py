#!/usr/bin/python3
"""Draws the About card's emblem: a scoop of sorbet in a footed glass, in brush-like ink strokes on
white paper, as an 8-bit palette PNG of 1183 x 1330 pixels (resources/about/emblem.png). The card
turns light paper transparent and dark strokes into ink, so only the strokes' darkness matters.

Run with Debian's python3 (needs numpy): /usr/bin/python3 tools/about/make_emblem.py
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

W, H = 1183, 1330
y, x = np.mgrid[0:H, 0:W].astype(np.float32)
ink = np.zeros((H, W), np.float32)


def stroke(distance, width):
    """Coverage of a stroke of the given half-width around a distance field, soft at the edge."""
    return np.clip(width - np.abs(distance) + 0.5, 0.0, 1.0)


def add(coverage):
    global ink
    ink = np.maximum(ink, coverage)


# The scoop: a circle whose stroke swells and thins like a brush, sunk into the bowl below the rim.
cx, cy, r = 591.0, 520.0, 290.0
angle = np.arctan2(y - cy, x - cx)
width = 10.0 + 16.0 * (0.5 + 0.5 * np.sin(angle * 1.0 + 0.6))
ring = stroke(np.hypot(x - cx, y - cy) - r, width)
add(np.where(y < 747.0, ring, 0.0))

# Three sprigs on top of the scoop.
for (sx, sy, length, tilt) in ((560.0, 235.0, 120.0, -0.5), (640.0, 225.0, 110.0, 0.45), (598.0, 210.0, 90.0, 0.0)):
    t = np.clip(((x - sx) * np.sin(tilt) + (sy - y) * np.cos(tilt)) / length, 0.0, 1.0)
    px = sx + t * length * np.sin(tilt)
    py = sy - t * length * np.cos(tilt)
    add(stroke(np.hypot(x - px, y - py), 6.0 + 12.0 * np.sin(np.pi * t)))

# The bowl of the glass: the lower half of a wide ellipse under the scoop.
bx, by, rx, ry = 591.0, 760.0, 400.0, 190.0
e = np.hypot((x - bx) / rx, (y - by) / ry) - 1.0
add(np.where(y >= by - 4.0, stroke(e * 0.5 * (rx + ry), 13.0), 0.0))
add(np.where((np.abs(y - by) < 13.0) & (np.abs(x - bx) < rx + 10.0), 1.0, 0.0))

# The stem and the foot.
add(np.where((y > by + ry - 6.0) & (y < 1190.0 - 48.0), stroke(x - bx, 11.0), 0.0))
fx, fy, frx, fry = 591.0, 1190.0, 250.0, 48.0
add(stroke((np.hypot((x - fx) / frx, (y - fy) / fry) - 1.0) * 0.5 * (frx + fry), 12.0))

# Paper is white, ink near black, through a 256-step grey palette.
grey = np.round(255.0 * (1.0 - 0.93 * ink)).astype(np.uint8)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\x00" + grey[row].tobytes() for row in range(H))
palette = b"".join(bytes((v, v, v)) for v in range(256))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0))
       + chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "resources" / "about" / "emblem.png"
out.parent.mkdir(parents=True, exist_ok=True)
out.write_bytes(png)
print(out, len(png), "bytes")
