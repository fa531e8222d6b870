#!/usr/bin/env python3
"""The customer-service page never traps the player, through the program.

usage: web_escape.py VANTREL GAME RESOURCE

GAME (tests/shell/games/kefu) opens the page at its second frame and writes
each touch that reaches it. Each case copies it with its own app.properties
(UserCenterWebURL) and runs it headless on a 960 x 640 stage, which the
account windows see as a 480 x 320 point landscape screen:

  - a loopback page, with and without the account pictures in the game's
    folder: a tap in the middle of the stage goes to the page, not to the
    game; a tap on the close control (top right) closes the page; a later tap
    reaches the game. Without the pictures the close control is drawn (the
    screenshot of a run that leaves the page open shows a light cross on a
    dark disc over the header), and the page keeps the game's landscape;
  - an address the page refuses to load (a backslash in it): the window shows
    with its close control, which closes it, and the game gets its touches
    again;
  - an address the launch refuses (file:, plain http to another host): no
    page opens and every tap reaches the game.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "script"))
from doc_examples import pixel, read_png  # noqa: E402

DEADLINE_S = 120
MIDDLE = (480, 320)
CLOSE = (888, 72)  # the close control's centre: (width - 36, 36) points, 2 pixels a point
HEADER = (0.44 * 255, 0.82 * 255, 0.92 * 255)

failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL " + what)


def tap(frame, ident, at):
    x, y = at
    return ["--touch", "%d:start:%d:%d:%d" % (frame, ident, x, y),
            "--touch", "%d:ended:%d:%d:%d" % (frame + 1, ident, x, y)]


def run(vantrel, game, work, name, url, pictures, args):
    folder = os.path.join(work, name)
    shutil.copytree(game, folder)
    if pictures:
        shutil.copytree(pictures, os.path.join(folder, "acctkit_resources.bundle"))
    with open(os.path.join(folder, "app.properties"), "w") as f:
        f.write("CFBundleIdentifier=org.example.kefu\nUserCenterWebURL=%s\n" % url)
    cmd = [vantrel, "--headless", folder, "--data", os.path.join(work, name + ".data")] + args
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE_S, text=True)
    if p.returncode != 0:
        fail("%s: status %d\n%s" % (name, p.returncode, p.stderr[-2000:]))
    if "opened" not in p.stdout.split("\n"):
        fail("%s: the game never asked for the page\n%s" % (name, p.stdout))
    # "touch FRAME X Y" lines, as (X, Y).
    return [tuple(int(v) for v in line.split()[2:4]) for line in p.stdout.split("\n") if line.startswith("touch ")]


def main(argv):
    vantrel, game, resource = argv[1:4]
    pictures = os.path.join(resource, "acctkit_resources.bundle")
    work = tempfile.mkdtemp()
    try:
        # The page opens at frame 2: a tap in the middle at frame 5, the close
        # control at frame 9, the middle again at frame 13.
        taps = tap(5, 1, MIDDLE) + tap(9, 2, CLOSE) + tap(13, 3, MIDDLE) + ["--frames", "20"]
        closable = [("loopback page, drawn close control", "http://127.0.0.1:9/", None),
                    ("loopback page, pictures", "http://127.0.0.1:9/", pictures),
                    ("page refused by the navigation rule", "http://127.0.0.1:9/a\\b", None)]
        for i, (name, url, pics) in enumerate(closable):
            seen = run(vantrel, game, work, "closable%d" % i, url, pics, taps)
            if seen != [MIDDLE]:
                fail("%s: the game saw %s, expected only the tap after the close %s" % (name, seen, [MIDDLE]))

        for i, url in enumerate(["file:///etc/passwd", "http://example.com/"]):
            seen = run(vantrel, game, work, "refused%d" % i, url, None, taps)
            if seen != [MIDDLE, CLOSE, MIDDLE]:
                fail("launch refuses %s: the game saw %s, expected every tap" % (url, seen))

        # The page left open, without pictures: the drawn close control and
        # the landscape header bar across the top of the stage.
        shot = os.path.join(work, "open.png")
        run(vantrel, game, work, "shot", "http://127.0.0.1:9/", None, ["--frames", "8", "--screenshot", shot])
        png = read_png(shot)

        def near(p, colour, slack=24):
            return p is not None and all(abs(a - b) <= slack for a, b in zip(p, colour))

        centre = pixel(png, *CLOSE)
        if centre is None or min(centre) < 220:
            fail("the close control's centre is %s, not the light cross" % (centre,))
        disc = pixel(png, CLOSE[0], CLOSE[1] - 28)  # on the disc, off the cross, over the header
        if disc is None or near(disc, HEADER) or disc[1] > 0.8 * HEADER[1]:
            fail("no dark disc behind the cross: %s" % (disc,))
        for at in [(40, 20), (480, 20), (700, 60)]:
            if not near(pixel(png, *at), HEADER):
                fail("no landscape header bar at %s: %s" % (at, pixel(png, *at)))
        if near(pixel(png, *MIDDLE), HEADER):
            fail("the header colour fills the middle of the stage: the page is not in landscape")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
