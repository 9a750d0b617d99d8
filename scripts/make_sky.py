#!/usr/bin/env python3
"""Writes the small latitude-longitude sky of the HDRI examples (examples/draw/sky.png): a blue
sky brightening to the horizon, a warm sun, and a dark ground below. Row 0 is straight up."""
import math
import struct
import sys
import zlib

W, H = 256, 128
SUN_AZIMUTH, SUN_ELEVATION, SUN_RADIUS = -0.9, 0.55, 0.09  # radians


def mix(a, b, t):
    return [x + (y - x) * t for x, y in zip(a, b)]


def pixel(x, y):
    theta = (y + 0.5) / H * math.pi  # polar angle from straight up
    phi = (x + 0.5) / W * 2 * math.pi - math.pi
    elevation = math.pi / 2 - theta
    if elevation < 0:  # ground: warm grey, darker straight down
        return mix([0.36, 0.30, 0.24], [0.10, 0.08, 0.07], min(-elevation / (math.pi / 2), 1) ** 0.7)
    colour = mix([0.70, 0.82, 0.98], [0.10, 0.28, 0.75], (elevation / (math.pi / 2)) ** 0.6)
    # Angle to the sun on the sphere.
    cos_d = (math.sin(elevation) * math.sin(SUN_ELEVATION) +
             math.cos(elevation) * math.cos(SUN_ELEVATION) * math.cos(phi - SUN_AZIMUTH))
    d = math.acos(max(-1.0, min(1.0, cos_d)))
    glow = math.exp(-(d / (3 * SUN_RADIUS)) ** 2) * 0.6 + (1.0 if d < SUN_RADIUS else 0.0)
    return mix(colour, [1.0, 0.88, 0.62], min(glow, 1.0))


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


rows = []
for y in range(H):
    row = []
    for x in range(W):
        row += [max(0, min(255, round(c * 255))) for c in pixel(x, y)]
    rows.append(row)
out = sys.argv[1] if len(sys.argv) > 1 else "examples/draw/sky.png"
with open(out, "wb") as f:
    f.write(png(W, H, rows))
