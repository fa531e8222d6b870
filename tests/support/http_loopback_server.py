#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP client tests.

Binds 127.0.0.1 on a free port, prints the port on the first line of its
standard output and serves until its standard input closes (so it never
outlives the test program that started it).

Paths (query arguments in brackets):
  /status[code, reason, raw]   status line; raw=1 writes the line as given
  /headers                     fixed headers, one lower-case content-length;
                               body lists the request's headers
  /echo                        POST: answers the request body
  /body[n, chunked, close]     n bytes of a known pattern; Content-Length unless
                               chunked=1 or close=1 (length by connection close)
  /announce[length, n]         Content-Length `length` as given (any digits;
                               one header per `length` given) and n pattern
                               bytes, then close
  /liar[declared, n]           Content-Length `declared` with a chunked body of n
  /gzip[mode, n, declared]     gzip body of n pattern bytes with the engine's
                               marker headers: mode ce, compress, srclen,
                               srclen_bad, bad (not gzip), small (srclen too low);
                               ce and compress declare `declared` (else n)
  /partial[id, n, cut, resume] first request: Content-Length n, cut bytes, then
                               close; a ranged request answers with resume:
                               206 (from the asked offset), 200 (whole body)
                               or 206wrong (range from 0) or again (cut again)
                               or lengths (206 with one Content-Length per
                               `length` given)
  /ranges[id]                  the Range headers the /partial id saw
  /slow[ms, tag]               answers tag after ms; counts concurrent requests
  /stats                       "max=N order=a,b,c" of /slow requests, then resets
  /oddheaders                  header lines that are too long or have an empty
                               or overlong name
  /redirect[to]                302 to `to`
Each `line` argument of /announce, of /partial's ranged reply in mode lengths
and of /redirect is written after the reply's Content-Length lines as a raw
header line, as given (" 10" folds the line before it).
"""
import gzip
import os
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer

LOCK = threading.Lock()
STATE = {"active": 0, "max": 0, "order": [], "ranges": {}}


def pattern(n):
    base = bytes(range(256))
    return (base * (n // 256 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def args(self):
        parsed = urllib.parse.urlparse(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(parsed.query).items()}
        return parsed.path, q

    def every(self, name, default):
        """Every value of a query argument given more than once."""
        return urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get(name, [default])

    def raw_lines(self):
        """Writes every `line` argument as a header line of its own."""
        for line in urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("line", []):
            self._headers_buffer.append(line.encode("latin-1") + b"\r\n")

    def reply(self, code, body, headers=(), reason=None):
        self.send_response(code, reason)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.raw_lines()
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        path, q = self.args()
        n = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(n)
        if path == "/echo":
            self.reply(200, data, [("X-Method", self.command)])
        else:
            self.reply(404, b"")

    def do_GET(self):
        path, q = self.args()
        if path == "/status":
            code = int(q.get("code", "200"))
            if q.get("raw") is not None:
                line = q["raw"].encode("latin-1")
                self.wfile.write(line + b"\r\nContent-Length: 0\r\n\r\n")
                return
            self.reply(code, b"x", reason=q.get("reason"))
        elif path == "/headers":
            body = "".join("%s=%s\n" % (k, v) for k, v in self.headers.items())
            self.send_response(200, "OK")
            self.send_header("X-One", "1")
            self.send_header("X-Spaced", "  padded value  ")
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("content-length", str(len(body.encode())))
            self.end_headers()
            self.wfile.write(body.encode())
        elif path == "/body":
            n = int(q.get("n", "0"))
            data = pattern(n)
            self.send_response(200)
            if q.get("chunked"):
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                step = 65536
                for i in range(0, n, step):
                    part = data[i:i + step]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif q.get("close"):
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(n))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)
        elif path == "/announce":
            self.send_response(200)
            for length in self.every("length", "0"):
                self.send_header("Content-Length", length)
            self.raw_lines()
            self.end_headers()
            self.wfile.write(pattern(int(q.get("n", "0"))))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/liar":
            n = int(q.get("n", "0"))
            data = pattern(n)
            self.send_response(200)
            self.send_header("Content-Length", q.get("declared", "10"))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n" % n + data + b"\r\n0\r\n\r\n")
        elif path == "/gzip":
            n = int(q.get("n", "1000"))
            raw = pattern(n)
            packed = gzip.compress(raw, mtime=0)
            mode = q.get("mode", "ce")
            declared = q.get("declared", str(n))
            hdrs = []
            if mode == "ce":
                hdrs = [("ce", "GZIP"), ("srclen", declared)]
            elif mode == "compress":
                hdrs = [("Content-Compress", "gzip," + declared)]
            elif mode == "compress_other":
                hdrs = [("Content-Compress", "gzip,%d" % n), ("Content-Compress", "deflate")]
            elif mode == "srclen_bad":
                hdrs = [("ce", "gzip"), ("srclen", "many")]
            elif mode == "srclen_huge":
                hdrs = [("ce", "gzip"), ("srclen", "999999999")]
            elif mode == "small":
                hdrs = [("ce", "gzip"), ("srclen", str(max(1, n // 2)))]
            elif mode == "bad":
                hdrs = [("ce", "gzip"), ("srclen", str(n))]
                packed = b"not a gzip stream at all"
            self.reply(200, packed, hdrs)
        elif path == "/partial":
            n = int(q.get("n", "1000"))
            data = pattern(n)
            rng = self.headers.get("Range")
            with LOCK:
                STATE["ranges"].setdefault(q.get("id", ""), []).append(rng or "")
            if rng is None:
                cut = int(q.get("cut", str(n // 2)))
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(data[:cut])
                self.wfile.flush()
                self.close_connection = True
                return
            start = int(rng.split("=")[1].split("-")[0])
            mode = q.get("resume", "206")
            if mode == "again":  # continues correctly but closes early again
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, n - 1, n))
                self.send_header("Content-Length", str(n - start))
                self.end_headers()
                self.wfile.write(data[start:start + 1000])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "lengths":
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, n - 1, n))
                for length in self.every("length", str(n - start)):
                    self.send_header("Content-Length", length)
                self.raw_lines()
                self.end_headers()
                self.wfile.write(data[start:])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "200":
                self.reply(200, data)
            elif mode == "206wrong":
                self.reply(206, data, [("Content-Range", "bytes 0-%d/%d" % (n - 1, n))])
            else:
                part = data[start:]
                self.reply(206, part, [("Content-Range", "bytes %d-%d/%d" % (start, n - 1, n))])
        elif path == "/ranges":
            with LOCK:
                seen = STATE["ranges"].get(q.get("id", ""), [])
            self.reply(200, "|".join(seen).encode())
        elif path == "/slow":
            with LOCK:
                STATE["active"] += 1
                STATE["max"] = max(STATE["max"], STATE["active"])
            time.sleep(int(q.get("ms", "100")) / 1000.0)
            with LOCK:
                STATE["active"] -= 1
                STATE["order"].append(q.get("tag", ""))
            self.reply(200, q.get("tag", "").encode())
        elif path == "/drip":
            # Two bytes a second of a body that claims 100,000: a server that
            # never finishes. Bounded so the server thread always ends.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(int(q.get("seconds", "90"))):
                    self.wfile.write(b"..")
                    self.wfile.flush()
                    time.sleep(1)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        elif path == "/stats":
            with LOCK:
                text = "max=%d order=%s" % (STATE["max"], ",".join(STATE["order"]))
                STATE["max"] = 0
                STATE["order"] = []
            self.reply(200, text.encode())
        elif path == "/oddheaders":
            lines = [
                b"HTTP/1.1 200 OK",
                b"X-Long: " + b"v" * 6000,
                b": empty-name",
                b"N" * 200 + b": long-name",
                b"X-Tabs:\t\t tabbed \t",
                b"Content-Length: 2",
            ]
            self.wfile.write(b"\r\n".join(lines) + b"\r\n\r\nok")
        elif path == "/redirect":
            self.reply(302, b"", [("Location", q.get("to", "/status"))])
        else:
            self.reply(404, b"missing")


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that stop or reset transfers are part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # returns when the test program closes the pipe or exits
    os._exit(0)


if __name__ == "__main__":
    main()
