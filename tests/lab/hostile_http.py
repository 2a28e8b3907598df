#!/usr/bin/env python3
"""hostile_http.py HOST PORT SECONDS SOURCES: misbehaving HTTP clients against one server, all
at once for SECONDS, then one line per kind of client saying what the server did (and how much of it on standard error). SOURCES are
the client's own addresses, comma-separated, at least 15: the idle connections come from the
first four, the endless header from the fifth, the pipelining clients from the sixth, each
malformed request from one of the next eight and the slow header from the last, so that each
kind meets the server's limits itself.
  - idle: 3,000 connections that send nothing (the test counts what is left of them);
  - endless header: one request whose header line never ends, sent as fast as taken;
  - slow header: a request sent a byte a second, never idle long enough to time out;
  - pipelined: 40 clients that each send 200 requests at once and never read an answer;
  - malformed: a table of broken requests, each on a connection of its own, and how each was
    answered (its status line) or closed, or held past its time."""
import resource
import socket
import sys
import threading
import time

host, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
sources = sys.argv[4].split(",")
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
stop = time.monotonic() + seconds
said = {}


def connect(source):
    return socket.create_connection((host, port), timeout=5, source_address=(source, 0))


def idle():
    held, refused = [], 0
    for attempt in range(3000):
        if time.monotonic() > stop:
            break
        try:
            held.append(connect(sources[attempt % 4]))
        except OSError:
            refused += 1
    print(f"idle: {len(held)} connections accepted, {refused} refused", file=sys.stderr)
    time.sleep(max(0.0, stop - time.monotonic()))
    for s in held:
        s.close()


def endless_header():
    sent = 0
    try:
        s = connect(sources[4])
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Endless: ")
        chunk = b"a" * 65536
        while time.monotonic() < stop:
            sent += s.send(chunk)
        outcome = "still open"
    except socket.timeout:
        outcome = "held unread"
    except OSError:
        outcome = "closed by the server"
    said["endless header"] = outcome
    print(f"endless header: {sent // 1024} KiB sent", file=sys.stderr)


def slow_header():
    try:
        s = connect(sources[14])
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
        while time.monotonic() < stop:
            s.sendall(b"X")
            time.sleep(1)
        outcome = "still open"
    except OSError:
        outcome = "closed by the server"
    said["slow header"] = outcome


def pipelined():
    request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n" * 200
    try:
        s = connect(sources[5])
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(request)
        time.sleep(max(0.0, stop - time.monotonic()))
        s.close()
    except OSError:
        pass


MALFORMED = [
    ("no version", b"GARBAGE\r\n\r\n"),
    ("TLS hello", bytes.fromhex("160301006e0100006a0303") + bytes(32) + b"\x00\x00\x02\x13\x01\x01\x00"),
    ("truncated chunked body", b"POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"),
    ("body on GET", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc"),
    ("unknown version", b"GET /metrics HTTP/7.0\r\nHost: x\r\n\r\n"),
    ("bad header line", b"GET /metrics HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n"),
    ("100,000 header lines", b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + b"X: y\r\n" * 100000 + b"\r\n"),
    ("NUL in request line", b"GET /met\x00rics HTTP/1.1\r\nHost: x\r\n\r\n"),
]


def malformed(name, request, source):
    try:
        s = connect(source)
        s.settimeout(max(1.0, stop - time.monotonic()))
        try:
            s.sendall(request)
        except OSError:
            pass
        data = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        said["malformed " + name] = line or "closed without an answer"
    except socket.timeout:
        said["malformed " + name] = "held"
    except OSError as error:
        said["malformed " + name] = f"closed ({error.__class__.__name__})"


threads = [threading.Thread(target=target) for target in (idle, endless_header, slow_header)]
pipes = 40
threads += [threading.Thread(target=pipelined) for _ in range(pipes)]
threads += [threading.Thread(target=malformed, args=(name, request, sources[6 + i]))
            for i, (name, request) in enumerate(MALFORMED)]
for t in threads:
    t.start()
for t in threads:
    t.join()
said["pipelined"] = f"{pipes} clients sent their requests and read nothing"
for key in sorted(said):
    print(f"{key}: {said[key]}")
