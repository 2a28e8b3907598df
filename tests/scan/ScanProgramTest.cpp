#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <regex>

#include <string>
#include <vector>

#include "support/NamedCase.h"
#include "support/OwnNetwork.h"

namespace korvat {
namespace {

using testing::PrintTo;

struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Bad command lines open no socket, so they run right here.
Ran RunScan(const QStringList& arguments) {
    QProcess scan;
    scan.start(KORVAT_SCAN, arguments);
    Ran ran;
    if (!scan.waitForFinished(10'000)) {
        scan.kill();
        scan.waitForFinished();
        return ran;
    }
    ran.exitCode = scan.exitStatus() == QProcess::NormalExit ? scan.exitCode() : -1;
    ran.out = scan.readAllStandardOutput().toStdString();
    ran.err = scan.readAllStandardError().toStdString();
    return ran;
}

struct ArgumentsCase {
    const char* name;
    QStringList arguments;
    const char* message;
};

class ScanCommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ScanCommandLine, BadArgumentsGiveTheMessageAndTheUsageOnStandardErrorAndExit2) {
    const Ran ran = RunScan(GetParam().arguments);
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with(std::string("korvat-scan: ") + GetParam().message +
                                    "\nUsage: korvat-scan [OPTION]...\n"))
        << ran.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanCommandLine,
    ::testing::Values(ArgumentsCase{"Unknown", {"--watch"}, "Unknown option 'watch'."},
                      ArgumentsCase{"BadCount",
                                    {"--polls=none"},
                                    "--polls wants a whole number of at least 1, not 'none'"},
                      ArgumentsCase{"Operand", {"eth0"}, "unexpected argument 'eth0'"}),
    testing::kCaseName);

// A web configuration it will not start with is named with its key, before anything starts:
// no socket is opened, so this too runs right here.
TEST(ScanProgram, RefusesAWebConfigurationWithExit2BeforeAnythingStarts) {
    // Without --metrics too: the service names its web configuration whatever its options.
    for (const QStringList& metrics : {QStringList{"--metrics", "9815"}, QStringList{}}) {
        const Ran ran = RunScan(metrics + QStringList{"--web.config.file", KORVAT_SOURCE_DIR
                                                      "/tests/web/configs/misspelt-tls-key.yml"});
        EXPECT_EQ(ran.exitCode, 2) << metrics.join(' ').toStdString();
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "korvat-scan: web configuration " KORVAT_SOURCE_DIR
                           "/tests/web/configs/misspelt-tls-key.yml: unknown key "
                           "tls_server_config.certfile\n");
    }
}

TEST(ScanProgram, HelpAndVersionGoToStandardOutputWithExit0) {
    const Ran help = RunScan({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: korvat-scan [OPTION]...\n")) << help.out;
    EXPECT_EQ(help.err, "");
    const Ran version = RunScan({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(
        std::regex_search(version.out, std::regex("^korvat-scan [0-9]+\\.[0-9]+\\.[0-9]+\n$")))
        << version.out;
}

QString InOwnNetwork(const QString& script) {
    QProcessEnvironment environment;
    environment.insert("SCAN", KORVAT_SCAN);
    return testing::RunInOwnNetwork(script, environment);
}

// A second copy meets the port in use and ends with 1; the first goes on, and SIGTERM ends it
// at once with 0, its socket closed.
TEST(ScanProgram, HoldsThePortAndEndsWith0OnSigterm) {
    const QString output = InOwnNetwork(R"(
        "$SCAN" --interface lo >/dev/null 2>&1 & first=$!
        for i in $(seq 400); do ss -Hlun 'sport = :15192' | grep -q . && break; sleep 0.05; done
        "$SCAN" --once 2>&1; echo "second exit $?"
        sleep 0.3
        kill -0 $first && echo "first alive"
        start=$(date +%s%N)
        kill -TERM $first; wait $first; code=$?
        echo "first exit $code after $(( ($(date +%s%N) - start) / 1000000 )) ms"
        ss -Hlun 'sport = :15192' | grep -q . || echo "port free"
    )");
    EXPECT_TRUE(
        output.contains("korvat-scan: Could not bind socket. Address and port are already "
                        "in use.\nsecond exit 1\nfirst alive\nfirst exit 0 after "))
        << output.toStdString();
    const QRegularExpressionMatch ended = QRegularExpression("after (\\d+) ms").match(output);
    ASSERT_TRUE(ended.hasMatch()) << output.toStdString();
    EXPECT_LT(ended.captured(1).toInt(), 1000);
    EXPECT_TRUE(output.contains("port free\n")) << output.toStdString();
}

TEST(ScanProgram, OnceOnLoopbackPrintsOneEmptyTableAndEndsWith0) {
    const QString output = InOwnNetwork(R"(
        "$SCAN" --once --interface lo | od -An -c; echo "exit ${PIPESTATUS[0]}"
    )");
    EXPECT_EQ(output.simplified(), "\\n exit 0") << output.toStdString();
}

// A link that is down, a missing interface and one without an IPv4 address are not polled,
// and the run says why.
TEST(ScanProgram, OnceWhosePollCannotBeSentEndsWith1) {
    const QString output = InOwnNetwork(R"(
        ip link add kvlab0 type veth peer name kvlab1
        ip addr add 10.99.0.1/24 dev kvlab0
        "$SCAN" --once --interface kvlab0; echo "exit $?"
        "$SCAN" --once --interface kvlab9; echo "exit $?"
        "$SCAN" --once --interface kvlab1; echo "exit $?"
    )");
    EXPECT_EQ(output.toStdString(),
              "korvat-scan: interface 'kvlab0' is down\nexit 1\n"
              "korvat-scan: no interface named 'kvlab9'\nexit 1\n"
              "korvat-scan: interface 'kvlab1' has no IPv4 address\nexit 1\n");
}

// A run asked for a number of tables would never have them all: --polls ends as --once does.
TEST(ScanProgram, PollsWhosePollCannotBeSentEndsWith1) {
    const QString output = InOwnNetwork(R"(
        ip link add kvlab0 type veth peer name kvlab1
        ip addr add 10.99.0.1/24 dev kvlab0
        timeout 30 "$SCAN" --polls 1 --interface kvlab0; echo "exit $?"
        timeout 30 "$SCAN" --polls 3 --json --interface kvlab0; echo "exit $?"
    )");
    EXPECT_EQ(output.toStdString(),
              "korvat-scan: interface 'kvlab0' is down\nexit 1\n"
              "korvat-scan: interface 'kvlab0' is down\nexit 1\n");
}

// Once nobody reads its output the run ends at once with 0: heard from the pipe as soon as
// head has read the first table, not at the next write a poll period later, so no second poll
// goes out (it would at 7777 ms). So too when it was started with SIGPIPE ignored.
TEST(ScanProgram, EndsAtOnceWith0WhenItsReaderGoesAway) {
    const QString output = InOwnNetwork(R"(
        for ignored in no yes; do
            [ $ignored = yes ] && trap '' PIPE
            start=$(date +%s%N)
            timeout 30 "$SCAN" --interface lo 2>&1 | head -n1 | od -An -c
            echo "SIGPIPE ignored: $ignored, exit ${PIPESTATUS[0]}" \
                 "after $(( ($(date +%s%N) - start) / 1000000 )) ms"
        done
    )");
    const QRegularExpression ended(
        "^ +\\\\n\nSIGPIPE ignored: no, exit 0 after (\\d+) ms\n"
        " +\\\\n\nSIGPIPE ignored: yes, exit 0 after (\\d+) ms\n$");
    const QRegularExpressionMatch match = ended.match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 6000);
    EXPECT_LT(match.captured(2).toInt(), 6000);
}

// Every write is checked: output that cannot be written ends the run with 1 and says why.
TEST(ScanProgram, OutputThatCannotBeWrittenEndsWith1) {
    const QString output = InOwnNetwork(R"(
        timeout 30 "$SCAN" --interface lo >/dev/full; echo "exit $?"
    )");
    EXPECT_EQ(output.toStdString(),
              "korvat-scan: cannot write to standard output: No space left on device\nexit 1\n");
}

// As an agent: /metrics answers while it runs, nothing is printed per refresh in a pipe, and a
// metrics port in use ends it with 1.
TEST(ScanProgram, ServesMetricsAndPrintsNothingInAPipe) {
    const QString output = InOwnNetwork(R"sh(
        "$SCAN" --interface lo --metrics 9815 >scan.out 2>scan.err & scan=$!
        for i in $(seq 600); do
            curl -sf http://127.0.0.1:9815/metrics | grep -q '^korvat_devices 0$' && break
            sleep 0.05
        done
        curl -s -D headers.txt -o page.txt http://127.0.0.1:9815/metrics
        tr -d '\r' <headers.txt | grep -i -e '^HTTP/' -e '^content-type:'
        grep -e '^korvat_devices ' -e '^korvat_polls_total ' -e '^korvat_scan_build_info' page.txt
        grep -c '^korvat_last_refresh_timestamp_seconds [0-9]*\.[0-9][0-9][0-9]$' page.txt
        echo "other path $(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:9815/x)"
        echo "ipv6 $(curl -s -o /dev/null -w '%{http_code}' 'http://[::1]:9815/metrics')"
        kill -TERM $scan; wait $scan; echo "exit $?"
        echo "printed $(wc -c <scan.out) bytes, complained $(wc -c <scan.err) bytes"
        python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 9816)); s.listen(); print("held", flush=True)
time.sleep(30)' & holder=$!
        for i in $(seq 200); do ss -Hltn 'sport = :9816' | grep -q . && break; sleep 0.05; done
        "$SCAN" --interface lo --metrics 127.0.0.1:9816; echo "exit $?"
        kill $holder
    )sh");
    EXPECT_EQ(output.toStdString(),
              "HTTP/1.1 200 OK\n"
              "Content-Type: text/plain; version=0.0.4; charset=utf-8\n"
              "korvat_devices 0\n"
              "korvat_polls_total 1\n"
              "korvat_scan_build_info{version=\"" KORVAT_VERSION_TEXT
              "\"} 1\n"
              "1\n"
              "other path 404\n"
              "ipv6 000\n"
              "exit 0\n"
              "printed 0 bytes, complained 0 bytes\n"
              "held\n"
              "korvat-scan: cannot serve metrics on 127.0.0.1:9816: Address already in use\n"
              "exit 1\n");
}

// HTTP as clients expect it of an exporter, asked with curl (and a bare socket where curl
// would mend the request): each line the status and what matters of the answer.
TEST(ScanProgram, AnswersHttpAsClientsExpect) {
    const QString output = InOwnNetwork(R"sh(
        "$SCAN" --interface lo --metrics 9815 >/dev/null 2>&1 & scan=$!
        url=http://127.0.0.1:9815
        for i in $(seq 600); do
            curl -sf $url/metrics | grep -q '^korvat_devices 0$' && break
            sleep 0.05
        done
        cd "$(mktemp -d)"
        ask() { curl -s -o body -D head -w '%{http_code}' "$@"; }
        header() { tr -d '\r' <head | grep -i "^$1:" | cut -d' ' -f2- | paste -sd' '; }
        echo "GET /metrics $(ask $url/metrics) $(header content-type)" \
             "vary=$(header vary) encoding=$(header content-encoding)"
        cp body plain
        echo "HEAD /metrics $(ask -I $url/metrics) length is the page's:" \
             "$([ "$(header content-length)" = "$(wc -c <plain)" ] && echo yes)"
        echo "gzip $(ask -H 'Accept-Encoding: gzip' $url/metrics)" \
             "encoding=$(header content-encoding) vary=$(header vary) same page:" \
             "$(gunzip <body | grep -v _total | cmp -s - <(grep -v _total plain) && echo yes)"
        echo "gzip refused $(ask -H 'Accept-Encoding: gzip;q=0, br' $url/metrics)" \
             "encoding=$(header content-encoding)"
        for method in POST PUT DELETE OPTIONS; do
            echo "$method /metrics $(ask -X $method $url/metrics) allow=$(header allow)"
        done
        echo "GET / $(ask $url/) $(header content-type) links: $(grep -c 'href="/metrics"' body)"
        echo "POST / $(ask -X POST $url/) allow=$(header allow)"
        echo "GET /other $(ask $url/other)"
        echo "long URL $(ask "$url/$(head -c 20000 /dev/zero | tr '\0' a)")"
        echo "long header $(ask -H "X-Long: $(head -c 20000 /dev/zero | tr '\0' a)" $url/metrics)"
        echo "GET with a body $(ask -X GET -d hello $url/metrics)"
        echo "kept alive: $(curl -sv -o /dev/null -o /dev/null $url/metrics $url/ 2>&1 |
                           grep -c 'Re-using existing connection')"
        python3 - <<'PY'
import socket, time
for name, request in [
        ("Connection: close", b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
        ("HTTP/1.0", b"GET /metrics HTTP/1.0\r\n\r\n")]:
    s = socket.create_connection(("127.0.0.1", 9815))
    s.settimeout(5)
    s.sendall(request)
    data, started = b"", time.monotonic()
    try:
        while piece := s.recv(65536):
            data += piece
        ended = "closed at once" if time.monotonic() - started < 2 else "closed late"
    except socket.timeout:
        ended = "held open"
    status = data.split(b"\r\n")[0].decode()
    print(f"{name}: {status}, {ended}")
PY
        kill -TERM $scan; wait $scan; echo "exit $?"
    )sh");
    EXPECT_EQ(output.toStdString(),
              "GET /metrics 200 text/plain; version=0.0.4; charset=utf-8 vary=Accept-Encoding "
              "encoding=\n"
              "HEAD /metrics 200 length is the page's: yes\n"
              "gzip 200 encoding=gzip vary=Accept-Encoding same page: yes\n"
              "gzip refused 200 encoding=\n"
              "POST /metrics 405 allow=GET, HEAD\n"
              "PUT /metrics 405 allow=GET, HEAD\n"
              "DELETE /metrics 405 allow=GET, HEAD\n"
              "OPTIONS /metrics 405 allow=GET, HEAD\n"
              "GET / 200 text/html; charset=utf-8 links: 1\n"
              "POST / 405 allow=GET, HEAD\n"
              "GET /other 404\n"
              "long URL 414\n"
              "long header 431\n"
              "GET with a body 400\n"
              "kept alive: 1\n"
              "Connection: close: HTTP/1.1 200 OK, closed at once\n"
              "HTTP/1.0: HTTP/1.1 200 OK, closed at once\n"
              "exit 0\n");
}

// Passwords as guessers and Prometheus meet them: each address may spend five checks that are
// not right, then gets 429 with when to come back, without a check; but a password found right
// from that address before is let in at once, and so is the right one from another address.
// A connection that sends nothing is closed within a few seconds, while one served a page is
// kept and serves the next scrape.
TEST(ScanProgram, HoldsPasswordGuessersBackAndKeepsAServedConnection) {
    const QString output = InOwnNetwork(R"sh(
        "$SCAN" --interface lo --metrics 9815 --web.config.file )sh" KORVAT_SOURCE_DIR
                                        R"sh(/tests/web/configs/users-only.yml >/dev/null 2>&1 &
        scan=$!
        url=http://127.0.0.1:9815/metrics
        for i in $(seq 600); do
            curl -sf -u 'alice:correct horse' $url | grep -q '^korvat_devices 0$' && break
            sleep 0.05
        done
        cd "$(mktemp -d)"
        ask() { curl -s -o /dev/null -D head -w '%{http_code}' "$@" $url; }
        echo "none $(ask)"
        echo "right $(ask -u 'alice:correct horse')"
        echo "wrong $(for i in 1 2 3 4 5; do ask -u alice:wrong$i; echo -n ' '; done)"
        echo "sixth $(ask -u alice:wrong6)" \
             "come back in 1 to 12 s: $(tr -d '\r' <head | grep -i '^retry-after:' | cut -d' ' -f2 |
                                        awk '$1 >= 1 && $1 <= 12 { print "yes" }')"
        echo "unknown user $(ask -u mallory:x)"
        echo "right, past the share $(ask -u 'alice:correct horse')"
        echo "right, another address $(ask --interface 127.0.0.2 -u 'alice:correct horse')"
        python3 - <<'PY'
import base64, http.client, socket, time
silent = socket.create_connection(("127.0.0.1", 9815), source_address=("127.0.0.3", 0))
silent.settimeout(30)
served = http.client.HTTPConnection("127.0.0.1", 9815, timeout=30,
                                    source_address=("127.0.0.4", 0))
auth = {"Authorization": "Basic " + base64.b64encode(b"alice:correct horse").decode()}
served.request("GET", "/metrics", headers=auth)
print("served", served.getresponse().read().count(b"korvat_devices 0"))
port = served.sock.getsockname()[1]
started = time.monotonic()
closed = silent.recv(1) == b""
print("silent closed within 10 s:", closed and time.monotonic() - started < 10)
time.sleep(1)
served.request("GET", "/metrics", headers=auth)
again = served.getresponse().status
print("served again", again, "on the same connection:", served.sock.getsockname()[1] == port)
PY
        kill -TERM $scan; wait $scan; echo "exit $?"
    )sh");
    EXPECT_EQ(output.toStdString(),
              "none 401\n"
              "right 200\n"
              "wrong 401 401 401 401 401 \n"
              "sixth 429 come back in 1 to 12 s: yes\n"
              "unknown user 429\n"
              "right, past the share 200\n"
              "right, another address 200\n"
              "served 1\n"
              "silent closed within 10 s: True\n"
              "served again 200 on the same connection: True\n"
              "exit 0\n");
}

// SIGHUP ends a run, as a terminal's hang-up should; given a web configuration, it reads that
// again instead and never ends the run, with --metrics or without, so that a service's reload
// cannot stop it.
TEST(ScanProgram, SighupEndsARunButReadsAWebConfigurationAgain) {
    const QString output = InOwnNetwork(R"sh(
        cd "$(mktemp -d)"
        for config in "" )sh" KORVAT_SOURCE_DIR R"sh(/tests/web/configs/users-only.yml; do
            "$SCAN" --interface lo ${config:+--web.config.file "$config"} >scan.out 2>scan.err &
            scan=$!
            for i in $(seq 600); do [ -s scan.out ] && break; sleep 0.05; done
            kill -HUP $scan
            sleep 1
            if kill -0 $scan 2>/dev/null; then
                echo -n "${config:+with a web configuration}: running after SIGHUP; "
                kill -TERM $scan
            else
                echo -n "without: "
            fi
            wait $scan
            echo "exit $?, complained $(wc -c <scan.err) bytes"
        done
    )sh");
    EXPECT_EQ(output.toStdString(),
              "without: exit 0, complained 0 bytes\n"
              "with a web configuration: running after SIGHUP; exit 0, complained 0 bytes\n");
}

// systemctl reload may come at any moment: SIGHUP every millisecond from the agent's first
// instruction (when it holds SIGHUP back, as /proc shows) through its first 100 ms, and again
// every millisecond from SIGTERM to its end, never ends it by the signal. Each run starts
// afresh, so the storm meets it at a different step of its start each time.
TEST(ScanProgram, SighupAtAnyMomentNeverEndsAnAgentWithAWebConfiguration) {
    const QString output = InOwnNetwork(QString(R"sh(
        cd "$(mktemp -d)"
        python3 - ")sh" KORVAT_SOURCE_DIR R"sh(/tests/web/configs/users-only.yml" <<'PY'
import os, signal, subprocess, sys, time

def holds_sighup(pid):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("SigBlk:"):
                return int(line.split()[1], 16) & (1 << (signal.SIGHUP - 1))
    except OSError:
        pass
    return False

def storm(scan, until):
    while until() and scan.poll() is None:
        try:
            os.kill(scan.pid, signal.SIGHUP)
        except ProcessLookupError:
            break
        time.sleep(0.001)

outcomes = []
for run in range(8):
    scan = subprocess.Popen([os.environ["SCAN"], "--interface", "lo", "--metrics", "9815",
                             "--web.config.file", sys.argv[1]],
                            stdout=subprocess.DEVNULL, stderr=open("scan.err", "w"))
    end = time.monotonic() + 10
    while not holds_sighup(scan.pid) and scan.poll() is None and time.monotonic() < end:
        pass
    start = time.monotonic()
    storm(scan, lambda: time.monotonic() - start < 0.1)
    time.sleep(0.3)
    alive = scan.poll() is None
    scan.send_signal(signal.SIGTERM)
    storm(scan, lambda: True)
    outcomes.append("alive after the storm, exit %d" % scan.wait() if alive
                    else "ended in the storm, exit %d" % scan.wait())
print("\n".join(sorted(set(outcomes))))
# Each storm reads the configuration again, a line each time; nothing else is said.
print("".join(line for line in open("scan.err") if not line.endswith(" reloaded\n")), end="")
PY
    )sh"));
    EXPECT_EQ(output.toStdString(), "alive after the storm, exit 0\n");
}

// The Python helpers of the reload tests: certificates, the web configuration written whole and
// moved into place, and requests on new connections or on one kept open. Each answer is its
// status, or 0 when the TLS handshake failed.
constexpr const char* kReloadHelpers = R"py(
import base64, http.client, os, signal, ssl, subprocess, time

def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout

def certificate(name, ca=None, subject="/CN=127.0.0.1"):
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", name + ".key", "-days", "2", "-subj", subject]
    if ca is None:
        run("openssl", "req", "-x509", *key, "-addext", "subjectAltName=IP:127.0.0.1",
            "-out", name + ".crt")
    else:
        run("openssl", "req", *key, "-out", name + ".csr")
        run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt",
            "-CAkey", ca + ".key", "-CAcreateserial", "-days", "2", "-out", name + ".crt")

def place(name, text):
    with open(name + ".new", "w") as new:
        new.write(text)
    os.rename(name + ".new", name)

def hash_of(password):
    return run("htpasswd", "-nbBC", "4", "alice", password).strip().split(":", 1)[1]

def start(config):
    return subprocess.Popen([os.environ["SCAN"], "--interface", "lo", "--metrics", "9815",
                             "--web.config.file", os.path.abspath(config)],
                            stdout=subprocess.DEVNULL, stderr=open("scan.err", "w"))

def connect(ca, client=None):
    context = ssl.create_default_context(cafile=ca + ".crt")
    if client:
        context.load_cert_chain(client + ".crt", client + ".key")
    return http.client.HTTPSConnection("127.0.0.1", 9815, context=context, timeout=10)

def ask(connection, password=None):
    headers = {}
    if password:
        token = base64.b64encode(("alice:" + password).encode()).decode()
        headers["Authorization"] = "Basic " + token
    try:
        connection.request("GET", "/metrics", headers=headers)
        response = connection.getresponse()
        response.read()
        return response.status
    except (ssl.SSLError, OSError):
        connection.close()
        return 0

def fresh(ca, password=None, client=None):
    connection = connect(ca, client)
    try:
        return ask(connection, password)
    finally:
        connection.close()

def port(connection):
    return connection.sock.getsockname()[1] if connection.sock else None

def until(answered, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if answered():
            return True
        time.sleep(0.05)
    return False

def logged(lines):
    return until(lambda: open("scan.err").read().count("\n") >= lines)

def stop(scan):
    scan.send_signal(signal.SIGTERM)
    print("exit", scan.wait())
    print(open("scan.err").read().replace(os.getcwd(), "DIR"), end="")
)py";

QString ReloadScenario(const char* scenario) {
    return InOwnNetwork(QString("cd \"$(mktemp -d)\"\npython3 - <<'PY'\n") + kReloadHelpers +
                        scenario + "PY\n");
}

// The web configuration changes under a running agent: a new password is taken when the file
// changes and the old one is refused at the next request, on a connection where it was served
// (and known) a moment before; a new certificate and key are taken on SIGHUP, for new
// connections, while a kept one goes on; a broken file and one that would turn HTTPS off change
// nothing, and the log names each once however often the files are looked at.
TEST(ScanProgram, TakesANewPasswordAndCertificateWithoutARestart) {
    const QString output = ReloadScenario(R"py(
certificate("a")
certificate("b")
old, new = hash_of("old horse"), hash_of("new horse")
users = lambda hash: "basic_auth_users:\n  alice: " + hash + "\n"
tls = "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n"
place("tls.crt", open("a.crt").read())
place("tls.key", open("a.key").read())
place("web.yml", tls + users(old))
scan = start("web.yml")
until(lambda: fresh("a", "old horse") == 200)
kept = connect("a")
print("kept, old password:", ask(kept, "old horse"), ask(kept, "old horse"))
first = port(kept)
place("web.yml", tls + users(new))
print("new password taken:", logged(1), fresh("a", "new horse"))
print("kept, old password:", ask(kept, "old horse"), "new:", ask(kept, "new horse"),
      "same connection:", port(kept) == first)
place("tls.crt", open("b.crt").read())
place("tls.key", open("b.key").read())
scan.send_signal(signal.SIGHUP)
print("new certificate served:", logged(2), fresh("b", "new horse"),
      "old one:", fresh("a", "new horse"))
print("kept:", ask(kept, "new horse"), "same connection:", port(kept) == first)
place("web.yml", "basic_auth_users: [\n")
time.sleep(3)
print("broken file: new password", fresh("b", "new horse"), "old", fresh("b", "old horse"))
place("web.yml", users(new))
time.sleep(3)
print("no TLS asked for: over HTTPS", fresh("b", "new horse"))
stop(scan)
)py");
    EXPECT_EQ(output.toStdString(),
              "kept, old password: 200 200\n"
              "new password taken: True 200\n"
              "kept, old password: 401 new: 200 same connection: True\n"
              "new certificate served: True 200 old one: 0\n"
              "kept: 200 same connection: True\n"
              "broken file: new password 200 old 401\n"
              "no TLS asked for: over HTTPS 200\n"
              "exit 0\n"
              "korvat-scan: web configuration DIR/web.yml reloaded\n"
              "korvat-scan: web configuration DIR/web.yml reloaded\n"
              "korvat-scan: web configuration DIR/web.yml: not YAML: end of sequence flow not "
              "found at line 2; the one in force is kept\n"
              "korvat-scan: web configuration DIR/web.yml: it has no tls_server_config, and going "
              "from HTTPS to plain HTTP takes a restart; the one in force is kept\n");
}

// Client certificates asked for, and their CA changed, under a running agent: each request is
// judged by the CAs in force. A connection made while none was asked for is refused and
// closed, and the client's next one is asked; a client whose CA is taken out is refused on the
// connection it was served on a moment before.
TEST(ScanProgram, JudgesClientCertificatesByTheCasInForce) {
    const QString output = ReloadScenario(R"py(
certificate("server")
for ca in ("ca1", "ca2"):
    certificate(ca, subject="/CN=korvat-test-" + ca)
certificate("client", ca="ca1", subject="/CN=prometheus")
tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
asked = lambda ca: ("  client_ca_file: " + ca + ".crt\n"
                    "  client_auth_type: RequireAndVerifyClientCert\n")
place("web.yml", tls)
scan = start("web.yml")
until(lambda: fresh("server") == 200)
kept = connect("server", "client")
print("none asked for:", ask(kept))
place("web.yml", tls + asked("ca1"))
print("asked for, ca1:", logged(1), fresh("server", client="client"),
      "without:", fresh("server"))
print("connection made before:", ask(kept), "closed after:", port(kept) is None)
print("a new one:", ask(kept), ask(kept))
served = port(kept)
place("web.yml", tls + asked("ca2"))
print("ca2 in force:", logged(2), fresh("server", client="client"),
      "on the connection served before:", port(kept) == served, ask(kept))
stop(scan)
)py");
    EXPECT_EQ(output.toStdString(),
              "none asked for: 200\n"
              "asked for, ca1: True 200 without: 403\n"
              "connection made before: 403 closed after: True\n"
              "a new one: 200 200\n"
              "ca2 in force: True 403 on the connection served before: True 403\n"
              "exit 0\n"
              "korvat-scan: web configuration DIR/web.yml reloaded\n"
              "korvat-scan: web configuration DIR/web.yml reloaded\n");
}

}  // namespace
}  // namespace korvat
