# Writes "kvo" files: the typed key-value records particle descriptions are
# read from (a header, the pair count, then each key and its typed value).
# Used by tools/make-game-art.py and the tests' fixture scripts.
import struct


def masked(kind, value, n=4):
    mask, body = 0, b""
    for i in range(n):
        b = (value >> (8 * i)) & 0xFF
        if b:
            mask |= 1 << i
            body += bytes([b])
    return bytes([(kind << 4) | mask]) + body


def kvo_string(s):
    return masked(12, len(s)) + s.encode()


def kvo_value(v):
    if isinstance(v, bool):
        return bytes([(1 << 4) | int(v)])
    if isinstance(v, int):
        return masked(6, v & 0xFFFFFFFF)
    return masked(10, struct.unpack("<I", struct.pack("<f", v))[0])


def kvo(table):
    out = b"kvo\0" + masked(14, len(table))
    for k, v in table.items():
        out += kvo_string(k) + kvo_value(v)
    return out
