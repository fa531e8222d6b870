#!/usr/bin/env python3
"""A display that forwards every connection to the X server of DISPLAY, each
client's requests at RATE bytes a second at most (replies and events pass at
once). A client that sends images through its connection then takes seconds
where small requests pass as before: the typing test's way to make the
swaps of an EGL window surface long without a huge window.

usage: x_throttle.py RATE   (prints the new display's number, then serves
until it is ended)
"""
import os
import socket
import sys
import threading
import time

CHUNK = 16384


def pump(src, dst, rate):
    """Copies src to dst; with a rate, each client's own budget of bytes."""
    budget, last = float(CHUNK), time.monotonic()
    try:
        while True:
            data = src.recv(CHUNK)
            if not data:
                break
            if rate:
                now = time.monotonic()
                budget = min(float(CHUNK), budget + (now - last) * rate)
                last = now
                budget -= len(data)
                if budget < 0:
                    time.sleep(-budget / rate)
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, target, rate):
    while True:
        client, _ = listener.accept()
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.connect(target)
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, server, rate), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, 0), daemon=True).start()


def main():
    rate = int(sys.argv[1])
    number = os.environ["DISPLAY"].lstrip(":").split(".")[0]
    target = "/tmp/.X11-unix/X" + number
    # A free display number, claimed with a lock file as X servers claim theirs.
    for n in range(400, 1000):
        lock = "/tmp/.X%d-lock" % n
        try:
            fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        path = "/tmp/.X11-unix/X%d" % n
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(16)
        break
    else:
        sys.exit("no free display number")
    try:
        print(n, flush=True)
        serve(listener, target, rate)
    finally:
        os.unlink(path)
        os.unlink(lock)


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
