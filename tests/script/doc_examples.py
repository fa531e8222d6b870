#!/usr/bin/env python3
"""Runs every `lua` block of a Markdown reference as its own game.

usage: doc_examples.py VANTREL DOC.md FIXTURES [--expect-fail] [--only N]
                       [--shard I/N] [--workers K]

Each block becomes the start script (init/init.ios) of a game folder holding
a copy of FIXTURES, and runs through the program headless:
`VANTREL --headless DIR --frames N --frame-ms 20 --screenshot shot.png`.
A block passes when the program ends with status 0 (a headless run ends with
1 after any script error, an `assert` that fails among them) and nothing was
reported on standard error as a script error, and when what it states holds:

  - a fenced block ```output right after it: the game's standard output must
    be exactly that text;
  - `-- frames: N`: run N frames (default 10);
  - `-- touch: FRAME:PHASE:ID:X:Y`: a touch fed to the run (repeatable);
  - `-- drawn: X, Y`: the last frame's pixel at design point (X, Y) differs
    from the background (the pixel at `-- blank: X, Y`, default 0, 0);
  - `-- pixel: X, Y = RRGGBB`: the last frame's pixel at (X, Y) is that
    colour, within a step of 2 in each channel;
  - `-- restart`: the game runs twice over the same saved files (its private
    XDG data and cache folders), headless; the outputs of both runs are
    compared together;
  - `-- property: KEY=VALUE`: a line added to the game's app.properties
    (repeatable);
  - `-- not run: WHY`: the block is shown only (the reason is printed).

With --expect-fail every block must fail (the check of the checker: a wrong
stated value and a raising block are caught). --shard I/N runs the I-th of N
slices of the blocks (the 1st, N+1-th, ... block for I = 1), so that N
processes run them all side by side; --workers K runs K blocks at once
(default 4). Prints "N passed, N failed".
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor

FRAMES_DEFAULT = 10
DEADLINE_S = 300
WORKERS = 4


def blocks_of(text):
    """(line number, code, stated output or None) of each lua block."""
    lines = text.split("\n")
    out = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```lua":
            start = i + 1
            j = start
            while j < len(lines) and lines[j].strip() != "```":
                j += 1
            code = "\n".join(lines[start:j]) + "\n"
            stated = None
            k = j + 1
            if k < len(lines) and lines[k].strip() == "```output":
                m = k + 1
                while m < len(lines) and lines[m].strip() != "```":
                    m += 1
                stated = "\n".join(lines[k + 1:m]) + "\n"
                j = m
            out.append((start, code, stated))
            i = j + 1
        else:
            i += 1
    return out


def directives(code):
    d = {"frames": FRAMES_DEFAULT, "touches": [], "drawn": [], "pixels": [], "blank": (0, 0),
         "restart": False, "not_run": None, "properties": []}
    for line in code.split("\n"):
        m = re.match(r"\s*--\s*(frames|touch|drawn|blank|pixel|property|restart|not run)\s*(?::\s*(.*))?$", line)
        if not m:
            continue
        key, value = m.group(1), (m.group(2) or "").strip()
        if key == "frames":
            d["frames"] = int(value)
        elif key == "touch":
            d["touches"].append(value)
        elif key in ("drawn", "blank"):
            x, y = (int(float(v)) for v in value.split(","))
            if key == "drawn":
                d["drawn"].append((x, y))
            else:
                d["blank"] = (x, y)
        elif key == "pixel":
            where, colour = value.split("=")
            x, y = (int(float(v)) for v in where.split(","))
            c = int(colour.strip(), 16)
            d["pixels"].append((x, y, ((c >> 16) & 255, (c >> 8) & 255, c & 255)))
        elif key == "property":
            d["properties"].append(value)
        elif key == "restart":
            d["restart"] = True
        elif key == "not run":
            d["not_run"] = value or "shown only"
    return d


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("only 8-bit RGB(A) PNGs are read")
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows, bpp


def pixel(png, x, y):
    width, height, rows, bpp = png
    if not (0 <= x < width and 0 <= y < height):
        return None
    return tuple(rows[y][x * bpp:x * bpp + 3])


def run_game(vantrel, game, d, work):
    """(failure text or None, standard output, standard error)."""
    shot = os.path.join(work, "shot.png")
    env = dict(os.environ, ALSOFT_DRIVERS="null", XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), TMPDIR=os.path.join(work, "tmp"))
    # The examples run with the suite's sanitizer settings: a sanitized
    # build's leak check at each example's exit included.
    os.makedirs(env["TMPDIR"], exist_ok=True)
    cmd = [vantrel, "--headless", game, "--frames", str(d["frames"]), "--frame-ms", "20"]
    for t in d["touches"]:
        cmd += ["--touch", t]
    looks = d["drawn"] or d["pixels"]
    if looks:
        cmd += ["--screenshot", shot]
    # A restart runs the game again over the same saved files: a headless
    # run keeps them in the game's data folder as a window run does.
    runs = [cmd, cmd] if d["restart"] else [cmd]
    out_all, err_all = "", ""
    for cmd in runs:
        try:
            p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            return "did not end within %d s" % DEADLINE_S, out_all, err_all
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        out_all += out
        err_all += err
        if p.returncode != 0:
            return "status %d" % p.returncode, out_all, err_all
        if "script error" in err:
            return "a script error was reported", out_all, err_all
    if looks:
        try:
            png = read_png(shot)
        except (OSError, ValueError) as e:
            return "no screenshot (%s)" % e, out_all, err_all
        back = pixel(png, *d["blank"])
        for x, y in d["drawn"]:
            got = pixel(png, x, y)
            if got is None or got == back:
                return "nothing drawn at %d, %d (pixel %s, background %s)" % (x, y, got, back), out_all, err_all
        for x, y, want in d["pixels"]:
            got = pixel(png, x, y)
            if got is None or any(abs(g - w) > 2 for g, w in zip(got, want)):
                return "pixel %d, %d is %s, not %s" % (x, y, got, want), out_all, err_all
    return None, out_all, err_all


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    expect_fail = "--expect-fail" in argv
    only = None
    if "--only" in argv:
        only = int(argv[argv.index("--only") + 1])
        args = [a for a in args if a != str(only)]
    shard, shards = 1, 1
    if "--shard" in argv:
        value = argv[argv.index("--shard") + 1]
        shard, shards = (int(v) for v in value.split("/"))
        args = [a for a in args if a != value]
    workers = WORKERS
    if "--workers" in argv:
        value = argv[argv.index("--workers") + 1]
        workers = int(value)
        args = [a for a in args if a != value]
    vantrel, doc, fixtures = args[:3]
    text = open(doc, encoding="utf-8").read()
    blocks = blocks_of(text)
    if not blocks:
        print("FAIL no lua block in %s" % doc)
        return 1
    passed = failed = 0
    work_root = tempfile.mkdtemp(prefix="doc-examples-")
    try:
        jobs = []
        for n, (line, code, stated) in enumerate(blocks, 1):
            if only is not None and line != only:
                continue
            if (n - 1) % shards != shard - 1:
                continue
            d = directives(code)
            where = "%s:%d" % (os.path.basename(doc), line)
            if d["not_run"]:
                print("skip %s: %s" % (where, d["not_run"]))
                continue
            work = os.path.join(work_root, str(n))
            game = os.path.join(work, "game")
            shutil.copytree(fixtures, game)
            os.makedirs(os.path.join(game, "init"), exist_ok=True)
            with open(os.path.join(game, "init", "init.ios"), "w", encoding="utf-8") as f:
                f.write(code)
            props = os.path.join(game, "app.properties")
            if not os.path.exists(props):
                with open(props, "w") as f:
                    f.write("CFBundleDisplayName=Example\nCFBundleIdentifier=org.vantrel.example%d\n" % n)
                    f.writelines(line + "\n" for line in d["properties"])
            jobs.append((where, stated, game, d, work))

        def run(job):
            where, stated, game, d, work = job
            why, out, err = run_game(vantrel, game, d, work)
            if why is None and stated is not None and out != stated:
                why = "the output differs from the stated one:\n--- stated\n%s--- printed\n%s" % (stated, out)
            return where, why, err

        with ThreadPoolExecutor(max_workers=workers) as pool:
            for where, why, err in pool.map(run, jobs):
                ok = (why is not None) if expect_fail else (why is None)
                if ok:
                    passed += 1
                    print("ok   %s%s" % (where, (" (failed as it should: %s)" % why.split("\n")[0]) if why else ""))
                else:
                    failed += 1
                    print("FAIL %s: %s" % (where, why or "passed, but it should have failed"))
                    if why:
                        sys.stdout.write(err[-3000:])
                sys.stdout.flush()
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
