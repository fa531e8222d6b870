#!/usr/bin/env python3
"""The pages of the web page runs, on 127.0.0.1 at a free port (written to
PORT_FILE): /page/kefu.html (a heading, a red block, a blue link to
/second.html and a text field that asks for /focused when it takes the
focus and sends what it holds to /typed, which prints it), /second.html (a green block). GET /mode/hang makes the first
page never answer (the connection stays open), /mode/stream makes it a page
that never ends (its text sent as fast as it is taken, "/streamed N" printed
for every 16 MB sent and "/stream ended N" when the connection closed),
/mode/changing makes it the first page with a line whose text changes every
16 ms, /mode/normal serves it again. Every request path is printed, one a
line."""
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

state = {"mode": "normal"}
CHUNK = b"<p>" + b"endless page " * 5000 + b"</p>\n"
stop = threading.Event()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/typed":
            # What the page's field holds, as the page sent it.
            print(path, urllib.parse.unquote(self.path.split("v=", 1)[-1]), flush=True)
        else:
            print(path, flush=True)
        if path in ("/mode/hang", "/mode/stream", "/mode/changing", "/mode/normal"):
            state["mode"] = path[len("/mode/"):]
            body = b"ok"
        elif path == "/page/kefu.html":
            if state["mode"] == "hang":
                stop.wait(600)
                return
            if state["mode"] == "stream":
                self.stream()
                return
            body = CHANGING if state["mode"] == "changing" else FIRST
        elif path in ("/typed", "/focused"):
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


    def stream(self):
        # An HTML page without a length, its paragraphs sent until the
        # reader goes away.
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        mark = 16 << 20
        try:
            self.wfile.write(FIRST.replace(b"<div style=\"height:3000px\"></div>", b""))
            while not stop.is_set():
                self.wfile.write(CHUNK)
                sent += len(CHUNK)
                if sent >= mark:
                    print("/streamed", sent, flush=True)
                    mark += 16 << 20
        except OSError:
            pass
        print("/stream ended", sent, flush=True)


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
