#!/usr/bin/env python3
"""Fails when code of the program changes the process's environment
anywhere but in the program's main (tools/main/main.cpp).

Usage: check-environment.py [ROOT]
A setenv, putenv, unsetenv or clearenv call, or an assignment to environ,
in a source file of a library folder (tools/layers.txt) or of tools/ moves
the environment from under every other thread's getenv (the GL driver and
the sound library read it on threads of their own): what a library needs is
set by main before any thread starts. Comments and strings are not read.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
allowed = {os.path.join("tools", "main", "main.cpp")}
source_ends = (".h", ".cpp", ".c", ".hpp", ".cc")

folders = ["tools"]
with open(os.path.join(root, "tools", "layers.txt")) as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            folders.append(words[1])

write_re = re.compile(r"(?<![\w.>])(?:::\s*)?(setenv|putenv|unsetenv|clearenv)\s*\(|(?<![\w.>])environ\s*=[^=]")
blank_re = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(text):
    """The text with comments and literals emptied, lines kept."""
    return blank_re.sub(lambda m: "\n" * m.group(0).count("\n"), text)


found = []
seen = set()
for folder in folders:
    top = os.path.join(root, folder)
    for dirpath, dirnames, files in os.walk(top):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not d.startswith("build")]
        for fn in sorted(files):
            if not fn.endswith(source_ends):
                continue
            path = os.path.join(dirpath, fn)
            rel = os.path.relpath(path, root)
            if rel in seen or rel in allowed:
                continue
            seen.add(rel)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            lines = text.split("\n")
            for number, code in enumerate(blank(text).split("\n"), 1):
                if write_re.search(code):
                    found.append("%s:%d: %s" % (rel, number, lines[number - 1].strip()))

for line in found:
    print("FAIL the environment changed outside main: " + line)
print("%d files read, %d changes of the environment outside main" % (len(seen), len(found)))
sys.exit(1 if found else 0)
