#!/usr/bin/env python3
"""Cases of tests/test_links.cmake on a small project of its own (no
compiler: every target is an interface library). Layers low < mid < high,
and side on low beside mid; host lies below every label. The programs
test_<label> that link their layer and what lies below it, directly or
through the kits, pass; one that links a library above its layer - directly,
through a kit, through an interface library of everything, as a link-only
item, or a library beside its own - fails the configure and names it."""
import os
import subprocess
import sys
import tempfile

cmake, module = sys.argv[1], sys.argv[2]
PROJECT = """cmake_minimum_required(VERSION 3.16)
project(test_links_cases NONE)
include(%s)
foreach(lib host low mid high side kit_base kit_high everything test_low test_mid test_high test_side)
  add_library(${lib} INTERFACE)
endforeach()
target_link_libraries(mid INTERFACE low)
target_link_libraries(high INTERFACE mid)
target_link_libraries(side INTERFACE low host)
target_link_libraries(kit_base INTERFACE low host)
target_link_libraries(kit_high INTERFACE kit_base high)
target_link_libraries(everything INTERFACE low mid high side host)
target_link_libraries(test_low INTERFACE kit_base)
target_link_libraries(test_mid INTERFACE kit_base mid)
target_link_libraries(test_high INTERFACE kit_high)
target_link_libraries(test_side INTERFACE kit_base side)
%s
vantrel_check_test_links(LIBRARIES host low mid high side LAYERS low=low mid=mid high=high side=side BOTTOM host)
"""
# (name, extra links, the words the failure names; none: it passes)
CASES = [
    ("kits_and_layers", "", None),
    ("host_below_all", "target_link_libraries(test_low INTERFACE host)", None),
    ("direct", "target_link_libraries(test_low INTERFACE high)", "test_low links high, mid"),
    ("through_a_kit", "target_link_libraries(test_mid INTERFACE kit_high)", "test_mid links high"),
    ("link_only", 'target_link_libraries(test_low INTERFACE "$<LINK_ONLY:mid>")', "test_low links mid"),
    ("beside", "target_link_libraries(test_mid INTERFACE side)", "test_mid links side"),
    ("everything", "target_link_libraries(test_side INTERFACE everything)", "test_side links mid, high"),
]

failed = 0
with tempfile.TemporaryDirectory() as root:
    for name, links, fault in CASES:
        src = os.path.join(root, name)
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT % (module, links))
        run = subprocess.run([cmake, "-S", src, "-B", os.path.join(src, "build")], capture_output=True, text=True)
        out = " ".join((run.stdout + run.stderr).split())
        if fault is None and run.returncode != 0:
            print("%s: the configure failed:\n%s" % (name, out))
            failed = 1
        elif fault is not None and (run.returncode == 0 or fault not in out):
            print("%s: expected a failed configure naming '%s', got status %d:\n%s" % (name, fault, run.returncode, out))
            failed = 1
        else:
            print("%s: %s" % (name, "passes" if fault is None else "fails, naming " + fault))
sys.exit(failed)
