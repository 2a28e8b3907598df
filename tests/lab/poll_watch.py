"""What the window watchers share: when korvat's polls left, and korvat started and closed."""

import contextlib
import json
import os
import re
import signal
import subprocess
import sys
import time
import types

SEALED_NETWORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                              "sealed-network")

POLL_LINE = re.compile(r"realtime_ms=(\d+) .* from=([0-9.]+):\d+ .* length=4 hex=50494e47$")


def poll_times(record, sender=None):
    """When each poll left, in seconds, from a korvat-device poll record; only the polls of
    the finder at address `sender` when it is given."""
    try:
        with open(record, encoding="ascii") as lines:
            return [int(m.group(1)) / 1000 for m in map(POLL_LINE.search, lines)
                    if m and sender in (None, m.group(2))]
    except FileNotFoundError:
        return []


def wait_for_poll(record, k, limit, who, sender=None):
    deadline = time.time() + limit
    while time.time() < deadline:
        times = poll_times(record, sender)
        if len(times) >= k:
            return times[k - 1]
        time.sleep(0.05)
    raise SystemExit(f"{who}: poll {k} never came")


def load_read_window():
    """read-window's functions, so the window is found and read the same way as there."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility",
                        "read-window")
    module = types.ModuleType("read_window")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.time()))


def report(line):
    print(json.dumps(line), flush=True)


@contextlib.contextmanager
def running_korvat(korvat, closing_report):
    """Runs korvat for the block; then asks it to close as its close button would and reports
    closing_report(pid) together with its exit code. Refuses, as every program of the suite
    does, where korvat's polls could leave the machine."""
    if subprocess.run([SEALED_NETWORK, os.path.basename(sys.argv[0])]).returncode != 0:
        raise SystemExit(1)
    program = subprocess.Popen([korvat], stderr=subprocess.DEVNULL)
    extra = {}
    try:
        yield program
        extra = closing_report(program.pid)
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            code = "hung"
        report({**extra, "exit": code})
