#!/usr/bin/env python3
"""The reference's way to write a particle description: tools/kvo.py makes
docs/examples/fx/glow.kvo (which script.doc_examples draws) from the JSON the
reference shows, byte for byte, and from the same keys as a property list;
a description it cannot write is refused with a message and no file.

usage: kvo_tool_test.py REPOSITORY"""
import json
import os
import plistlib
import re
import subprocess
import sys
import tempfile

root = sys.argv[1]
tool = os.path.join(root, "tools", "kvo.py")
fx = os.path.join(root, "docs", "examples", "fx")
failed = 0


def check(what, ok, detail=""):
    global failed
    if not ok:
        failed += 1
        print("FAIL %s %s" % (what, detail))


def convert(data, suffix):
    """(status, standard error, bytes written or None) of the tool on data."""
    with tempfile.TemporaryDirectory() as work:
        source, target = os.path.join(work, "in" + suffix), os.path.join(work, "out.kvo")
        with open(source, "wb") as f:
            f.write(data)
        p = subprocess.run([sys.executable, tool, source, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        written = open(target, "rb").read() if os.path.exists(target) else None
        return p.returncode, p.stderr.decode(), written


glow_json = open(os.path.join(fx, "glow.json"), "rb").read()
glow_kvo = open(os.path.join(fx, "glow.kvo"), "rb").read()
doc = open(os.path.join(root, "docs", "script-api.md"), encoding="utf-8").read()
shown = re.search(r"fx/glow\.json`.*?```json\n(.*?)```", doc, re.S)
check("the reference shows glow.json", shown and json.loads(shown.group(1)) == json.loads(glow_json))

table = json.loads(glow_json)
for name, data, suffix in [("JSON", glow_json, ".json"),
                           ("XML property list", plistlib.dumps(table, sort_keys=False), ".plist"),
                           ("binary property list", plistlib.dumps(table, fmt=plistlib.FMT_BINARY, sort_keys=False), ".plist")]:
    status, err, written = convert(data, suffix)
    check(name, status == 0 and written == glow_kvo, "status %d %s" % (status, err))

# (what, input, the words the message holds)
refused = [
    ("a nested table", plistlib.dumps({"maxParticles": 5, "texture": {"name": "spark"}}), "texture: a dict"),
    ("a list", b'{"angle": [1, 2]}', "angle: a list"),
    ("null", b'{"angle": null}', "angle: a NoneType"),
    ("past 32 bits", b'{"maxParticles": 1099511627776}', "maxParticles: 1099511627776 does not fit"),
    ("past a float", b'{"speed": 1e39}', "speed: 1e+39 is not a finite"),
    ("not an object", b"[1, 2]", "not an object"),
    ("neither JSON nor a property list", b"maxParticles = 5", "not JSON or a property list"),
    ("a damaged property list", b"<?xml version='1.0'?><plist><dict><key>a", "not a readable property list"),
]
for what, data, words in refused:
    status, err, written = convert(data, ".in")
    check(what, status == 1 and words in err and written is None, "status %d, %r" % (status, err))

print("%d failed" % failed)
sys.exit(1 if failed else 0)
