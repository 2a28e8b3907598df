#!/usr/bin/python3
"""console-page.py KORVAT_SCAN KORVAT_DEVICE [REPETITIONS]: what the Prometheus console costs the
one who opens it and the Prometheus that serves it, at two big sites. Prints rows of the
benchmark table, then what was measured in each run.

Ten thousand devices: four device networks of 2,500 simulated devices each, every one with its
korvat-scan agent, scraped every 2 s by Debian's Prometheus, which serves the console from the
source tree (the lab of tests/lab/console_lab.py). Debian's Chromium (headless) opens the
console's site page, which lists every row, and in turn Prometheus' own table view of the same
series (the classic UI's Console tab of korvat_device_timeout_polls).

A thousand agents of 250 devices each (KORVAT_BENCH_SITE_AGENTS sets how many agents):
bench/agent_farm.py serves every agent's page in the shape of a page that an agent of the first
site served, with five address conflicts, and once the site is up fifty devices that go,
twenty that come, forty whose firmware moves to the next version and ten whose address changes;
three more agents cannot be scraped. Prometheus scrapes each every 15 s, with korvat.rules.yml
as installed, and holds a week of history for the devices whose page is opened (written
beforehand with promtool tsdb create-blocks-from openmetrics). Once the rules have found the
address conflicts, and the devices gone, new and changed (the farm changes nothing with fewer
than 100 agents), and the site page lists them, each of the console's pages is fetched in turn
with Prometheus' own API answering all the device series: the site page (answered, and drawn
in Chromium), one agent's page, a search that matches a few devices (a fragment of a name),
one that matches every device (a digit every name has: it lists 1,000 rows and counts them
all, as Prometheus' count of the device series does), one by letters alone, and a device's
page. Prometheus' CPU time (/proc) is taken over the loads in Chromium of the site page and of
the search that matches every device, and over the API's answers, less what its scrapes took
meanwhile (measured just before, away from its rule evaluations); its rule groups' cost is
prometheus_rule_group_last_duration_seconds. Each query that the search that matches every
device asks is timed through the API alone too (details only).

A page is answered when its last byte has come, and drawn when the browser has loaded it, its
tables hold the rows it lists, every part its script fills is filled and its graph drawn, and it
has not changed for 1.5 s (the time of its last change counts, from the Performance API's time
origin, navigation start). The medians of REPETITIONS runs (3) of each, taken in turn. Needs
root, for the namespaces, and refuses to run outside a sealed network namespace.
"""

import datetime
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lab"))
sys.path.insert(0, HERE)
import agent_farm  # noqa: E402
import console_lab  # noqa: E402
from console_lab import wait_until  # noqa: E402

AGENTS = 4
DEVICES_PER_AGENT = 2500
DEVICES = AGENTS * DEVICES_PER_AGENT
SITE_AGENTS = int(os.environ.get("KORVAT_BENCH_SITE_AGENTS", "1000"))
SITE_DEVICES = 250
SITE_SERIES = SITE_AGENTS * SITE_DEVICES
SCRAPE_SECONDS = 15
FARM_ADDRESS = "127.0.0.1:9816"
# The agent whose page, search and device are opened, and the one device.
AGENT = SITE_AGENTS // 2
DEVICE = 7
WEEK = 7 * 86400
# The page is drawn once it has not changed for this long.
SETTLED_MS = 1500
ALL_SERIES = "api/v1/query?query=korvat_device_timeout_polls"
# A search that matches every device: each name holds its agent's number in four digits, below
# 1,000; and how many rows a search lists.
MATCH_ALL = "0"
SEARCH_MAX = 1000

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

# A console page filled: each table of the given ids with at least as many rows as asked for,
# every part that its script fills filled and every graph drawn.
FILLED = """
const tables = arguments[0];
return Object.keys(tables).every(
        id => document.querySelectorAll('#' + id + ' tbody tr').length >= tables[id])
    && document.querySelectorAll(
        'div[data-expr]:not([data-rows]), div[data-search]:not([data-rows])').length === 0
    && Array.from(document.querySelectorAll('figure.korvat-chart')).every(
        figure => figure.querySelector('svg path, p') !== null);
"""

# The text of each cell of each row of the table (or tables) under that id.
TABLE_TEXT = """
return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr'),
    row => Array.from(row.querySelectorAll('td'), cell => cell.textContent.trim()));
"""

TABLE_READY = """
const tab = document.querySelector('.console');
return tab !== null && !tab.classList.contains('reload')
    && document.querySelectorAll('.console_table tbody tr').length >= arguments[0];
"""


def drawn_ms(site, path, ready, *arguments):
    """Milliseconds from navigation start to the page drawn, once the script READY holds (given
    ARGUMENTS), and to the page's first and last byte, and what the browser spent on it."""
    driver = site.driver
    driver.get("about:blank")
    before = browser_work(driver)
    driver.get(site.url(path))
    wait_until(f"{path} filled", 120, lambda: driver.execute_script(ready, *arguments),
               interval=0.05)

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


def start_browser(site):
    driver = site.start_browser(1280, 1024)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    driver.execute_cdp_cmd("Performance.enable", {})
    return driver


def site_of_ten_thousand(arguments, repetitions):
    """The first site: the console drawn against Prometheus' table. Returns the row and a page
    one of its agents served."""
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
        page = site.networks[0].metrics()
        start_browser(site)
        console, table = [], []
        for _ in range(repetitions):
            console.append(drawn_ms(site, "consoles/korvat.html", FILLED,
                                    {"korvat-devices": DEVICES}))
            table.append(drawn_ms(site, "classic/graph?g0.expr=korvat_device_timeout_polls"
                                  "&g0.tab=1", TABLE_READY, min(DEVICES, 10000)))
    drawn = statistics.median(run[0] for run in console)
    reference = statistics.median(run[0] for run in table)
    row = (f"| console: the site page with {DEVICES:,} devices of {AGENTS} agents, from the "
           f"request to the page drawn, vs Prometheus' own table of the same series | "
           f"{drawn / 1000:.2f} s | {reference / 1000:.2f} s | {drawn / reference:.2f} | "
           "at most 1 |")
    details = [f"{name}: drawn after " + "; ".join(
        f"{ms:.0f} ms (first byte {first:.0f}, last {last:.0f}; the browser's scripts "
        f"{work['ScriptDuration']:.0f}, style {work['RecalcStyleDuration']:.0f}, layout "
        f"{work['LayoutDuration']:.0f})" for ms, first, last, work in runs)
        for name, runs in (("console page", console), ("Prometheus' table", table))]
    return row, details, page


def history(path, end):
    """A week of one device's row as Prometheus would have scraped it, up to END: an older
    version for its first three days, a poll missed now and then, in OpenMetrics."""
    name, address, version, mac = agent_farm.device(AGENT, DEVICE)
    labels = (f'job="korvat",instance="{agent_farm.instance_name(AGENT)}",remote_ip="{address}",'
              f'local_ip="{address}",name="{name}",mac="{mac}"')
    start = end - WEEK
    changed = start + 3 * 86400
    with open(path, "w", encoding="utf-8") as out:
        out.write("# TYPE korvat_device_timeout_polls gauge\n")
        for row_version, first, last in (("2.3.9", start, changed), (version, changed, end)):
            series = f'korvat_device_timeout_polls{{{labels},version="{row_version}"}}'
            for number, at in enumerate(range(first, last, SCRAPE_SECONDS)):
                timeout = -1 - number % 400 // 100 if number % 3000 < 400 else 0
                out.write(f"{series} {timeout} {at}\n")
        out.write("# EOF\n")
    return mac


class Prometheus:
    """What a Prometheus process has spent: its CPU time from /proc, its own metrics."""

    def __init__(self, site):
        self.site = site
        self.ticks = os.sysconf("SC_CLK_TCK")

    def cpu(self):
        with open(f"/proc/{self.site.prometheus.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / self.ticks

    def rule_groups(self):
        """Each korvat rule group: its interval and when it is next due, and how long it took
        (prometheus_rule_group_last_duration_seconds)."""
        _, _, body = self.site.fetch("api/v1/rules")
        groups = {}
        for group in json.loads(body)["data"]["groups"]:
            last = group["lastEvaluation"]
            last = datetime.datetime.fromisoformat(last[:26].rstrip("Z")).replace(
                tzinfo=datetime.timezone.utc).timestamp() if not last.startswith("0001") else 0
            groups[group["name"]] = {"interval": group["interval"], "last": last}
        _, _, metrics = self.site.fetch("metrics")
        for line in metrics.decode().splitlines():
            match = re.match(r'prometheus_rule_group_last_duration_seconds\{rule_group=".*;'
                             r'([^"]+)"\} (\S+)', line)
            if match and match[1] in groups:
                groups[match[1]]["seconds"] = float(match[2])
        return groups

    def away_from_rules(self, seconds):
        """Waits until no korvat rule group that reads the devices is due for SECONDS, nor
        was running a moment ago."""
        def clear():
            now = time.time()
            for name, group in self.rule_groups().items():
                if name == "korvat" or not group["last"]:
                    continue
                since = now - group["last"]
                if since < group.get("seconds", 0) + 2 or \
                        since + seconds > group["interval"]:
                    return False
            return True
        wait_until("a time away from the rules' evaluations", 300, clear, interval=1)

    def cpu_per_load(self, load, loads):
        """Prometheus' CPU seconds per call of LOAD, less what its scrapes take: their rate
        is taken over the scrape interval just before."""
        self.away_from_rules(SCRAPE_SECONDS + 30)
        cpu, wall = self.cpu(), time.monotonic()
        time.sleep(SCRAPE_SECONDS)
        rate = (self.cpu() - cpu) / (time.monotonic() - wall)
        cpu, wall = self.cpu(), time.monotonic()
        for _ in range(loads):
            load()
        spent = self.cpu() - cpu - rate * (time.monotonic() - wall)
        return max(spent, 0) / loads, rate


def answered(site, path):
    """Seconds from the request to the last byte of the answer, and its size."""
    started = time.monotonic()
    status, _, body = site.fetch(path)
    took = time.monotonic() - started
    if status != 200:
        raise AssertionError(f"{path}: {status} {body[:300]!r}")
    return took, len(body)


def site_of_agents(arguments, repetitions, page):
    """The second site: each page answered beside Prometheus' API. Returns rows and details."""
    with console_lab.Site(*arguments) as site:
        page_file = os.path.join(site.work, "agent.prom")
        with open(page_file, "w", encoding="utf-8") as out:
            out.write(page)
        # A week of one device's history, ending before Prometheus starts.
        now = int(time.time())
        openmetrics = os.path.join(site.work, "history.om")
        mac = history(openmetrics, now - 60)
        subprocess.run(["promtool", "tsdb", "create-blocks-from", "openmetrics", "--quiet",
                        openmetrics, site.data], check=True)
        os.remove(openmetrics)
        farm = subprocess.Popen([sys.executable, os.path.join(HERE, "agent_farm.py"), page_file,
                                 FARM_ADDRESS, str(SITE_AGENTS), str(SITE_DEVICES)],
                                stdout=subprocess.PIPE, text=True, start_new_session=True)
        try:
            if farm.stdout.readline().strip() != "listening":
                raise AssertionError("the agent farm did not start")
            return measure_agents(site, repetitions, farm, mac)
        finally:
            farm.terminate()
            farm.wait(10)


def count(site, expression):
    """The number a query of one series answers (a count); 0 when it answers none."""
    found = site.query(expression)
    return int(float(found[0]["value"][1])) if found else 0


def what_the_farm_shows():
    """How many address conflicts, devices gone, new, rolled out and moved the farm's site has."""
    agents = range(SITE_AGENTS)
    return {"conflicts": sum(1 for agent in agents if agent_farm.conflicting(agent)),
            "gone": sum(1 for agent in agents if agent_farm.gone_later(agent)),
            "new": sum(1 for agent in agents if agent_farm.new_later(agent)),
            "rolled out": sum(1 for agent in agents if agent_farm.rolled_out(agent) is not None),
            "moved": sum(1 for agent in agents if agent_farm.readdressed(agent) is not None)}


def check_site_page(site, path, tables, farm, changed):
    """That the site page, drawn, lists the farm's address conflicts, and once the farm has
    changed, its changes and the rollout, so that what is measured is the page with them."""
    drawn_ms(site, path, FILLED, tables)
    shown = {table: site.driver.execute_script(TABLE_TEXT, table)
             for table in ("korvat-conflicts", "korvat-changes", "korvat-rollout")}
    old, new = agent_farm.ROLLOUT
    wanted = {"korvat-conflicts": 2 * farm["conflicts"],
              "korvat-changes": farm["rolled out"] + farm["moved"] if changed else 0,
              "versions": farm["rolled out"] if changed else 0,
              "addresses": farm["moved"] if changed else 0,
              "korvat-rollout": [[old, new, str(farm["rolled out"])]] if changed else []}
    found = {"korvat-conflicts": len(shown["korvat-conflicts"]),
             "korvat-changes": len(shown["korvat-changes"]),
             "versions": sum(1 for row in shown["korvat-changes"]
                             if row[5:6] == [f"{old} → {new}"]),
             "addresses": sum(1 for row in shown["korvat-changes"] if "→" in row[3]),
             "korvat-rollout": shown["korvat-rollout"]}
    if found != wanted:
        raise AssertionError(f"the site page shows {found}, not {wanted}")


def check_search(site, path, tables, rows):
    """That a search that matches every device counts ROWS, every device series Prometheus
    holds, and lists as many as it may. Returns the paths of the queries its script asked
    Prometheus' API, in order."""
    site.requests()
    drawn_ms(site, path, FILLED, tables)
    asked = [url.split(console_lab.PREFIX, 1)[1] for url in site.requests()
             if "/api/v1/" in url]
    matched = site.driver.execute_script(
        "return Number(document.getElementById('korvat-search').dataset.rows);")
    listed = len(site.driver.execute_script(TABLE_TEXT, "korvat-search"))
    held = count(site, "count(korvat_device_timeout_polls)")
    if not matched == held == rows or listed != min(rows, SEARCH_MAX):
        raise AssertionError(f"{path}: {matched} rows match, {listed} listed, Prometheus holds "
                             f"{held} device series, not {rows}")
    return asked


def measure_agents(site, repetitions, farm_process, mac):
    targets = ", ".join(f"'{agent_farm.instance_name(agent)}'"
                        for agent in range(SITE_AGENTS + agent_farm.DOWN_AGENTS))
    site.start_prometheus(
        scrape_interval=f"{SCRAPE_SECONDS}s",
        rules=os.path.join(console_lab.PROMETHEUS_DIR, "rules", "korvat.rules.yml"),
        scrape_configs=["  - job_name: korvat",
                        f"    static_configs: [{{targets: [{targets}]}}]",
                        "    relabel_configs:",
                        "      - {source_labels: [__address__], target_label: __param_agent}",
                        "      - {source_labels: [__address__], target_label: instance}",
                        f"      - {{target_label: __address__, replacement: '{FARM_ADDRESS}'}}"])
    started = time.monotonic()
    farm = what_the_farm_shows()
    rows = SITE_SERIES + farm["gone"] - farm["new"]

    def held(series):
        return lambda: count(site, "count(korvat_device_timeout_polls)") == series

    wait_until(f"Prometheus holding {rows:,} device series", 300, held(rows), interval=5)
    prometheus = Prometheus(site)
    wait_until(f"{farm['conflicts']} address conflicts in the rules", 300,
               lambda: count(site, "count(korvat:address_conflict_devices == 2)") ==
               farm["conflicts"], interval=5)
    changed = SITE_AGENTS >= 100
    if changed:
        # Devices that come are new only once the site was scraped four minutes before.
        time.sleep(max(0, 4.5 * 60 - (time.monotonic() - started)))
        farm_process.send_signal(signal.SIGUSR1)
        wait_until(f"{farm['gone']} devices gone and {farm['new']} new in the rules", 600,
                   lambda: count(site, "count(count by (mac) (korvat:device_quiet_or_gone > 0)) "
                                 "+ count(korvat:device_new_timestamp_seconds)") ==
                   farm["gone"] + farm["new"], interval=5)
        old, new = agent_farm.ROLLOUT

        def all_changed():
            return count(site, "count(korvat:device_change_timestamp_seconds)") == \
                farm["rolled out"] + farm["moved"] and \
                count(site, "count(korvat:device_change_timestamp_seconds"
                      f'{{from_version="{old}",version="{new}"}})') == farm["rolled out"]

        wait_until(f"{farm['rolled out']} devices moved from {old} to {new} and {farm['moved']} "
                   "to another address in the rules", 600, all_changed, interval=5)
        rows = SITE_SERIES
        wait_until(f"Prometheus holding {rows:,} device series", 120, held(rows), interval=5)
    start_browser(site)
    instance = urllib.parse.quote(agent_farm.instance_name(AGENT))
    fragment = f"Sensor-{AGENT:04d}-1"
    # Each page: where it is, and what shows that it is drawn (tables of those ids with at least
    # that many rows).
    site_tables = {"korvat-agents": SITE_AGENTS + agent_farm.DOWN_AGENTS,
                   "korvat-conflicts": 2 * farm["conflicts"]}
    if changed:
        site_tables.update({"korvat-changes": farm["rolled out"] + farm["moved"],
                            "korvat-rollout": 1})
    pages = {"site": ("consoles/korvat.html", site_tables),
             "agent": (f"consoles/korvat.html?instance={instance}",
                       {"korvat-devices": SITE_DEVICES - 1}),
             "search": ("consoles/korvat.html?q=" + urllib.parse.quote(fragment),
                        {"korvat-search": 1}),
             "search every device": ("consoles/korvat.html?q=" + urllib.parse.quote(MATCH_ALL),
                                     {"korvat-search": min(rows, SEARCH_MAX)}),
             "search by letters": ("consoles/korvat.html?q=kiosk", {"korvat-search": 1}),
             "device": ("consoles/korvat-device.html?mac=" + urllib.parse.quote(mac),
                        {"korvat-device-history": 2})}
    check_site_page(site, *pages["site"], farm, changed)
    asked = check_search(site, *pages["search every device"], rows)
    path, tables = pages["search"]
    drawn_ms(site, path, FILLED, tables)
    few = site.driver.execute_script(
        "return Number(document.getElementById('korvat-search').dataset.rows);")
    # Each query that search's script asked, answered by Prometheus' API alone.
    api_queries = {"search every device, through the API alone: " +
                   urllib.parse.unquote(query.split("query=", 1)[-1]): query for query in asked}
    runs = {name: [] for name in ["answered", "api"] + list(pages) + list(api_queries) +
            ["cpu", "api cpu", "search cpu", "rules"]}
    sizes = {}
    for _ in range(repetitions):
        took, sizes["answered"] = answered(site, pages["site"][0])
        runs["answered"].append(took)
        took, sizes["api"] = answered(site, ALL_SERIES)
        runs["api"].append(took)
        # The site page and the search that matches every device are drawn as their CPU time
        # is taken, below.
        for name, (path, tables) in pages.items():
            if name not in ("site", "search every device"):
                runs[name].append(drawn_ms(site, path, FILLED, tables)[0] / 1000)
        for name, path in api_queries.items():
            took, sizes[name] = answered(site, path)
            runs[name].append(took)

        def draw(name):
            path, tables = pages[name]
            runs[name].append(drawn_ms(site, path, FILLED, tables)[0] / 1000)

        cpu, scraping = prometheus.cpu_per_load(lambda: draw("site"), 1)
        runs["cpu"].append(cpu)
        runs["api cpu"].append(prometheus.cpu_per_load(lambda: answered(site, ALL_SERIES), 1)[0])
        runs["search cpu"].append(prometheus.cpu_per_load(lambda: draw("search every device"),
                                                          1)[0])
        groups = prometheus.rule_groups()
        # Per minute: each group's last evaluation time, as often as it runs in a minute.
        runs["rules"].append(sum(group.get("seconds", 0) * 60 / group["interval"]
                                 for group in groups.values()))
    median = {name: statistics.median(values) for name, values in runs.items()}
    api = median["api"]
    size = f"{SITE_AGENTS:,} agents × {SITE_DEVICES} devices"
    table_rows = []
    for name, figure, goal, reference in (
            ("answered", "the site page answered", "at most 1 s", api),
            ("site", "the site page drawn in Chromium", "at most 2 s", api),
            ("cpu", "Prometheus' CPU time per load of the site page, drawn, vs per answer of "
             "its API", "at most 1 s", median["api cpu"]),
            ("agent", "one agent's page drawn", "at most 0.3 s", api),
            ("search", f"a search that matches a few devices (a fragment of a name, {few} rows) "
             "drawn", "at most 0.3 s", api),
            ("search every device", f"a search that matches every device (“{MATCH_ALL}”, "
             f"{rows:,} rows, the first {min(rows, SEARCH_MAX):,} listed) drawn", "at most 2 s",
             api),
            # No goal: on Prometheus 2.42 any query that reads each of 250,000 series costs
            # more than a second of CPU (count(korvat_device_timeout_polls) alone 1.3-2.8 s).
            ("search cpu", "Prometheus' CPU time per load of the search that matches every "
             "device, drawn, vs per answer of its API", "-", median["api cpu"]),
            ("search by letters", "a search by letters alone drawn", "at most 0.3 s", api),
            ("device", "a device's page with a week of history drawn", "at most 0.3 s", api),
            ("rules", "korvat's rules: evaluation time per minute "
             "(prometheus_rule_group_last_duration_seconds)", "at most 10 s", api)):
        versus = "" if name.endswith("cpu") else " vs Prometheus' API answering all device series"
        table_rows.append(f"| console at {size}: {figure}{versus} | {median[name]:.2f} s | "
                          f"{reference:.2f} s | {median[name] / reference:.2f} | {goal} |")
    details = [f"{name}: " + ", ".join(f"{value:.3f}" for value in values) + " s" +
               (f" ({sizes[name]:,} bytes)" if name in sizes else "")
               for name, values in runs.items()]
    old, new = agent_farm.ROLLOUT
    details.append(
        f"the site page listed {farm['conflicts']} address conflicts of 2 devices each" +
        (f", {farm['rolled out'] + farm['moved']} changes ({farm['rolled out']} from {old} to "
         f"{new}, {farm['moved']} of address) and the rollout" if changed else
         ", no changes (the farm changes nothing below 100 agents)") +
        f"; searched for {fragment!r} ({few} rows), {MATCH_ALL!r} ({rows:,} rows, as many as "
        f"Prometheus' count of the device series) and 'kiosk'; the device page of {mac}; "
        f"Prometheus' scrapes took {scraping:.2f} of a core; its rule groups: " +
        ", ".join(f"{name} {group.get('seconds', 0):.3f} s every {group['interval']:.0f} s"
                  for name, group in prometheus.rule_groups().items()))
    return table_rows, details


def main():
    console_lab.require_sealed("console-page.py")
    arguments = sys.argv[1:]
    if len(arguments) not in (2, 3) or (len(arguments) == 3 and not arguments[2].isdigit()):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    repetitions = max(1, int(arguments.pop())) if len(arguments) == 3 else 3
    console_lab.require_tools()
    row, details, page = site_of_ten_thousand(arguments, repetitions)
    print(row, flush=True)
    rows, more = site_of_agents(arguments, repetitions, page)
    print("\n".join(rows))
    print("\n".join(details + more))
    return 0


if __name__ == "__main__":
    sys.exit(main())
