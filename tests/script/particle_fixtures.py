#!/usr/bin/env python3
# Writes the particle fixtures of the script games: a "kvo" description of a
# deterministic fountain (every variance 0) and an 8 x 8 white "tex" texture,
# and the one still particle of the faded-parent game (it lives a second,
# appears after one and stays at its emitter).
# Run once from the repository root; the outputs are committed.
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from kvo import kvo  # noqa: E402


fountain = {
    "maxParticles": 40, "particleLifespan": 2.0, "duration": -1.0, "emitterType": 0,
    "angle": 90.0, "speed": 120.0, "gravityx": 0.0, "gravityy": -60.0, "yCoordFlipped": 1.0,
    "startColorRed": 1.0, "startColorGreen": 0.8, "startColorBlue": 0.2, "startColorAlpha": 1.0,
    "finishColorRed": 1.0, "finishColorGreen": 0.2, "finishColorBlue": 0.1, "finishColorAlpha": 0.5,
    "startParticleSize": 24.0, "finishParticleSize": 8.0, "rotationStart": 0.0, "rotationEnd": 180.0,
    "blendFuncSource": 770, "blendFuncDestination": 771,
}
ring = {
    "maxParticles": 24, "particleLifespan": 4.0, "duration": -1.0, "emitterType": 1,
    "maxRadius": 80.0, "minRadius": -1.0, "rotatePerSecond": 45.0, "angle": 0.0, "yCoordFlipped": 1.0,
    "startColorRed": 0.3, "startColorGreen": 0.7, "startColorBlue": 1.0, "startColorAlpha": 1.0,
    "finishColorRed": 0.3, "finishColorGreen": 0.7, "finishColorBlue": 1.0, "finishColorAlpha": 1.0,
    "startParticleSize": 16.0, "finishParticleSize": -1.0,
}

still = {
    "maxParticles": 1, "particleLifespan": 1.0, "duration": -1.0, "emitterType": 0,
    "angle": 0.0, "speed": 0.0, "gravityx": 0.0, "gravityy": 0.0, "yCoordFlipped": 1.0,
    "startColorRed": 1.0, "startColorGreen": 0.5, "startColorBlue": 0.25, "startColorAlpha": 1.0,
    "finishColorRed": 1.0, "finishColorGreen": 0.5, "finishColorBlue": 0.25, "finishColorAlpha": 1.0,
    "startParticleSize": 32.0, "finishParticleSize": 32.0, "rotationStart": 0.0, "rotationEnd": 0.0,
    "blendFuncSource": 770, "blendFuncDestination": 771,
}

def tex(w, h):
    head = bytearray(64)
    head[0:4] = b"tex\0"
    head[36] = 2
    struct.pack_into("<HHHH", head, 40, w, h, w, h)
    struct.pack_into("<I", head, 60, w * h * 4)
    return bytes(head) + b"\xff" * (w * h * 4)

for folder in ("tests/script/games/particles/fx", "tests/script/shots/particles/fx"):
    open(folder + "/fountain.kvo", "wb").write(kvo(fountain))
    open(folder + "/ring.kvo", "wb").write(kvo(ring))
    open(folder + "/spark.tex", "wb").write(tex(8, 8))
open("tests/script/shots/faded_particles/fx/still.kvo", "wb").write(kvo(still))
