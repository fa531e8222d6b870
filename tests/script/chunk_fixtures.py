#!/usr/bin/env python3
# Writes the compiled chunks of tests/script/shipped_chunks_game: Lua 5.1
# chunks as string.dump makes them on x86-64 (little endian, 4-byte int and
# instruction, 8-byte size_t and number), one good and the rest each damaged
# in one field that Lua's own checks of compiled code let through.
# huge_counts.luac beside them is not written here: a chunk found shipped
# damaged, kept as it was.
# Run once from the repository root; the outputs are committed.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "shipped_chunks_game", "chunks")

MOVE, LOADK, LOADNIL, GETUPVAL, GETGLOBAL, SETGLOBAL, CALL, RETURN = 0, 1, 3, 4, 5, 7, 28, 30
NUMBER, STRING = 3, 4


def abc(op, a, b, c):
    return op | a << 6 | c << 14 | b << 23


def abx(op, a, bx):
    return op | a << 6 | bx << 14


def string(s):
    """A string as dumped: its size with the NUL, then the bytes; None is size 0."""
    if s is None:
        return struct.pack("<Q", 0)
    b = s.encode() + b"\0"
    return struct.pack("<Q", len(b)) + b


def function(code, constants=(), nups=0, locals_=(), upvalues=()):
    return lambda source: body(source, code, constants, nups, locals_, upvalues)


def body(source, code, constants, nups, locals_, upvalues):
    out = string(source)
    out += struct.pack("<iiBBBB", 0, 0, nups, 0, 2, 2)  # lines, upvalues, parameters, vararg, stack
    out += struct.pack("<i", len(code)) + b"".join(struct.pack("<I", i) for i in code)
    out += struct.pack("<i", len(constants))
    for k in constants:
        if isinstance(k, float):
            out += bytes([NUMBER]) + struct.pack("<d", k)
        else:
            out += bytes([STRING]) + string(k)
    out += struct.pack("<i", 0)  # no inner functions
    out += struct.pack("<i", len(code)) + b"".join(struct.pack("<i", 1) for _ in code)
    out += struct.pack("<i", len(locals_))
    for name in locals_:
        out += string(name) + struct.pack("<ii", 0, len(code))
    out += struct.pack("<i", len(upvalues)) + b"".join(string(u) for u in upvalues)
    return out


HEADER = b"\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00"

# shipped = ""  (an empty string is dumped with its NUL: size 1)
set_global = [abx(LOADK, 0, 1), abx(SETGLOBAL, 0, 0), abc(RETURN, 0, 1, 0)]
# local f; f()  (raises: the message names the local)
call_local = [abc(LOADNIL, 0, 0, 0), abc(CALL, 0, 1, 1), abc(RETURN, 0, 1, 0)]
# calls upvalue 1 or 2 (a main chunk's upvalues are nil: the message names it)
call_upvalue = [abc(GETUPVAL, 0, 0, 0), abc(CALL, 0, 1, 1), abc(RETURN, 0, 1, 0)]
call_upvalue2 = [abc(GETUPVAL, 0, 1, 0), abc(CALL, 0, 1, 1), abc(RETURN, 0, 1, 0)]

chunks = {
    "good.luac": function(set_global, ["shipped", ""]),
    "good_local.luac": function(call_local, locals_=["f"]),
    "good_upvalue.luac": function(call_upvalue, nups=1, upvalues=["u"]),
    # the first string constant has size 0 (Lua reads it as no string at all)
    "empty_constant.luac": function(set_global, [None, ""]),
    "empty_local_name.luac": function(call_local, locals_=[None]),
    "empty_upvalue_name.luac": function(call_upvalue, nups=1, upvalues=[None]),
    # names for one of the two upvalues
    "short_upvalue_names.luac": function(call_upvalue2, nups=2, upvalues=["u"]),
}

os.makedirs(OUT, exist_ok=True)
for name, make in chunks.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(HEADER + make("@/resource/chunks/" + name))
