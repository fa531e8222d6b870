#!/usr/bin/env python3
"""Draws the bundled game's assets into resource/: its images (PNG), the
spark and description of the tap burst, the coin's frame animation and the
tap sound. Everything is computed here from a few shapes, so the files are
ours and the same on every run.

    python3 tools/make-game-art.py        # from the repository root

Writes:
  resource/images/ball.png    64 x 64 shaded ball
  resource/images/star.png    56 x 56 five-pointed star
  resource/fx/spark.png       32 x 32 soft white dot (the particles' texture)
  resource/fx/burst.kvo       the burst: a short gravity emitter
  resource/anim/coin.sad      8 frames of a spinning coin (sheet embedded)
  resource/sound/tap.wav      0.12 s falling blip, 22050 Hz mono 16 bit
"""
import math
import os
import struct
import zlib

from kvo import kvo

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resource")


# ---- PNG ---------------------------------------------------------------------

def png(width, height, pixel):
    """A RGBA PNG; pixel(x, y) answers (r, g, b, a) as 0..255 numbers."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(max(0, min(255, int(round(c)))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def coverage(d):
    """Anti-aliased inside-ness of a point at signed distance d (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d))


def ball(x, y):
    cx = cy = 31.5
    r = 30.0
    d = math.hypot(x - cx, y - cy) - r
    # Light from the upper left: a bright spot fading to the rim.
    lx, ly = (x - 22) / r, (y - 20) / r
    light = max(0.0, 1.0 - math.hypot(lx, ly) * 0.8)
    r_, g_, b_ = 200 + 55 * light, 70 + 150 * light, 40 + 140 * light
    rim = coverage(d + 2.0)  # 1 inside, 0 on the darker ring of 2 pixels
    return (r_ * (0.6 + 0.4 * rim), g_ * (0.6 + 0.4 * rim), b_ * (0.6 + 0.4 * rim), 255 * coverage(d))


def star_distance(x, y, cx, cy, outer, inner):
    """Signed distance (approximate, in pixels) to a five-pointed star."""
    points = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = outer if i % 2 == 0 else inner
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    inside = False
    best = 1e9
    for i in range(10):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % 10]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)))
    return -best if inside else best


def star(x, y):
    d = star_distance(x + 0.5, y + 0.5, 28, 30, 27, 11)
    edge = coverage(d + 2.5)  # 1 in the yellow body, 0 on the orange outline
    return (255, 150 + 80 * edge, 20 + 60 * edge, 255 * coverage(d))


def spark(x, y):
    d = math.hypot(x - 15.5, y - 15.5) / 15.5
    a = max(0.0, 1.0 - d) ** 0.7
    return (255, 255, 255, 255 * a)


# The coin turns about its vertical axis: frame i shows it at angle i * 45
# degrees, an ellipse whose width is |cos| of the angle (never thinner than
# an edge of 3 pixels).
COIN = 48
COIN_FRAMES = 8


def coin_sheet(x, y):
    frame, fx = divmod(x, COIN)
    half_w = max(1.5, 21.0 * abs(math.cos(frame * math.pi / COIN_FRAMES)))
    nx, ny = (fx + 0.5 - 24) / half_w, (y + 0.5 - 24) / 21.0
    r = math.hypot(nx, ny)
    d = (r - 1.0) * min(half_w, 21.0)
    inner = coverage((r - 0.72) * min(half_w, 21.0))
    face = 1.0 - 0.25 * inner
    return (250 * face, 200 * face, 40 * face, 255 * coverage(d))


# ---- particle description (tools/kvo.py writes the record) -------------------

# A short, dense spray in every direction that falls and fades: 0.15 s of
# emission at 300 particles a second.
BURST = {
    "maxParticles": 300, "particleLifespan": 1.0, "particleLifespanVariance": 0.3,
    "duration": 0.15, "emitterType": 0,
    "angle": 90.0, "angleVariance": 180.0, "speed": 220.0, "speedVariance": 90.0,
    "gravityx": 0.0, "gravityy": -260.0, "yCoordFlipped": 1.0,
    "startColorRed": 1.0, "startColorGreen": 0.85, "startColorBlue": 0.3, "startColorAlpha": 1.0,
    "startColorVarianceGreen": 0.15, "startColorVarianceBlue": 0.2,
    "finishColorRed": 1.0, "finishColorGreen": 0.3, "finishColorBlue": 0.1, "finishColorAlpha": 0.4,
    "startParticleSize": 30.0, "startParticleSizeVariance": 10.0, "finishParticleSize": 10.0,
    "blendFuncSource": 1, "blendFuncDestination": 1,  # additive: sparks glow
}


# ---- frame animation ("sad") ---------------------------------------------------

def sad(texture, frame_w, frame_h, frames, interval_ms):
    """One texture, one image per frame, one action (id 1) showing them in turn."""
    o = bytearray()
    o += bytes([0, 0, 2])
    o += struct.pack("<hhHB", 0, 0, 0, 0)  # origin, reserved, flag
    o += struct.pack("<I", len(texture)) + texture
    o += struct.pack("<H", 1) + struct.pack("<BII", 0, 0, len(texture) - 1)
    o += struct.pack("<H", frames)
    for i in range(frames):
        o += struct.pack("<HHHHH", 0, i * frame_w, 0, frame_w, frame_h)
    o += struct.pack("<H", 1)
    o += struct.pack("<HHB", 1, interval_ms, frames)
    for i in range(frames):
        o += struct.pack("<B", 1) + struct.pack("<HhhiB", i, 0, 0, 0, 255)
    o += struct.pack("<HHH", 0, 0, 0)  # no attributes, fire points or extra rects
    return bytes(o)


# ---- sound ---------------------------------------------------------------------

def wav_tap():
    rate, seconds = 22050, 0.12
    n = int(rate * seconds)
    samples = bytearray()
    phase = 0.0
    for i in range(n):
        t = i / rate
        freq = 1320.0 - 700.0 * (t / seconds)  # falling pitch
        phase += 2 * math.pi * freq / rate
        env = min(1.0, t / 0.004) * (1.0 - t / seconds) ** 2
        samples += struct.pack("<h", int(12000 * env * math.sin(phase)))
    head = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1, rate,
                       rate * 2, 2, 16, b"data", len(samples))
    return head + bytes(samples)


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.normpath(path), len(data), "bytes")


def main():
    write("images/ball.png", png(64, 64, ball))
    write("images/star.png", png(56, 56, star))
    write("fx/spark.png", png(32, 32, spark))
    write("fx/burst.kvo", kvo(BURST))
    write("anim/coin.sad", sad(png(COIN * COIN_FRAMES, COIN, coin_sheet), COIN, COIN, COIN_FRAMES, 80))
    write("sound/tap.wav", wav_tap())


if __name__ == "__main__":
    main()
