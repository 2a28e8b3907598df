#!/usr/bin/python3
"""agent_farm.py PAGE ADDRESS AGENTS DEVICES: a site's worth of korvat-scan agents in one small
server, for the console's benchmark.

Serves at http://ADDRESS/metrics?agent=INSTANCE the page of one of AGENTS agents, each with
DEVICES device rows, in the shape of PAGE: a page that a real korvat-scan served, whose families,
help texts, label names and their order, and value formats every page keeps; only the values
are the farm's. Prometheus scrapes the farm once per agent, with the agent's instance passed as
the parameter by relabelling (Prometheus' own pattern for exporters that stand for many
targets); agents are named agent-0000:9815 and up, and three more, past the last, answer 503,
as agents Prometheus cannot scrape.

The site as a network team meets it: about one device in two hundred quiet (its timeout going
round -1 to -4), five agents that cannot poll on a second interface, five that each show two
devices set to one address (an address conflict), and devices that come, go and change. At
first, fifty agents show a device that later goes (gone), and twenty agents lack one that later
comes (new); forty agents have a camera that later moves from firmware 2.4.1 to 2.4.2 (a
rollout), and ten a device that later answers from another address. SIGUSR1 makes those
changes: a device that goes, or whose answer changes, goes as korvat lets a row go (quiet for
four refreshes, then gone), and the changed answer comes beside it at once. The pages change at
each refresh, every 7777 ms, as an agent's do, and are sent gzip-compressed to clients that
accept it. Prints "listening" once it serves.
"""

import gzip
import http.server
import re
import signal
import sys
import threading
import time
import urllib.parse

REFRESH_SECONDS = 7.777
DOWN_AGENTS = 3
KINDS = (("cam", ("2.4.1", "2.4.2", "2.5.0")), ("door", ("1.9.0", "2.0.3")),
         ("sensor", ("1.2.0", "1.2.1", "1.3.0")), ("printer", ("3.0", "3.1")),
         ("panel", ("4.0.1", "4.1.0")))
ROLLOUT = ("2.4.1", "2.4.2")
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL_NAME = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="(?:[^"\\]|\\.)*"')


def instance_name(agent):
    return f"agent-{agent:04d}:9815"


def host_address(agent, host):
    """An address on the agent's device network."""
    return f"10.{agent // 250 + 1}.{agent % 250}.{host}"


def device(agent, number):
    """The cells of an agent's device: name, address, version, MAC address. Names are the
    device's kind, agent and number, but for a kiosk in the lobby of every hundredth agent. An
    agent with an address conflict has its second device set to the first one's address."""
    kind, versions = KINDS[number % len(KINDS)]
    name = f"Lobby-Kiosk-{agent:04d}" if number == 42 and agent % 100 == 0 else \
        f"{kind}-{agent:04d}-{number:03d}"
    host = 1 if number == 1 and conflicting(agent) else number + 1
    return (name, host_address(agent, host), versions[(agent + number) % len(versions)],
            f"02:00:{agent >> 8:02x}:{agent & 255:02x}:{number >> 8:02x}:{number & 255:02x}")


def conflicting(agent):
    return agent % 200 == 13


def rolled_out(agent):
    """The number of the agent's camera that moves from ROLLOUT[0] to ROLLOUT[1] later, for one
    agent in 25; None for the others. One that answers every poll, so that the change counts."""
    if agent % 25 != 4:
        return None
    return next(number for number in range(5, 250, 5)
                if device(agent, number)[2] == ROLLOUT[0] and not quiet(agent, number))


def readdressed(agent):
    """The number of the agent's device that answers from another address later (host .252 of
    its network, which no device of the farm has), for one agent in a hundred; else None."""
    if agent % 100 != 61:
        return None
    return next(number for number in range(3, 250) if not quiet(agent, number))


def changed(agent, number):
    """The cells of the device's answer once it has changed, or None for one that does not."""
    name, at, version, mac = device(agent, number)
    if number == rolled_out(agent):
        return name, at, ROLLOUT[1], mac
    if number == readdressed(agent):
        return name, host_address(agent, 252), version, mac
    return None


def gone_later(agent):
    return agent % 20 == 3


def new_later(agent):
    return agent % 50 == 7


def quiet(agent, number):
    return (agent * 31 + number * 17) % 200 == 0


def cannot_poll(agent):
    return agent % 200 == 11


def escape(value):
    """A label value as the text format writes it."""
    return value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


class Shape:
    """The families of a real page, in order: each with its help and type lines, the label names
    of its samples, and its samples as they were (kept for a family the farm does not know)."""

    def __init__(self, page):
        self.families = []
        by_name = {}
        for line in page.splitlines():
            if not line:
                continue
            if line.startswith("# HELP "):
                family = {"name": line.split()[2], "head": [line], "labels": None, "lines": []}
                self.families.append(family)
                by_name[family["name"]] = family
                continue
            if line.startswith("#"):
                self.families[-1]["head"].append(line)
                continue
            match = SAMPLE.match(line)
            if not match or match.group(1) not in by_name:
                raise ValueError(f"not a sample of a family with help: {line!r}")
            family = by_name[match.group(1)]
            if family["labels"] is None:
                family["labels"] = LABEL_NAME.findall(match.group(2) or "")
            family["lines"].append(line)
        wanted = {"korvat_device_timeout_polls": ["remote_ip", "local_ip", "name", "mac",
                                                  "version"],
                  "korvat_poll_success": ["interface", "broadcast"]}
        for name, labels in wanted.items():
            found = by_name.get(name, {}).get("labels")
            if found != labels:
                raise ValueError(f"{name}: labels {found}, not {labels}")

    def sample(self, family, values, value):
        labels = ",".join(f'{name}="{escape(text)}"' for name, text in
                          zip(family["labels"], values))
        return f"{family['name']}{{{labels}}} {value}" if labels else f"{family['name']} {value}"


class Farm:
    def __init__(self, page, agents, devices):
        self.shape = Shape(page)
        self.agents = agents
        self.devices = devices
        self.changed = None  # when the gone devices began to go and the new ones came
        self.started = time.time()
        devices_family = next(family for family in self.shape.families
                              if family["name"] == "korvat_device_timeout_polls")
        # Each agent's device series but their values, made once: (number, the answer before
        # or after its change or None for one that does not change, text up to the value).
        self.rows = []
        for agent in range(agents):
            rows = []
            for number in range(devices + 1):
                after = changed(agent, number)
                answers = [("before", device(agent, number)), ("after", after)] if after else \
                    [(None, device(agent, number))]
                for answer, (name, at, version, mac) in answers:
                    rows.append((number, answer, self.shape.sample(
                        devices_family, (at, at, name, mac, version), "")))
            self.rows.append(rows)

    def going(self, refreshed):
        """The timeout of a row that goes at the change, as korvat lets a row go: 0 before it,
        then quiet for four refreshes, then None (gone)."""
        if self.changed is None or refreshed < self.changed:
            return 0
        missed = int((refreshed - self.changed) / REFRESH_SECONDS) + 1
        return -missed if missed <= 4 else None

    def timeout(self, agent, number, answer, refresh, refreshed):
        """The row's timeout at this refresh, or None when the agent shows no row for it."""
        before = self.changed is None or refreshed < self.changed
        if answer == "before":
            return self.going(refreshed)
        if answer == "after":
            return None if before else 0
        if number == self.devices:  # one that goes
            return self.going(refreshed) if gone_later(agent) else None
        if number == self.devices - 1 and new_later(agent) and before:
            return None
        return -1 - (refresh + number) % 4 if quiet(agent, number) else 0

    def page(self, agent):
        now = time.time()
        refresh = int((now - self.started) / REFRESH_SECONDS)
        refreshed = self.started + refresh * REFRESH_SECONDS
        interfaces = [("eth0", host_address(agent, 255), True)]
        if cannot_poll(agent):
            interfaces.append(("eth1", f"10.{agent // 250 + 101}.{agent % 250}.255", False))
        rows = []
        for number, answer, labels in self.rows[agent]:
            timeout = self.timeout(agent, number, answer, refresh, refreshed)
            if timeout is not None:
                rows.append((labels, timeout))
        out = []
        for family in self.shape.families:
            name = family["name"]
            out += family["head"]
            if name == "korvat_device_timeout_polls":
                out += [f"{labels}{timeout}" for labels, timeout in rows]
            elif name == "korvat_devices":
                out.append(self.shape.sample(family, (), len(rows)))
            elif name == "korvat_device_rows_left_out":
                out += [re.sub(r" \S+$", " 0", line) for line in family["lines"]]
            elif name == "korvat_last_refresh_timestamp_seconds":
                out.append(self.shape.sample(family, (), f"{refreshed:.3f}"))
            elif name == "korvat_poll_success":
                out += [self.shape.sample(family, (interface, broadcast), int(polling))
                        for interface, broadcast, polling in interfaces]
            elif name == "korvat_last_poll_success_timestamp_seconds":
                out += [self.shape.sample(family, (interface,),
                                          f"{refreshed:.3f}" if polling else "0")
                        for interface, _, polling in interfaces]
            elif name == "korvat_polls_total":
                out.append(self.shape.sample(family, (), refresh + 1))
            elif name in ("korvat_poll_send_failures_total", "korvat_answers_dropped_total"):
                out.append(self.shape.sample(family, (), refresh * (agent % 3)
                                             if name == "korvat_answers_dropped_total" else 0))
            else:
                out += family["lines"]
        return ("\n".join(out) + "\n").encode()


def serve(farm, address):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            instance = urllib.parse.parse_qs(url.query).get("agent", [""])[0]
            match = re.fullmatch(r"agent-(\d{4}):9815", instance)
            agent = int(match.group(1)) if match else -1
            if url.path != "/metrics" or not 0 <= agent < farm.agents + DOWN_AGENTS:
                return self.answer(404, b"Not Found\n", "text/plain; charset=utf-8")
            if agent >= farm.agents:
                return self.answer(503, b"Service Unavailable\n", "text/plain; charset=utf-8")
            body = farm.page(agent)
            gzipped = "gzip" in self.headers.get("Accept-Encoding", "")
            self.answer(200, gzip.compress(body, 1) if gzipped else body,
                        "text/plain; version=0.0.4; charset=utf-8", gzipped)

        def answer(self, status, body, kind, gzipped=False):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            if gzipped:
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    host, port = address.rsplit(":", 1)
    server = http.server.ThreadingHTTPServer((host, int(port)), Handler)
    server.daemon_threads = True
    return server


def main():
    if len(sys.argv) != 5 or not sys.argv[3].isdigit() or not sys.argv[4].isdigit():
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as page:
        farm = Farm(page.read(), int(sys.argv[3]), int(sys.argv[4]))

    def later(*_):
        farm.changed = farm.changed or time.time()

    signal.signal(signal.SIGUSR1, later)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = serve(farm, sys.argv[2])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("listening", flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
