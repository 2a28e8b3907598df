"""console_lab: a site for the Prometheus console, built of real parts in a sealed lab.

A site is device networks, each a test lab of tests/lab/lab.sh (a finder namespace and a devices
namespace joined by kvlab0), with korvat-device in the devices namespace and one korvat-scan
agent in the finder. Each finder has a second link, kvlabp, to the namespace this runs in, where
Debian's Prometheus scrapes every agent and serves the console from the source tree, and where
Debian's Chromium, driven by Selenium, reads it. Used by tests/lab/console-in-browser and
bench/console-page.py. Needs root, and refuses to run outside a sealed network namespace.
"""

import base64
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAB = os.path.join(ROOT, "tests", "lab", "lab.sh")
SEALED = os.path.join(ROOT, "tests", "support", "sealed-network")
# The console as the source tree has it, or as installed (KORVAT_PROMETHEUS_DIR=/etc/prometheus):
# consoles/, console_libraries/ and rules/korvat.rules.yml.
PROMETHEUS_DIR = os.environ.get("KORVAT_PROMETHEUS_DIR", os.path.join(ROOT, "prometheus"))
PROMETHEUS_ADDRESS = "127.0.0.1:9090"
# Every link of the console must work under a path prefix, as behind a proxy.
PREFIX = "/prom/"
PASSWORD = "right horse"
TOOLS = {"prometheus": "prometheus (Debian package prometheus)",
         "chromium": "chromium (Debian package chromium)",
         "chromedriver": "chromedriver (Debian package chromium-driver)",
         "curl": "curl", "openssl": "openssl", "htpasswd": "htpasswd (apache2-utils)"}


class Missing(Exception):
    """A tool this needs is not installed, or the lab cannot be built here (not root)."""


def require_sealed(who):
    """Exits with 1, as every lab program does, unless nothing sent here can leave the machine."""
    if subprocess.run([SEALED, who]).returncode != 0:
        raise SystemExit(1)


def require_tools():
    missing = [why for tool, why in TOOLS.items() if shutil.which(tool) is None]
    try:
        import selenium  # noqa: F401 (only whether it is there)
    except ImportError:
        missing.append("selenium (Debian package python3-selenium)")
    if missing:
        raise Missing("not installed: " + ", ".join(missing))
    check = subprocess.run(["bash", LAB, "check"], capture_output=True, text=True)
    if check.returncode != 0:
        raise Missing("no network lab here: " + check.stderr.strip())


def wait_until(what, seconds, probe, interval=0.25):
    """Calls probe until it returns something true, and returns that; fails after the limit."""
    deadline = time.monotonic() + seconds
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds} s")
        time.sleep(interval)


class Network:
    """One device network with its agent: lab NAME, the agent's metrics at ADDRESS:9815."""

    def __init__(self, site, index, device_addresses):
        self.site = site
        self.index = index
        self.name = f"kvcon-{os.getpid()}-{index}"
        self.subnet = (os.getpid() * 7 + index) % 250 + 1
        self.link = f"kvlab{os.getpid() % 100000}p{index}"
        self.processes = {}
        self.tls = False
        up = subprocess.run(["bash", LAB, "up", self.name, "--subnet", str(self.subnet),
                             "--device-addresses", str(device_addresses)],
                            capture_output=True, text=True)
        if up.returncode != 0:
            raise RuntimeError(f"lab.sh up {self.name}: {up.stderr.strip()}")
        info = dict(line.split("=", 1) for line in up.stdout.split())
        self.finder = info["finder_namespace"]
        self.device_addresses = info["device_addresses"].split(",")
        self.broadcast = info["broadcast_address"]
        # The agent's side of the link to Prometheus; made inside the finder, as lab.sh does.
        here, there = f"10.78.{self.subnet}.1", f"10.78.{self.subnet}.2"
        for command in (
                ["ip", "link", "add", self.link, "type", "veth", "peer", "name", "kvlabp",
                 "netns", self.finder],
                ["ip", "addr", "add", f"{here}/24", "dev", self.link],
                ["ip", "link", "set", self.link, "up"],
                ["ip", "-n", self.finder, "addr", "add", f"{there}/24", "dev", "kvlabp"],
                ["ip", "-n", self.finder, "link", "set", "kvlabp", "up"]):
            subprocess.run(command, check=True)
        self.address = there
        self.instance = f"{there}:9815"

    def start(self, key, side, command, log):
        process = subprocess.Popen(["bash", LAB, side, self.name] + command,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.processes[key] = process
        return process

    def start_devices(self, key, source_index, arguments):
        """korvat-device answering from one of the devices namespace's addresses, or from a list
        of them (the index of each device's, in turn, as korvat-device takes --source)."""
        indexes = source_index if isinstance(source_index, (list, tuple)) else [source_index]
        sources = ",".join(self.device_addresses[index] for index in indexes)
        log_path = os.path.join(self.site.work, f"{self.name}-{key}.log")
        log = open(log_path, "w")
        process = self.start(key, "devices",
                             [self.site.device, "--source", sources, "--duration", "900"] +
                             arguments, log)
        wait_until(f"korvat-device {key} listening", 20,
                   lambda: process.poll() is not None or "listening" in open(log_path).read())
        if process.poll() is not None:
            raise RuntimeError(f"korvat-device {key} ended: {open(log_path).read()}")

    def start_agent(self, tls=False):
        arguments = [self.site.scan, "--interface", "kvlab0", "--metrics", self.instance]
        if tls:
            self.tls = True
            self.site.make_certificate(self.address)
            arguments += ["--web.config.file", os.path.join(self.site.work, "web.yml")]
        log = open(os.path.join(self.site.work, f"{self.name}-agent.log"), "w")
        self.start("agent", "finder", arguments, log)
        wait_until(f"the agent {self.instance} serving", 30, lambda: self.metrics() is not None)

    def stop_agent(self):
        agent = self.processes["agent"]
        agent.send_signal(signal.SIGCONT)  # a stalled agent ends too
        agent.terminate()
        agent.wait(15)

    def stall_agent(self, stalled=True):
        """Stops the agent's poll cycle (SIGSTOP of its main process, which lab.sh runs as
        itself; its metrics server, a child, goes on answering), or lets it go on."""
        self.processes["agent"].send_signal(signal.SIGSTOP if stalled else signal.SIGCONT)

    def metrics(self):
        """The agent's own /metrics page, as Prometheus gets it; None when it does not answer."""
        scheme = "https" if self.tls else "http"
        request = urllib.request.Request(f"{scheme}://{self.instance}/metrics")
        context = None
        if self.tls:
            context = ssl.create_default_context(cafile=os.path.join(self.site.work, "ca.crt"))
            token = base64.b64encode(f"prometheus:{PASSWORD}".encode()).decode()
            request.add_header("Authorization", "Basic " + token)
        try:
            with urllib.request.urlopen(request, timeout=10, context=context) as answer:
                return answer.read().decode()
        except OSError:
            return None

    def device_series(self):
        """korvat_device_timeout_polls of the agent's page, in its order: dicts of the labels
        and the timeout. None when the agent does not answer."""
        state = self.devices()
        return state and state[0]

    def devices(self):
        """The device series of the agent's page, and its korvat_devices; None when it does
        not answer."""
        page = self.metrics()
        if page is None:
            return None
        samples = parse_metrics(page)
        series = [dict(labels, timeout=int(value)) for name, labels, value in samples
                  if name == "korvat_device_timeout_polls"]
        count = [value for name, _, value in samples if name == "korvat_devices"]
        return series, count[0] if count else None


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def unescape(value):
    return re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), value)


def parse_metrics(page):
    """The samples of a text exposition page: (name, labels, value) in the page's order."""
    samples = []
    for line in page.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        if not match:
            raise AssertionError(f"not a sample: {line!r}")
        labels = {key: unescape(value) for key, value in LABEL.findall(match.group(2) or "")}
        samples.append((match.group(1), labels, match.group(3)))
    return samples


class Site:
    """Device networks, their agents, Prometheus and Chromium; everything ends with it."""

    def __init__(self, scan, device):
        self.scan = scan
        self.device = device
        self.work = tempfile.mkdtemp(prefix="korvat-console.", dir=os.environ.get("TMPDIR"))
        self.networks = []
        self.data = os.path.join(self.work, "data")
        # What the browser downloads.
        self.downloads = os.path.join(self.work, "downloads")
        self.prometheus = None
        self.prometheus_config = None
        self.driver = None
        self.certificate_made = False

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def add_network(self, device_addresses=1):
        network = Network(self, len(self.networks) + 1, device_addresses)
        self.networks.append(network)
        return network

    def make_certificate(self, address):
        """A throwaway CA, a certificate for the agent's address, a bcrypt password: web.yml."""
        script = r"""set -e; cd "$1"
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -keyout ca.key -out ca.crt -days 2 -subj /CN=korvat-test-ca 2>/dev/null
            openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -keyout tls.key -out tls.csr -subj "/CN=$2" 2>/dev/null
            printf 'subjectAltName=IP:%s\n' "$2" >san
            openssl x509 -req -in tls.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
                -out tls.crt -days 2 -extfile san 2>/dev/null
            printf 'tls_server_config:\n  cert_file: %s/tls.crt\n  key_file: %s/tls.key\n' \
                "$PWD" "$PWD" >web.yml
            printf 'basic_auth_users:\n  prometheus: %s\n' \
                "$(htpasswd -nbBC 10 prometheus "$3" | cut -d: -f2-)" >>web.yml"""
        subprocess.run(["bash", "-c", script, "make", self.work, address, PASSWORD], check=True)

    def lab_rules(self):
        """korvat.rules.yml with each of its minutes made two seconds: the lab sees in seconds
        what a site sees in minutes (devices gone, new devices), with the rules as they are."""
        with open(os.path.join(PROMETHEUS_DIR, "rules", "korvat.rules.yml"),
                  encoding="utf-8") as rules:
            text = rules.read()
        scaled, count = re.subn(r"\b(\d+)m\b", lambda minutes: f"{2 * int(minutes[1])}s", text)
        if "interval: 2s" not in scaled or count < 5:
            raise AssertionError(f"korvat.rules.yml has no rule intervals in minutes: {text}")
        path = os.path.join(self.work, "korvat.rules.yml")
        with open(path, "w", encoding="utf-8") as out:
            out.write(scaled)
        return path

    def url(self, path):
        return f"http://{PROMETHEUS_ADDRESS}{PREFIX}{path.lstrip('/')}"

    def start_prometheus(self, scrape_interval="1s", rules=None, scrape_configs=None):
        """Prometheus with the console, scraping every agent (one job per way of scraping:
        plain, and HTTPS with the password), or as SCRAPE_CONFIGS (lines of YAML) say, and
        evaluating RULES (by default the lab's, korvat.rules.yml in seconds). Its data goes
        to self.data, where blocks made beforehand are read too."""
        jobs = {}
        for network in self.networks:
            jobs.setdefault(network.tls, []).append(f"'{network.instance}'")
        lines = []
        for tls, targets in jobs.items():
            lines.append(f"  - job_name: {'korvat-https' if tls else 'korvat'}")
            if tls:
                lines += ["    scheme: https",
                          f"    tls_config: {{ca_file: '{self.work}/ca.crt'}}",
                          f"    basic_auth: {{username: prometheus, password: '{PASSWORD}'}}"]
            lines.append(f"    static_configs: [{{targets: [{', '.join(targets)}]}}]")
        config = os.path.join(self.work, "prometheus.yml")
        self.prometheus_config = (config, scrape_interval, scrape_configs or lines)
        self.write_prometheus_config(rules or self.lab_rules())
        log = open(os.path.join(self.work, "prometheus.log"), "w")
        self.prometheus = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={self.data}",
             f"--web.listen-address={PROMETHEUS_ADDRESS}",
             f"--web.external-url=http://{PROMETHEUS_ADDRESS}{PREFIX}",
             f"--web.console.templates={os.path.join(PROMETHEUS_DIR, 'consoles')}",
             f"--web.console.libraries={os.path.join(PROMETHEUS_DIR, 'console_libraries')}",
             "--log.level=warn"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)

        def ready():
            if self.prometheus.poll() is not None:
                raise AssertionError("prometheus ended: " + self.prometheus_log())
            return self.fetch("-/ready")[0] == 200

        wait_until("prometheus ready", 120, ready)

    def write_prometheus_config(self, rules):
        config, interval, scrape_configs = self.prometheus_config
        with open(config, "w") as out:
            out.write(f"global:\n  scrape_interval: {interval}\n"
                      f"  scrape_timeout: {interval}\n"
                      f"  evaluation_interval: {interval}\n")
            out.write(f"rule_files: ['{rules}']\n" if rules else "rule_files: []\n")
            out.write("scrape_configs:\n")
            out.write("\n".join(scrape_configs) + "\n")

    def reload_prometheus(self, rules):
        """Prometheus reads its configuration again (SIGHUP), now evaluating RULES (a file), or
        none when RULES is None, as at a site without korvat's rules; returns once it has."""
        success = "prometheus_config_last_reload_success_timestamp_seconds"

        def reloads():
            _, _, page = self.fetch("metrics")
            lines = [line for line in page.decode().splitlines()
                     if line.startswith("prometheus_config_last_reload")]
            return {name: float(value) for name, _, value in parse_metrics("\n".join(lines))}

        def reloaded():
            now = reloads()
            return now if now.get(success, 0) > before else None

        before = reloads().get(success, 0)
        # Its times are whole seconds: a reload in the same second as the last would not show.
        time.sleep(max(0, before + 1.1 - time.time()))
        self.write_prometheus_config(rules)
        self.prometheus.send_signal(signal.SIGHUP)
        state = wait_until("Prometheus reading its configuration again", 60, reloaded)
        if state.get("prometheus_config_last_reload_successful") != 1:
            raise AssertionError("Prometheus refused its configuration: " + self.prometheus_log())

        def groups_as_configured():
            status, _, body = self.fetch("api/v1/rules")
            return status == 200 and \
                bool(json.loads(body)["data"]["groups"]) == (rules is not None)

        wait_until("Prometheus' rule groups as configured", 30, groups_as_configured)

    def prometheus_log(self):
        return open(os.path.join(self.work, "prometheus.log")).read()[-3000:]

    def fetch(self, path):
        """(status, content type, body) of a path under Prometheus' prefix."""
        try:
            with urllib.request.urlopen(self.url(path), timeout=30) as answer:
                return answer.status, answer.headers.get("Content-Type", ""), answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type", ""), error.read()
        except OSError:
            return 0, "", b""

    def query(self, expression):
        status, _, body = self.fetch("api/v1/query?query=" + urllib.parse.quote(expression))
        if status != 200:
            return None
        return json.loads(body)["data"]["result"]

    def start_browser(self, width=1280, height=1024):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--disable-default-apps", "--no-first-run", "--hide-scrollbars",
                         "--force-device-scale-factor=1", f"--window-size={width},{height}",
                         "--user-data-dir=" + os.path.join(self.work, "chromium")):
            options.add_argument(argument)
        os.makedirs(self.downloads, exist_ok=True)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads, "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
            "safebrowsing.enabled": False})
        # The browser's console, and its network events: every request a page makes.
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        # An alert stays open for the test to find, rather than being dismissed by the driver.
        options.set_capability("unhandledPromptBehavior", "ignore")
        service = Service(shutil.which("chromedriver"),
                          log_path=os.path.join(self.work, "chromedriver.log"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(120)
        # Downloads go to self.downloads without asking, headless as it is.
        from selenium.common.exceptions import WebDriverException
        try:
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
                "behavior": "allow", "downloadPath": self.downloads})
        except WebDriverException:  # a driver that passes on only the page's own commands
            self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {
                "behavior": "allow", "downloadPath": self.downloads})
        return self.driver

    def requests(self):
        """The URLs the browser asked for since the last call, in order."""
        urls = []
        for entry in self.driver.get_log("performance"):
            event = json.loads(entry["message"])["message"]
            if event.get("method") == "Network.requestWillBeSent":
                urls.append(event["params"]["request"]["url"])
        return urls

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:  # the browser may be gone already; the sandbox ends the rest
                pass
            self.driver = None
        if self.prometheus is not None and self.prometheus.poll() is None:
            self.prometheus.terminate()
            try:
                self.prometheus.wait(20)
            except subprocess.TimeoutExpired:
                self.prometheus.kill()
                self.prometheus.wait()
        for network in self.networks:
            for process in network.processes.values():
                if process.poll() is None:
                    try:
                        os.killpg(process.pid, signal.SIGCONT)
                        os.killpg(process.pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
            subprocess.run(["bash", LAB, "down", network.name], capture_output=True)
            subprocess.run(["ip", "link", "del", network.link], capture_output=True)
            for process in network.processes.values():
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(self.work, ignore_errors=True)
