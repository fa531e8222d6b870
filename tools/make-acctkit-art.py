#!/usr/bin/env python3
"""Draws the account client's artwork into resource/acctkit_resources.bundle.

Every picture is a double-resolution PNG (pixels = 2 x points): simple flat
shapes in the theme's colours. Run it again after changing a shape; the
output is deterministic.
"""
import math
import os
import struct
import sys
import zlib

HEADER = (40, 138, 171)      # 0.157, 0.541, 0.67
LIGHT = (89, 194, 230)       # 0.35, 0.76, 0.90
WHITE = (255, 255, 255)
GREY = (160, 160, 160)
DARK = (80, 80, 80)


def png(path, w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def canvas(w, h):
    return [0] * (w * h * 4)


def put(px, w, x, y, rgb, a):
    if a <= 0:
        return
    i = (y * w + x) * 4
    da = px[i + 3] / 255.0
    sa = min(1.0, a)
    oa = sa + da * (1 - sa)
    for k in range(3):
        c = (rgb[k] * sa + px[i + k] * da * (1 - sa)) / oa if oa > 0 else 0
        px[i + k] = int(round(c))
    px[i + 3] = int(round(oa * 255))


def shape(px, w, h, inside, rgb):
    """Fills where inside(x, y) > 0, with 4x4 supersampling for soft edges."""
    for y in range(h):
        for x in range(w):
            n = 0
            for sy in range(4):
                for sx in range(4):
                    if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                        n += 1
            put(px, w, x, y, rgb, n / 16.0)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, t):
    return lambda x, y: (r - t) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def f(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return f


def line(xa, ya, xb, yb, t):
    def f(x, y):
        dx, dy = xb - xa, yb - ya
        L = dx * dx + dy * dy
        u = max(0, min(1, ((x - xa) * dx + (y - ya) * dy) / L)) if L else 0
        px, py = xa + u * dx, ya + u * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (t / 2) ** 2
    return f


def icon(name, size, draw):
    w, h = size
    px = canvas(w, h)
    draw(px, w, h)
    png(os.path.join(OUT, name + ".png"), w, h, px)


def badge(glyph):
    """A round tool-bar item (40 x 40 points) with a white glyph."""
    def draw(px, w, h):
        shape(px, w, h, circle(w / 2, h / 2, w / 2 - 2), LIGHT)
        glyph(px, w, h)
    return draw


def main():
    global OUT
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resource", "acctkit_resources.bundle")
    os.makedirs(OUT, exist_ok=True)
    # Tool bar and web window.
    icon("tool_bar_icon", (92, 92), lambda p, w, h: (shape(p, w, h, circle(46, 46, 44), HEADER),
                                                      shape(p, w, h, ring(46, 46, 30, 8), WHITE),
                                                      shape(p, w, h, circle(46, 46, 10), WHITE)))
    icon("bar_exit", (80, 80), badge(lambda p, w, h: (shape(p, w, h, ring(40, 42, 18, 5), WHITE),
                                                      shape(p, w, h, rect(37, 14, 43, 40), WHITE))))
    icon("bar_call", (80, 80), badge(lambda p, w, h: shape(p, w, h, rrect(28, 18, 52, 62, 6), WHITE)))
    icon("bar_shop", (80, 80), badge(lambda p, w, h: (shape(p, w, h, rect(22, 32, 58, 60), WHITE),
                                                      shape(p, w, h, ring(40, 32, 12, 4), WHITE))))
    icon("bar_strategy", (80, 80), badge(lambda p, w, h: (shape(p, w, h, rect(24, 20, 56, 60), WHITE),
                                                          shape(p, w, h, rect(30, 30, 50, 33), LIGHT),
                                                          shape(p, w, h, rect(30, 40, 50, 43), LIGHT))))
    icon("bar_info", (80, 80), badge(lambda p, w, h: (shape(p, w, h, circle(40, 24, 5), WHITE),
                                                      shape(p, w, h, rect(36, 34, 44, 60), WHITE))))
    icon("bar_bind", (80, 80), badge(lambda p, w, h: (shape(p, w, h, ring(32, 40, 12, 5), WHITE),
                                                      shape(p, w, h, ring(48, 40, 12, 5), WHITE))))
    icon("bar_line_v", (2, 60), lambda p, w, h: shape(p, w, h, rect(0, 0, 2, 60), GREY))
    icon("bar_line_h", (60, 2), lambda p, w, h: shape(p, w, h, rect(0, 0, 60, 2), GREY))
    icon("web_top_phone_icon_v", (160, 60), lambda p, w, h: (shape(p, w, h, circle(30, 30, 24), WHITE),
                                                             shape(p, w, h, rrect(64, 22, 150, 38, 8), WHITE)))
    icon("web_top_phone_icon_h", (60, 160), lambda p, w, h: (shape(p, w, h, circle(30, 30, 24), WHITE),
                                                             shape(p, w, h, rrect(22, 64, 38, 150, 8), WHITE)))
    for name in ("web_top_phone_close_v", "web_top_phone_close_h"):
        icon(name, (60, 60), lambda p, w, h: (shape(p, w, h, circle(30, 30, 26), WHITE),
                                              shape(p, w, h, line(18, 18, 42, 42, 6), HEADER),
                                              shape(p, w, h, line(42, 18, 18, 42, 6), HEADER)))
    # Header logo and the forms' pictures.
    icon("tessary_logo", (120, 50), lambda p, w, h: (shape(p, w, h, circle(25, 25, 20), WHITE),
                                                    shape(p, w, h, rrect(52, 16, 114, 34, 8), WHITE)))
    icon("back", (50, 50), lambda p, w, h: (shape(p, w, h, line(30, 12, 16, 25, 6), HEADER),
                                            shape(p, w, h, line(16, 25, 30, 38, 6), HEADER)))
    icon("user_head_icon", (80, 80), lambda p, w, h: (shape(p, w, h, circle(40, 40, 38), LIGHT),
                                                      shape(p, w, h, circle(40, 30, 13), WHITE),
                                                      shape(p, w, h, rrect(18, 48, 62, 70, 10), WHITE)))
    icon("title_log", (200, 50), lambda p, w, h: shape(p, w, h, rrect(10, 14, 190, 36, 11), HEADER))
    icon("icon_user", (28, 28), lambda p, w, h: (shape(p, w, h, circle(14, 9, 6), DARK),
                                                 shape(p, w, h, rrect(4, 17, 24, 27, 5), DARK)))
    icon("icon_lock", (28, 28), lambda p, w, h: (shape(p, w, h, ring(14, 11, 8, 3), DARK),
                                                 shape(p, w, h, rrect(4, 12, 24, 27, 3), DARK)))
    icon("check_no", (32, 32), lambda p, w, h: shape(p, w, h, ring(16, 16, 14, 3), GREY))
    icon("check_off", (32, 32), lambda p, w, h: (shape(p, w, h, circle(16, 16, 14), LIGHT),
                                                 shape(p, w, h, line(9, 16, 14, 22, 4), WHITE),
                                                 shape(p, w, h, line(14, 22, 24, 10, 4), WHITE)))
    icon("select_account_btn_down", (40, 40), lambda p, w, h: (shape(p, w, h, line(10, 15, 20, 25, 4), DARK),
                                                               shape(p, w, h, line(20, 25, 30, 15, 4), DARK)))
    icon("select_account_btn_up", (40, 40), lambda p, w, h: (shape(p, w, h, line(10, 25, 20, 15, 4), DARK),
                                                             shape(p, w, h, line(20, 15, 30, 25, 4), DARK)))
    icon("select_account_btn_close", (32, 32), lambda p, w, h: (shape(p, w, h, line(9, 9, 23, 23, 4), GREY),
                                                                shape(p, w, h, line(23, 9, 9, 23, 4), GREY)))
    icon("select_account_line", (480, 2), lambda p, w, h: shape(p, w, h, rect(0, 0, 480, 2), (220, 220, 220)))


if __name__ == "__main__":
    main()
