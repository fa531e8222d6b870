#!/usr/bin/env python3
"""Cases of tools/check-layers.py on a small tree of its own: an include that
goes up a layer is found however it is written (from the root, beside the
includer with "../", as a bare name), and one that goes down passes; a GL
call outside the GL folder (here lib/low) is found, and the GL folder's own
calls, wrappers and mentions in comments pass."""
import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]
LAYERS = """low   lib/low
mid   lib/mid   low
high  lib/high  mid
"""
# (file, text, the fault lines expected from it: "<file>:<line>")
CASES = [
    ("lib/low/base.h", "#pragma once\n", []),
    ("lib/mid/scene.h", '#include "lib/low/base.h"\n#include "../low/base.h"\n#include "base.h"\n', []),
    ("lib/high/app.h", '#include "../mid/scene.h"\n', []),
    ("lib/low/up_from_root.cpp", '#include "lib/mid/scene.h"\n', ["lib/low/up_from_root.cpp:1"]),
    ("lib/low/up_relative.cpp", '#include <vector>\n#include "../high/app.h"\n', ["lib/low/up_relative.cpp:2"]),
    ("lib/low/up_bare.cpp", '#include "app.h"\n', ["lib/low/up_bare.cpp:1"]),
    ("lib/mid/up_dotted.cpp", '#include "./../../lib/high/app.h"\n', ["lib/mid/up_dotted.cpp:1"]),
    ("lib/mid/unknown.cpp", '#include "nowhere.h"\n#include "../../outside/x.h"\n', []),
    ("lib/low/gl_doorway.cpp", "void f() {\n    zor_gl.Flush();\n    glFlush();\n}\n", []),
    ("lib/mid/gl_wrapped.cpp", "// The glFlush() of the doorway.\nvoid g() { zor_gl_flush(); }\n", []),
    ("lib/high/gl_called.cpp",
     "void h() {\n    zor_gl.Viewport(0, 0, 1, 1);\n    glFlush();\n    // glFinish();\n    eglGetError();\n}\n",
     ["lib/high/gl_called.cpp:2", "lib/high/gl_called.cpp:3", "lib/high/gl_called.cpp:5"]),
]

failed = 0
with tempfile.TemporaryDirectory() as root:
    os.makedirs(os.path.join(root, "tools"))
    with open(os.path.join(root, "tools", "layers.txt"), "w") as f:
        f.write(LAYERS)
    for path, text, _ in CASES:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    run = subprocess.run([sys.executable, checker, root, "lib/low"], capture_output=True, text=True)
    found = sorted(line.split(": ", 1)[0] for line in run.stdout.splitlines() if ": lib/" in line)
    expected = sorted(loc for _, _, locs in CASES for loc in locs)
    if found != expected:
        print("faults found:    %s\nfaults expected: %s\n%s" % (found, expected, run.stdout))
        failed = 1
    if run.returncode != 1:
        print("exit status %d, expected 1" % run.returncode)
        failed = 1
    # The same tree without its upward includes passes.
    for path, _, locs in CASES:
        if locs:
            os.remove(os.path.join(root, path))
    run = subprocess.run([sys.executable, checker, root, "lib/low"], capture_output=True, text=True)
    if run.returncode != 0:
        print("a tree without upward includes or GL calls failed:\n" + run.stdout)
        failed = 1
print("check-layers cases: %s" % ("FAILED" if failed else "passed"))
sys.exit(failed)
