#!/usr/bin/python3
"""console-page.py KORVAT_SCAN KORVAT_DEVICE [REPETITIONS]: what the Prometheus console costs the
one who opens it, at a big site.

Four device networks of 2,500 simulated devices each, every one with its korvat-scan agent, all
scraped by Debian's Prometheus, which serves the console from the source tree (the lab of
tests/lab/console_lab.py). Debian's Chromium (headless) opens the console's site page, and in
the same run Prometheus' own table view of the same series (the classic UI's Console tab of
korvat_device_timeout_polls); each is timed from the request (the Performance API's time
origin, navigation start) to its page drawn: the load event, or the last change to the page
once its tables are filled and its graph drawn, whichever comes later. The median of three of
each, taken in turn (REPETITIONS, default 3). Prints one row of the benchmark table. Needs root, for
the namespaces, and refuses to run outside a sealed network namespace.
"""

import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lab"))
import console_lab  # noqa: E402
from console_lab import wait_until  # noqa: E402

AGENTS = 4
DEVICES_PER_AGENT = 2500
DEVICES = AGENTS * DEVICES_PER_AGENT
# The page is drawn once it has not changed for this long.
SETTLED_MS = 1500

# Set before any script of a page runs: the time of the page's last change.
WATCH = """
window.__lastChange = 0;
new MutationObserver(() => { window.__lastChange = performance.now(); })
    .observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
"""

DRAWN = """
const navigation = performance.getEntriesByType('navigation')[0];
if (!navigation || navigation.loadEventEnd === 0) return null;
return {firstByte: navigation.responseStart, lastByte: navigation.responseEnd,
        loaded: navigation.loadEventEnd, changed: window.__lastChange, now: performance.now()};
"""

CONSOLE_READY = """
return document.querySelectorAll('table#korvat-devices tr.korvat-device').length >= arguments[0]
    && document.querySelectorAll('#korvat-devices-graph svg path').length > 0;
"""

TABLE_READY = """
const tab = document.querySelector('.console');
return tab !== null && !tab.classList.contains('reload')
    && document.querySelectorAll('.console_table tbody tr').length >= arguments[0];
"""


def drawn_ms(site, path, ready, rows):
    """Milliseconds from navigation start to the page drawn, once `ready` holds, and to the
    page's first and last byte, and what the browser spent on it."""
    driver = site.driver
    driver.get("about:blank")
    before = browser_work(driver)
    driver.get(site.url(path))
    wait_until(f"{path} filled", 120, lambda: driver.execute_script(ready, rows), interval=0.05)

    def settled():
        times = driver.execute_script(DRAWN)
        return times if times and times["now"] - max(times["loaded"], times["changed"]) \
            >= SETTLED_MS else False

    times = wait_until(f"{path} settled", 120, settled, interval=0.1)
    after = browser_work(driver)
    work = {name: (after[name] - before.get(name, 0)) * 1000 for name in after}
    return max(times["loaded"], times["changed"]), times["firstByte"], times["lastByte"], work


def browser_work(driver):
    """Chromium's own count of seconds spent on scripts, style and layout so far."""
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return {metric["name"]: metric["value"] for metric in metrics
            if metric["name"] in ("ScriptDuration", "RecalcStyleDuration", "LayoutDuration")}


def main():
    console_lab.require_sealed("console-page.py")
    arguments = sys.argv[1:]
    if len(arguments) not in (2, 3) or (len(arguments) == 3 and not arguments[2].isdigit()):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    repetitions = max(1, int(arguments.pop())) if len(arguments) == 3 else 3
    console_lab.require_tools()
    with console_lab.Site(*arguments) as site:
        for _ in range(AGENTS):
            network = site.add_network()
            network.start_devices("generated", 0, ["--devices", str(DEVICES_PER_AGENT)])
            network.start_agent()
        site.start_prometheus(scrape_interval="2s")

        def all_held():
            held = site.query("count(korvat_device_timeout_polls)")
            return held and int(held[0]["value"][1]) == DEVICES

        wait_until(f"Prometheus holding {DEVICES} devices", 120, all_held, interval=1)
        driver = site.start_browser(1280, 1024)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        driver.execute_cdp_cmd("Performance.enable", {})
        console, table = [], []
        for _ in range(repetitions):
            console.append(drawn_ms(site, "consoles/korvat.html", CONSOLE_READY, DEVICES))
            table.append(drawn_ms(site, "classic/graph?g0.expr=korvat_device_timeout_polls"
                                  "&g0.tab=1", TABLE_READY, min(DEVICES, 10000)))
        page = statistics.median(run[0] for run in console)
        reference = statistics.median(run[0] for run in table)
        print(f"| console: the site page with {DEVICES:,} devices of {AGENTS} agents, from the "
              f"request to the page drawn, vs Prometheus' own table of the same series | "
              f"{page / 1000:.2f} s | {reference / 1000:.2f} s | {page / reference:.2f} | - |")
        for name, runs in (("console page", console), ("Prometheus' table", table)):
            print(f"{name}: drawn after " + "; ".join(
                f"{drawn:.0f} ms (first byte {first:.0f}, last {last:.0f}; the browser's "
                f"scripts {work['ScriptDuration']:.0f}, style {work['RecalcStyleDuration']:.0f}, "
                f"layout {work['LayoutDuration']:.0f})" for drawn, first, last, work in runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
