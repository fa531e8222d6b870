#!/usr/bin/env python3
"""Fails when code of the program changes the process's environment
anywhere but in the program's main (tools/main/main.cpp).

Usage: check-environment.py [ROOT]
A setenv, putenv, unsetenv or clearenv call, or an assignment to environ,
in a source file of a library folder (tools/layers.txt) or of tools/ moves
the environment from under every other thread's getenv (the GL driver and
the sound library read it on threads of their own): what a library needs is
set by main before any thread starts. Comments and strings are not read.

It also fails on a getenv outside the units docs/architecture.md names as
the environment's readers: the launch's settings table reads the program's
own variables, a few host units the outside libraries' they wrap, and main
the ones it may set; everything else is handed its part of the settings.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
allowed = {os.path.join("tools", "main", "main.cpp")}
readers = {os.path.join(*p.split("/")) for p in [
    "tools/main/main.cpp", "platform/zor_settings.cpp", "host/vh_window.cpp", "host/vh_web.cpp",
    "host/webkit/vh_web_webkit.cpp", "host/vh_notify.cpp", "host/vh_openal.cpp"]}
source_ends = (".h", ".cpp", ".c", ".hpp", ".cc")

folders = ["tools"]
with open(os.path.join(root, "tools", "layers.txt")) as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            folders.append(words[1])

read_re = re.compile(r"(?<![\w.>])(?:::\s*)?(?:std::)?(?:secure_)?getenv\s*\(")
write_re = re.compile(r"(?<![\w.>])(?:::\s*)?(setenv|putenv|unsetenv|clearenv)\s*\(|(?<![\w.>])environ\s*=[^=]")
blank_re = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(text):
    """The text with comments and literals emptied, lines kept."""
    return blank_re.sub(lambda m: "\n" * m.group(0).count("\n"), text)


found = []
read_outside = []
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
            if rel in seen:
                continue
            seen.add(rel)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            lines = text.split("\n")
            for number, code in enumerate(blank(text).split("\n"), 1):
                where = "%s:%d: %s" % (rel, number, lines[number - 1].strip())
                if rel not in allowed and write_re.search(code):
                    found.append(where)
                if rel not in readers and read_re.search(code):
                    read_outside.append(where)

for line in found:
    print("FAIL the environment changed outside main: " + line)
for line in read_outside:
    print("FAIL the environment read outside its readers (docs/architecture.md): " + line)
print("%d files read, %d changes of the environment outside main, %d readings outside its readers" %
      (len(seen), len(found), len(read_outside)))
sys.exit(1 if found or read_outside else 0)
