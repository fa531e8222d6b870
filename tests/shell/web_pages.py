#!/usr/bin/env python3
"""The pages of the web page runs, on 127.0.0.1 at a free port (written to
PORT_FILE): /page/kefu.html (a heading, a red block, a blue link to
/second.html and a text field that asks for /focused when it takes the
focus and sends what it holds to /typed, which prints it), /second.html (a green block). GET /mode/hang makes the first
page never answer (the connection stays open), /mode/stream makes it a page
that never ends (its text sent as fast as it is taken, "/streamed N" printed
for every 16 MB sent and "/stream ended N" when the connection closed),
/mode/changing makes it the first page with a line whose text changes every
16 ms, /mode/framed makes it the first page with an iframe of /endless.html
(such a page that never ends, always, paced by its reader: each MB of it
ends with a script that asks for /parsed, and no more than two MB are sent
ahead of the last /parsed), /mode/greedy the first page with a script that
fills memory without end and never yields, /mode/normal serves it again.
Every request path is printed, one a line (each line whole: the requests are
served on threads of their own, side by side)."""
import select
import socket
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIRST = b"""<!doctype html><html><head><meta charset="utf-8"><title>first</title></head>
<body style="margin:0;background:#ffffff;font-family:sans-serif">
<div style="position:absolute;left:10px;top:4px;font-size:40px;font-weight:bold;color:#000000">HELLO PAGE</div>
<div id="block" style="position:absolute;left:20px;top:60px;width:120px;height:80px;background:#ff0000"></div>
<a id="next" href="/second.html" style="position:absolute;left:180px;top:60px;width:160px;height:80px;
display:block;background:#0000ff;color:#ffffff;font-size:24px">NEXT</a>
<input id="field" style="position:absolute;left:20px;top:170px;width:200px;height:40px;font-size:20px"
 onfocus="fetch('/focused')" oninput="fetch('/typed?v=' + encodeURIComponent(this.value))">
<div style="height:3000px"></div>
</body></html>"""
SECOND = b"""<!doctype html><html><head><meta charset="utf-8"><title>second</title></head>
<body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:20px;top:60px;width:120px;height:80px;background:#00c000"></div>
</body></html>"""

CHANGING = FIRST.replace(b'<div style="height:3000px"></div>', b"""<div id="count" style="position:absolute;
left:180px;top:160px;font-size:32px;color:#000000">0</div>
<script>var n = 0; setInterval(function () {
document.getElementById("count").textContent = "changed " + (++n); }, 16);</script>""")
# The first page with a frame whose document never ends.
FRAMED = FIRST.replace(b"<div style=\"height:3000px\"></div>",
                       b"<iframe src=\"/endless.html\" style=\"position:absolute;left:20px;top:230px;"
                       b"width:300px;height:200px\"></iframe>")
assert FRAMED != FIRST
# The first page, and then a script that holds ever more memory and never
# returns.
GREEDY = FIRST.replace(b"</body>", b"<script>setTimeout(function(){var held=[];"
                       b"for(;;)held.push(new Array(65536).fill(held.length));},200);</script></body>")
assert GREEDY != FIRST

state = {"mode": "normal"}
CHUNK = b"<p>" + b"endless page " * 5000 + b"</p>\n"
stop = threading.Event()
# How many times /parsed was asked, and a condition to wait on it.
parsed = {"count": 0}
parsed_changed = threading.Condition()
said = threading.Lock()


def say(*words):
    # print() writes a line's text and its end apart, so that another
    # thread's line could come between them ("/parsed/stream ended N"):
    # each line is one write, under a lock.
    line = " ".join(str(w) for w in words) + "\n"
    with said:
        sys.stdout.write(line)
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/parsed":
            with parsed_changed:
                parsed["count"] += 1
                parsed_changed.notify_all()
        if path == "/typed":
            # What the page's field holds, as the page sent it.
            say(path, urllib.parse.unquote(self.path.split("v=", 1)[-1]))
        else:
            say(path)
        if path in ("/mode/hang", "/mode/stream", "/mode/changing", "/mode/framed", "/mode/greedy", "/mode/normal"):
            state["mode"] = path[len("/mode/"):]
            body = b"ok"
        elif path == "/page/kefu.html":
            if state["mode"] == "hang":
                stop.wait(600)
                return
            if state["mode"] == "stream":
                self.stream()
                return
            body = {"changing": CHANGING, "framed": FRAMED, "greedy": GREEDY}.get(state["mode"], FIRST)
        elif path == "/endless.html":
            self.stream(paced=True)
            return
        elif path in ("/typed", "/focused", "/parsed"):
            body = b"ok"
        elif path == "/second.html":
            body = SECOND
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


    def gone(self):
        # The reader closed the connection (it is readable, at its end).
        try:
            ready, _, _ = select.select([self.connection], [], [], 0)
            return bool(ready) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def stream(self, paced=False):
        # An HTML page without a length, its paragraphs sent until the
        # reader goes away (paced: by its parser, as /parsed is asked).
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        mark = 16 << 20
        with parsed_changed:
            base = parsed["count"]
        try:
            self.wfile.write(FIRST.replace(b"<div style=\"height:3000px\"></div>", b""))
            k = 0
            while not stop.is_set():
                if paced:
                    # 16 paragraphs (1 MB), then a script that says the
                    # parser got there: at most two MB ahead of it.
                    with parsed_changed:
                        while parsed["count"] < base + k - 2 and not stop.is_set() and not self.gone():
                            parsed_changed.wait(0.2)
                    self.wfile.write(CHUNK * 16 + b"<script>fetch('/parsed')</script>\n")
                    sent += 16 * len(CHUNK)
                    k += 1
                else:
                    self.wfile.write(CHUNK)
                    sent += len(CHUNK)
                if sent >= mark:
                    say("/streamed", sent)
                    mark += 16 << 20
        except OSError:
            pass
        say("/stream ended", sent)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    try:
        server.serve_forever()
    finally:
        stop.set()


if __name__ == "__main__":
    main()
