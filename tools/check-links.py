#!/usr/bin/env python3
"""Fails when a library calls a symbol that only a library above it defines.

Usage: check-links.py LAYERS_TXT NAME=ARCHIVE...
Static archives link in one pass per library, but a symbol that another
library already pulled into the program resolves whatever the order, so an
upward call can link by luck. This check reads each archive's undefined and
defined symbols (nm) and names every undefined symbol that is defined in one
of our libraries that is not below the caller in tools/layers.txt. It also
names every call into an outside library (by its symbols' prefix) from a
library other than the ones that wrap it: libpng, libjpeg, libsecret and
EGL belong to the host layer, GL to graphics and host.
"""
import re
import subprocess
import sys

# Outside library: (its C symbols, our libraries that may call it).
OUTSIDE = {
    "libpng": (r"png_", {"vantrel_host"}),
    "libjpeg": (r"jpeg_", {"vantrel_host"}),
    "libsecret": (r"secret_", {"vantrel_host"}),
    "EGL": (r"egl[A-Z]", {"vantrel_host"}),
    "GL": (r"gl[A-Z]", {"vantrel_graphics", "vantrel_host"}),
}

layers, pairs = sys.argv[1], sys.argv[2:]
deps = {}
with open(layers) as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            deps[words[0]] = words[2:]
archives = dict(p.split("=", 1) for p in pairs)


def below(name, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(name, []):
        if d in archives and d not in seen:
            seen.add(d)
            below(d, seen)
    return seen


def symbols(path, undefined):
    args = ["nm", "-g", "--format=posix"] + (["-u"] if undefined else ["--defined-only"]) + [path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and not line.endswith(":"):
            names.add(parts[0])
    return names


defined = {name: symbols(path, False) for name, path in archives.items()}
owner = {}
for name, syms in defined.items():
    for s in syms:
        owner.setdefault(s, set()).add(name)
faults = []
outside_faults = []
for name, path in archives.items():
    allowed = below(name) | {name}
    for s in sorted(symbols(path, True) - defined[name]):
        owners = owner.get(s)
        if owners and not owners & allowed:
            faults.append((name, s, sorted(owners)))
        elif not owners:
            for lib, (prefix, callers) in OUTSIDE.items():
                if re.match(prefix, s) and name not in callers:
                    outside_faults.append((name, s, lib, sorted(callers)))
for name, s, owners in faults:
    demangled = subprocess.run(["c++filt", s], capture_output=True, text=True).stdout.strip() or s
    print("%s calls %s, defined only in %s (not below it)" % (name, demangled, ", ".join(owners)))
for name, s, lib, callers in outside_faults:
    print("%s calls %s of %s, which only %s may call" % (name, s, lib, " and ".join(callers)))
if faults or outside_faults:
    print("check-links: %d call(s) go up a layer (see tools/layers.txt), %d call(s) reach an outside library"
          " past its wrapper" % (len(faults), len(outside_faults)))
    sys.exit(1)
print("check-links: every call goes down a layer; only %s" % "; ".join(
    "%s call %s" % (" and ".join(sorted(callers)), lib) for lib, (_, callers) in OUTSIDE.items()))
