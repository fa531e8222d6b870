#!/usr/bin/env python3
"""Fails when a source file includes a header of a library above its own,
or calls GL outside the folders that may.

Usage: check-layers.py [ROOT [GL_FOLDER...]]
The layers come from tools/layers.txt. A quoted include that names a file of
another library folder (from the root, "engine/scene/...", beside the
includer, "../scene/x.h", or a bare name found in exactly one folder) must
belong to a library below the includer's. A GL call (glName(...),
eglName(...) or zor_gl.Name(...)) may stand only in a library under one of
the GL folders, engine/graphics and host unless named. Run from the
repository root or give it as the first argument.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
gl_folders = sys.argv[2:] or ["engine/graphics", "host"]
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
gl_call_re = re.compile(r'\b(e?gl[A-Z]\w*|zor_gl\s*\.\s*[A-Z]\w*)\s*\(')
source_ends = (".h", ".cpp", ".c", ".hpp")


def owner_of(rel):
    """The library whose folder holds a path relative to the root (the
    deepest folder wins), or None."""
    best = None
    for other_folder, other in folder_of.items():
        if rel.startswith(other_folder + "/") and (best is None or len(other_folder) > len(libs[best])):
            best = other
    return best


# Where each bare file name lives, for includes written as a bare name.
homes = {}
for name, folder in libs.items():
    top = os.path.join(root, folder)
    for dirpath, _, files in os.walk(top):
        for fn in files:
            if fn.endswith(source_ends):
                homes.setdefault(fn, set()).add(owner_of(os.path.relpath(os.path.join(dirpath, fn), root)))


def resolve(includer_dir, target):
    """The library of an included file: a path beside the includer
    ("../scene/x.h", "x.h"), then a path from the root, then a bare name
    found in exactly one library."""
    beside = os.path.normpath(os.path.join(includer_dir, target))
    if os.path.isfile(beside):
        return owner_of(os.path.relpath(beside, root))
    from_root = os.path.normpath(os.path.join(root, target))
    if os.path.isfile(from_root) or owner_of(target) is not None:
        return owner_of(os.path.relpath(from_root, root))
    if "/" not in target:
        found = homes.get(target, set())
        if len(found) == 1:
            return next(iter(found))
    return None


faults = []
for name, folder in libs.items():
    top = os.path.join(root, folder)
    if not os.path.isdir(top):
        continue
    allowed = below(name) | {name}
    calls_gl = any(folder == g or folder.startswith(g + "/") for g in gl_folders)
    for dirpath, _, files in os.walk(top):
        for fn in sorted(files):
            if not fn.endswith(source_ends):
                continue
            path = os.path.join(dirpath, fn)
            # A file inside a deeper library folder is that library's.
            if owner_of(os.path.relpath(path, root)) != name:
                continue
            with open(path, errors="replace") as src:
                for no, line in enumerate(src, 1):
                    code = line.split("//", 1)[0]
                    call = None if calls_gl or code.lstrip().startswith(("*", "/*")) else gl_call_re.search(code)
                    if call:
                        faults.append("%s:%d: %s (%s) calls GL (%s): only %s may"
                                      % (os.path.relpath(path, root), no, folder, name, call.group(1),
                                         " and ".join(gl_folders)))
                    m = include_re.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    owner = resolve(dirpath, target)
                    if owner is None or owner in allowed:
                        continue
                    rel = os.path.relpath(path, root)
                    faults.append("%s:%d: %s (%s) includes %s of %s, which is not below it"
                                  % (rel, no, folder, name, target, owner))
for f in faults:
    print(f)
if faults:
    print("check-layers: %d include(s) go up a layer or call(s) of GL stand outside %s (see tools/layers.txt)"
          % (len(faults), " and ".join(gl_folders)))
    sys.exit(1)
print("check-layers: every include goes down a layer and only %s call GL" % " and ".join(gl_folders))
