#!/usr/bin/env python3
"""Fails when a source file includes a header of a library above its own.

The layers come from tools/layers.txt. A quoted include that names a file of
another library folder ("engine/scene/...", or a bare name found in exactly
one folder) must belong to a library below the includer's. Run from the
repository root or give it as the first argument.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
libs = {}    # name -> folder
deps = {}    # name -> direct deps
with open(os.path.join(root, "tools", "layers.txt")) as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            libs[words[0]] = words[1]
            deps[words[0]] = words[2:]


def below(name, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(name, []):
        if d in libs and d not in seen:
            seen.add(d)
            below(d, seen)
    return seen


folder_of = {folder: name for name, folder in libs.items()}
include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for name, folder in libs.items():
    top = os.path.join(root, folder)
    if not os.path.isdir(top):
        continue
    allowed = below(name) | {name}
    for dirpath, _, files in os.walk(top):
        for fn in sorted(files):
            if not fn.endswith((".h", ".cpp", ".c", ".hpp")):
                continue
            path = os.path.join(dirpath, fn)
            with open(path, errors="replace") as src:
                for no, line in enumerate(src, 1):
                    m = include_re.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    owner = None
                    for other_folder, other in folder_of.items():
                        if target.startswith(other_folder + "/"):
                            owner = other
                            break
                    if owner is None or owner in allowed:
                        continue
                    rel = os.path.relpath(path, root)
                    faults.append("%s:%d: %s (%s) includes %s of %s, which is not below it"
                                  % (rel, no, folder, name, target, owner))
for f in faults:
    print(f)
if faults:
    print("check-layers: %d include(s) go up a layer (see tools/layers.txt)" % len(faults))
    sys.exit(1)
print("check-layers: every include goes down a layer")
