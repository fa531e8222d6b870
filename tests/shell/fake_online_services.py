#!/usr/bin/env python3
"""A loopback stand-in for the maker's analytics and account services.

Binds 127.0.0.1 on a free port, prints the port on the first line of its
standard output, appends one line per request to the log file given as its
argument ("<path> <decoded JSON body or ->"), and serves until its standard
input closes. Answers: the start-up report issues the machine key "mkfake",
other reports answer "ok", the tool-bar configuration answers an item list,
and GET /seen answers 200 once a start-up report, a custom event and the
tool-bar configuration request have all arrived (404 before).
"""
import base64
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = sys.argv[1]
LOCK = threading.Lock()
SEEN = set()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, text):
        body = text.encode()
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def record(self, what, body):
        with LOCK:
            SEEN.add(what)
            with open(LOG, "a") as f:
                f.write("%s %s\n" % (self.path, body))

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(min(n, 1 << 20))
        try:
            body = json.dumps(json.loads(base64.b64decode(raw)), sort_keys=True)
        except Exception:
            body = "-"
        path = self.path.split("?")[0]
        if path.endswith("/app_customize/open"):
            self.record("open", body)
            self.answer(200, "mkfake")
        else:
            self.record("custom" if path.endswith("/app_customize/custom") else path, body)
            self.answer(200, "ok")

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/seen":
            with LOCK:
                done = {"open", "custom", "toolbar"} <= SEEN
            self.answer(200 if done else 404, "seen" if done else "not yet")
        elif path.startswith("/kq/usercenter_tool_bar_config"):
            self.record("toolbar", "-")
            self.answer(200, "021_031_040_051_011")
        else:
            self.answer(404, "no")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
