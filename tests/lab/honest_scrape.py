#!/usr/bin/env python3
"""honest_scrape.py [--new-connections] URL CA USER PASSWORD INTERVAL SECONDS EXPECT [SOURCE]:
scrapes URL as
Prometheus does, every INTERVAL seconds for SECONDS, and prints one JSON line per scrape.

As Prometheus' scrape loop: a fixed schedule (a scrape that runs late does not move the next
one), HTTPS checked against the certificate authority CA, basic auth as USER, gzip asked for, a
timeout of 10 s for the whole scrape, and the connection kept for the next scrape whenever the
server keeps it; when a kept connection turns out closed before any answer came, the request is
sent once more on a new one, as Go's HTTP client does. A scrape is served when it gets 200
within the timeout and a line of its page matches the regular expression EXPECT. SOURCE is the
address to scrape from. SECONDS 0 is one scrape. With --new-connections every scrape opens a
connection of its own, as Prometheus does once the server has closed the last one."""
import base64
import gzip
import http.client
import json
import re
import ssl
import sys
import time
import urllib.parse

TIMEOUT = 10.0

arguments = sys.argv[1:]
new_connections = arguments[0] == "--new-connections"
if new_connections:
    arguments.pop(0)
url, ca, user, password = arguments[0:4]
interval, seconds = float(arguments[4]), float(arguments[5])
expect = re.compile(arguments[6].encode(), re.MULTILINE)
source = (arguments[7], 0) if len(arguments) > 7 else None
parts = urllib.parse.urlsplit(url)
context = ssl.create_default_context(cafile=ca)
headers = {
    "Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode(),
    "Accept": "application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5",
    "Accept-Encoding": "gzip",
    "User-Agent": "Prometheus/2.42.0",
    "X-Prometheus-Scrape-Timeout-Seconds": str(TIMEOUT),
}
connection = None


def scrape():
    """status, served, reused, error"""
    global connection
    deadline = time.monotonic() + TIMEOUT
    for attempt in range(2):
        reused = connection is not None
        if connection is None:
            connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context,
                                                     timeout=TIMEOUT, source_address=source)
        try:
            connection.timeout = max(0.01, deadline - time.monotonic())
            if connection.sock is not None:
                connection.sock.settimeout(connection.timeout)
            connection.request("GET", parts.path, headers=headers)
            answer = connection.getresponse()
            body = answer.read()
            if answer.getheader("Content-Encoding") == "gzip":
                body = gzip.decompress(body)
            if answer.will_close or new_connections:
                connection.close()
                connection = None
            served = answer.status == 200 and expect.search(body) is not None
            return answer.status, served, reused, ""
        except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError) as error:
            connection.close()
            connection = None
            if not reused or attempt == 1:
                return 0, False, reused, type(error).__name__
        except (OSError, ssl.SSLError, http.client.HTTPException) as error:
            connection.close()
            connection = None
            return 0, False, reused, f"{type(error).__name__}: {error}"
    return 0, False, True, "no answer"


start = time.monotonic()
k = 0
while True:
    due = start + k * interval
    if due > start + seconds:
        break
    time.sleep(max(0.0, due - time.monotonic()))
    began = time.monotonic()
    status, served, reused, error = scrape()
    took = time.monotonic() - began
    print(json.dumps({"at": round(began - start, 3), "seconds": round(took, 3), "status": status,
                      "served": served and took < TIMEOUT, "reused": reused, "error": error}),
          flush=True)
    # A scrape that overran its interval skips the slots it missed, as Prometheus' loop does.
    k = max(k + 1, int((time.monotonic() - start) / interval) + 1)
