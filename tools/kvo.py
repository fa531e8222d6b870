#!/usr/bin/env python3
"""Writes "kvo" files: the typed key-value records particle descriptions are
read from (a header, the pair count, then each key and its typed value).

    python3 tools/kvo.py DESCRIPTION OUT.kvo

reads DESCRIPTION, a JSON object or a property list (XML or binary, as
particle editors save them), and writes its keys as one kvo table: a whole
number as a 32-bit integer, any other number as a float, true and false as
booleans, text as text. A value of another kind (an object, a list, null,
data) or an integer past 32 bits is refused with its key named, and nothing
is written. docs/script-api.md (class zor.drawable.particle) lists the keys
an emitter reads.

Also used as a module by tools/make-game-art.py and the tests' fixture
scripts (kvo(table) answers the bytes).
"""
import json
import os
import plistlib
import struct
import sys


def masked(kind, value, n=4):
    mask, body = 0, b""
    for i in range(n):
        b = (value >> (8 * i)) & 0xFF
        if b:
            mask |= 1 << i
            body += bytes([b])
    return bytes([(kind << 4) | mask]) + body


def kvo_string(s):
    data = s.encode()
    return masked(12, len(data)) + data


def kvo_value(v):
    if isinstance(v, bool):
        return bytes([(1 << 4) | int(v)])
    if isinstance(v, int):
        return masked(6, v & 0xFFFFFFFF)
    if isinstance(v, str):
        return kvo_string(v)
    return masked(10, struct.unpack("<I", struct.pack("<f", v))[0])


def kvo(table):
    out = b"kvo\0" + masked(14, len(table))
    for k, v in table.items():
        out += kvo_string(k) + kvo_value(v)
    return out


def read_description(data):
    """The table of a JSON object or property list; ValueError says why not."""
    if data.startswith(b"bplist") or data.lstrip().startswith(b"<"):
        try:
            table = plistlib.loads(data)
        except Exception as e:  # plistlib raises several kinds for bad input
            raise ValueError("not a readable property list (%s)" % e)
    else:
        try:
            table = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            raise ValueError("not JSON or a property list (%s)" % e)
    if not isinstance(table, dict):
        raise ValueError("the description is not an object of keys and values")
    for k, v in table.items():
        if isinstance(v, bool) or isinstance(v, str):
            continue
        if isinstance(v, int):
            if not -2**31 <= v < 2**31:
                raise ValueError("%s: %d does not fit 32 bits" % (k, v))
            continue
        if isinstance(v, float):
            if not abs(v) <= 3.4028234663852886e38:
                raise ValueError("%s: %r is not a finite 32-bit float" % (k, v))
            continue
        raise ValueError("%s: a %s, not a number, true/false or text" % (k, type(v).__name__))
    return table


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: kvo.py DESCRIPTION OUT.kvo\n")
        return 2
    source, target = argv[1], argv[2]
    try:
        with open(source, "rb") as f:
            table = read_description(f.read())
    except (OSError, ValueError) as e:
        sys.stderr.write("kvo.py: %s: %s\n" % (source, e))
        return 1
    data = kvo(table)
    # Written whole or not at all: a temporary beside it, then a rename.
    temp = target + ".tmp"
    try:
        with open(temp, "wb") as f:
            f.write(data)
        os.replace(temp, target)
    except OSError as e:
        sys.stderr.write("kvo.py: %s: %s\n" % (target, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
