#!/usr/bin/env python3
"""many_hosts.py ATTACK HOST PORT SECONDS SOURCES: one kind of attack on an HTTPS metrics
server from many hosts of its network at once, for SECONDS, then one JSON line of what it did.
SOURCES are the attackers' own addresses, comma-separated, each one host. Two processes share
the hosts, one for each core, each on non-blocking sockets, so that every host keeps up its part;
they end by themselves when their time is up.
  - idle: every host holds 8 connections that send nothing, half of them bare TCP and half
    with a finished TLS handshake, and opens a new one the moment one is closed;
  - passwords: every host keeps 2 connections asking for /metrics, each time with a new wrong
    password, and opens a new one when one is closed;
  - handshakes: every host makes TLS handshakes one after another, 2 at a time, and closes each
    as soon as it is done."""
import base64
import errno
import json
import os
import resource
import selectors
import socket
import ssl
import sys
import time

PER_HOST = {"idle": 8, "passwords": 2, "handshakes": 2}

attack, host, port, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
sources = sys.argv[5].split(",")
if attack not in PER_HOST:
    raise SystemExit(f"many_hosts.py: no attack {attack}; one of {', '.join(PER_HOST)}")
# The second process takes every other host and reports what it did to the first.
report_read, report_write = os.pipe()
worker = os.fork()
sources = sources[1::2] if worker == 0 else sources[0::2]
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
tls.check_hostname = False
tls.verify_mode = ssl.CERT_NONE
selector = selectors.DefaultSelector()
stop = time.monotonic() + seconds
counts = {"connections": 0, "refused": 0, "closed by the server": 0, "handshakes": 0,
          "requests": 0}
statuses = {}
guess = 0


class Client:
    """One connection of one host, as a small state machine: connecting, handshaking, then what
    the attack does with it."""

    def __init__(self, slot, wants_tls):
        self.slot, self.wants_tls = slot, wants_tls
        source = slot[0]
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setblocking(False)
        # The port is picked at connect, per destination: hosts make thousands of connections.
        self.sock.setsockopt(socket.IPPROTO_IP, 24, 1)  # IP_BIND_ADDRESS_NO_PORT
        self.sock.bind((source, 0))
        self.state, self.buffer, self.started = "connecting", b"", time.monotonic()
        code = self.sock.connect_ex((host, port))
        if code not in (0, errno.EINPROGRESS):
            raise OSError(code, os.strerror(code))
        selector.register(self.sock, selectors.EVENT_WRITE, self)

    def watch(self, events):
        selector.modify(self.sock, events, self)

    def close(self, by_server):
        if by_server:
            counts["closed by the server"] += 1
        try:
            selector.unregister(self.sock)
        except (KeyError, ValueError):
            pass
        # A reset, as a host that does not care would close: no TIME_WAIT left behind.
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
        except OSError:
            pass
        self.sock.close()
        self.state = "closed"
        vacant.append(self.slot)

    def step(self):
        if self.state == "connecting":
            if self.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                counts["refused"] += 1
                return self.close(False)
            counts["connections"] += 1
            if not self.wants_tls:
                self.state = "idle"
                return self.watch(selectors.EVENT_READ)
            selector.unregister(self.sock)
            self.sock = tls.wrap_socket(self.sock, do_handshake_on_connect=False)
            selector.register(self.sock, selectors.EVENT_READ, self)
            self.state = "handshake"
        if self.state == "handshake":
            try:
                self.sock.do_handshake()
            except ssl.SSLWantReadError:
                return self.watch(selectors.EVENT_READ)
            except ssl.SSLWantWriteError:
                return self.watch(selectors.EVENT_WRITE)
            except (OSError, ssl.SSLError):
                return self.close(True)
            counts["handshakes"] += 1
            if attack == "handshakes":
                return self.close(False)
            if attack == "idle":
                self.state = "idle"
                return self.watch(selectors.EVENT_READ)
            return self.ask()
        if self.state == "idle":
            # Whatever comes, it is the end: the server has nothing to say to a silent client.
            try:
                if self.sock.recv(4096):
                    return
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                return
            except (OSError, ssl.SSLError):
                pass
            return self.close(True)
        if self.state == "asking":
            return self.read_answer()

    def ask(self):
        global guess
        guess += 1
        secret = base64.b64encode(f"prometheus:wrong-{os.getpid()}-{guess}".encode()).decode()
        request = (f"GET /metrics HTTP/1.1\r\nHost: {host}:{port}\r\n"
                   f"Authorization: Basic {secret}\r\nAccept-Encoding: gzip\r\n\r\n")
        try:
            # A few hundred bytes always fit in a fresh connection's buffer.
            self.sock.send(request.encode())
        except (ssl.SSLWantWriteError, ssl.SSLWantReadError, BlockingIOError):
            return self.close(False)
        except (OSError, ssl.SSLError) as error:
            failed = type(error).__name__
            counts[failed] = counts.get(failed, 0) + 1
            return self.close(True)
        counts["requests"] += 1
        self.state, self.buffer = "asking", b""
        self.watch(selectors.EVENT_READ)

    def read_answer(self):
        try:
            while True:
                piece = self.sock.recv(65536)
                if not piece:
                    return self.close(True)
                self.buffer += piece
                if len(self.buffer) > 1 << 20:
                    return self.close(False)
                if not self.answered():
                    continue
                return self.ask() if self.kept else self.close(True)
        except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
            return
        except (OSError, ssl.SSLError):
            return self.close(True)

    def answered(self):
        end = self.buffer.find(b"\r\n\r\n")
        if end < 0:
            return False
        head = self.buffer[:end].decode("latin-1").lower().split("\r\n")
        length = 0
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.strip() == "content-length":
                length = int(value.strip() or 0)
        if len(self.buffer) < end + 4 + length:
            return False
        status = head[0].split(" ")[1] if " " in head[0] else "?"
        statuses[status] = statuses.get(status, 0) + 1
        self.kept = "connection: close" not in head
        self.buffer = self.buffer[end + 4 + length:]
        return True


# Each host's connections, renewed the moment one is closed.
vacant = [(source, i) for i in range(PER_HOST[attack]) for source in sources]
clients = {}


def renew():
    global vacant
    waiting, vacant = vacant, []
    for slot in waiting:
        try:
            clients[slot] = Client(slot, attack != "idle" or slot[1] % 2 == 1)
        except OSError:
            counts["refused"] += 1
            vacant.append(slot)


renew()
while time.monotonic() < stop:
    for key, _ in selector.select(timeout=min(0.2, max(0.0, stop - time.monotonic()))):
        key.data.step()
    renew()
counts["held at the end"] = sum(1 for c in clients.values() if c.state in ("idle", "asking"))
for client in list(clients.values()):
    if client.state != "closed":
        client.close(False)
if worker == 0:
    os.write(report_write, json.dumps([counts, statuses]).encode())
    os._exit(0)
os.close(report_write)
with os.fdopen(report_read) as report:
    theirs, their_statuses = json.loads(report.read() or "[{}, {}]")
os.waitpid(worker, 0)
for key, value in theirs.items():
    counts[key] = counts.get(key, 0) + value
for key, value in their_statuses.items():
    statuses[key] = statuses.get(key, 0) + value
print(json.dumps({"attack": attack, "hosts": len(sys.argv[5].split(",")), **counts,
                  "statuses": statuses}), flush=True)
