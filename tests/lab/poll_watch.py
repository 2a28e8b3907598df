"""What the window watchers share: when korvat's polls left, and korvat started and closed."""

import contextlib
import json
import re
import signal
import subprocess
import time

POLL_LINE = re.compile(r"realtime_ms=(\d+) .* length=4 hex=50494e47$")


def poll_times(record):
    """When each poll left, in seconds, from a korvat-device poll record."""
    try:
        with open(record, encoding="ascii") as lines:
            return [int(m.group(1)) / 1000 for m in map(POLL_LINE.search, lines) if m]
    except FileNotFoundError:
        return []


def wait_for_poll(record, k, limit, who):
    deadline = time.time() + limit
    while time.time() < deadline:
        times = poll_times(record)
        if len(times) >= k:
            return times[k - 1]
        time.sleep(0.05)
    raise SystemExit(f"{who}: poll {k} never came")


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.time()))


def report(line):
    print(json.dumps(line), flush=True)


@contextlib.contextmanager
def running_korvat(korvat, closing_report):
    """Runs korvat for the block; then asks it to close as its close button would and reports
    closing_report(pid) together with its exit code."""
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
