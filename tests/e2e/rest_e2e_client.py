#!/usr/bin/python3
"""Outside clients of the station's REST API: raw sockets, http.client,
python3-requests and curl against a running station.

Usage: rest_e2e_client.py PORT USER PASSWORD
Prints one line per failed check and exits 1 when any failed.
"""
import base64
import http.client
import json
import re
import socket
import subprocess
import sys

import requests

PORT = int(sys.argv[1])
USER, PASSWORD = sys.argv[2], sys.argv[3]
AUTH = "Authorization: Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode() + "\r\n"
PREFIX = "/api/varnett/"
failures = []

HEAD = re.compile(
    r"HTTP/1\.1 (200 OK|400 Error|401 Unauthorized)\r\n"
    r"Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
    r"\d\d:\d\d:\d\d GMT\r\n"
    r"Server: [^\r\n]*\r\n"
    r"Content-Type: application/json\r\n"
    r"Accept-Ranges: bytes\r\n"
    r"Connection: keep-alive\r\n"
    r"Content-Length: (\d+)\r\n"
    r"Access-Control-Allow-Origin: \*\r\n"
    r"Access-Control-Allow-Methods: GET, POST, DELETE, PUT\r\n\r\n$")

GET_RESOURCES = ["system", "hotkeys", "activationtemplates", "systemlog", "voice", "rtu", "systemalarm", "delta",
                 "lastactivation", "lastactivationrtu", "ping", "alertassist"]
POST_RESOURCES = ["activateHotkey", "activate", "activateTemplate"]


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def raw(data):
    """Sends the bytes and reads until the station closes the connection."""
    s = socket.create_connection(("127.0.0.1", PORT), timeout=60)
    s.sendall(data)
    out = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        out += piece
    s.close()
    return out


def reply(out, what):
    """(status, body) of one whole reply, checking the exact head; None when nothing came."""
    if not out:
        return None
    end = out.find(b"\r\n\r\n")
    if not check(end >= 0, f"{what}: no head in {out[:200]!r}"):
        return None
    head = out[:end + 4].decode("latin-1")
    body = out[end + 4:]
    m = HEAD.match(head)
    if not check(m is not None, f"{what}: head not exact: {head!r}"):
        return None
    check(int(m.group(4)) == len(body), f"{what}: Content-Length {m.group(4)} but {len(body)} bytes follow")
    try:
        json.loads(body.decode("utf-8"))
    except ValueError as e:
        failures.append(f"{what}: body is not JSON ({e}): {body[:200]!r}")
    return m.group(1), body.decode("utf-8")


def error_body(name, code, description):
    return ("{\r\n\"request\":\"" + name + "\",\r\n\"status\":{\r\n\"message\":\"Error\",\r\n"
            "\"responsecode\":\"%05d\",\r\n\"eventID\":\"\",\r\n\"description\":\"%s\",\r\n"
            "\"source\":\"Varnett: REST API\",\r\n\"invaliddata\":{\r\n\"rtu\":[\r\n]\r\n}\r\n}\r\n}") % (code, description)


def expect_error(data, name, code, what):
    r = reply(raw(data), what)
    if not check(r is not None, f"{what}: no reply"):
        return
    status, body = r
    want_status = {400: "400 Error", 401: "401 Unauthorized"}[code]
    check(status == want_status, f"{what}: status {status}, expected {want_status}")
    description = {400: "invalid request", 401: "unauthorized access"}[code]
    check(body == error_body(name, code, description), f"{what}: error body {body!r}")


# Raw sockets: every resource and its schema, two requests on one connection
# (only the first is answered: the station closes after one reply, and the
# bytes after the head must be exactly Content-Length of JSON).
for resource in GET_RESOURCES:
    line = f"GET {PREFIX}{resource} HTTP/1.1"
    r = reply(raw((line + "\r\n" + AUTH + "\r\n" + line + "\r\n" + AUTH + "\r\n").encode()), line)
    if check(r is not None, f"{line}: no reply"):
        check(r[0] == "200 OK", f"{line}: status {r[0]}")
    schema_line = f"GET {PREFIX}{resource}?schema=true HTTP/1.1"
    out = raw((schema_line + "\r\n" + AUTH + "\r\n").encode())
    if resource == "alertassist":
        check(out == b"", f"{schema_line}: answered {out[:100]!r}")
    else:
        r = reply(out, schema_line)
        check(r is not None and r[0] == "200 OK", f"{schema_line}: not 200")
for resource in POST_RESOURCES:
    line = f"POST {PREFIX}{resource}?schema=true HTTP/1.1"
    r = reply(raw((line + "\r\n" + AUTH + "Content-Length: 2\r\n\r\n{}").encode()), line)
    check(r is not None and r[0] == "200 OK", f"{line}: not 200")

# Every error body.
errors = [
    ("GET\r\n", "GET", 400),
    ("DELETE /api/varnett/rtu HTTP/1.1\r\n" + AUTH + "\r\n", "DELETE /api/varnett/rtu HTTP/1.1", 400),
    ("GET /rtu HTTP/1.1\r\n" + AUTH + "\r\n", "GET /rtu HTTP/1.1", 400),
    ("GET /api/varnett/x HTTP/1.1\r\n" + AUTH + "\r\n", "GET /api/varnett/x HTTP/1.1", 400),
    ("GET /api/varnett/nothing HTTP/1.1\r\n" + AUTH + "\r\n", "GET /api/varnett/nothing HTTP/1.1", 400),
    ("PUT /api/varnett/poll HTTP/1.1\r\n" + AUTH + "\r\n", "PUT /api/varnett/poll HTTP/1.1", 400),
    ("PUT /api/varnett/poll?x HTTP/1.1\r\n" + AUTH + "Content-Length: 6\r\n\r\nrtus=1", "PUT /api/varnett/poll?x HTTP/1.1", 400),
    ("POST /api/varnett/activate HTTP/1.1\r\n" + AUTH + "Content-Length: 99999999\r\n\r\n",
     "POST /api/varnett/activate HTTP/1.1", 400),
    ("GET /api/varnett/rtu HTTP/1.1\r\n\r\n", "GET /api/varnett/rtu HTTP/1.1", 401),
    ("GET /api/varnett/rtu HTTP/1.1\r\n" + AUTH.replace("Basic", "basic") + "\r\n", "GET /api/varnett/rtu HTTP/1.1", 401),
    ("GET /api/varnett/rtu HTTP/1.1\r\n" + AUTH.replace("\r\n", "\n") + "\r\n", "GET /api/varnett/rtu HTTP/1.1", 401),
    ("GET /api/varnett/rtu HTTP/1.1\r\nAuthorization: Basic " + base64.b64encode(f"{USER}:wrong".encode()).decode() +
     "\r\n\r\n", "GET /api/varnett/rtu HTTP/1.1", 401),
]
for data, name, code in errors:
    expect_error(data.encode(), name, code, f"{name!r} ({code})")

# http.client: the head fields in order.
conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=60)
conn.request("GET", PREFIX + "rtu?schema=true", headers={"Authorization": AUTH[len("Authorization: "):-2]})
resp = conn.getresponse()
check(resp.status == 200, f"http.client: status {resp.status}")
check([k for k, _ in resp.getheaders()] == ["Date", "Server", "Content-Type", "Accept-Ranges", "Connection",
                                            "Content-Length", "Access-Control-Allow-Origin",
                                            "Access-Control-Allow-Methods"], f"http.client: headers {resp.getheaders()}")
json.loads(resp.read().decode("utf-8"))
conn.close()

# python3-requests on every resource. A fresh connection each time: the head
# says keep-alive, but the station closes after every reply, so a pooled
# connection would be reused after its close.
session = requests
for resource in GET_RESOURCES:
    r = session.get(f"http://127.0.0.1:{PORT}{PREFIX}{resource}", auth=(USER, PASSWORD), timeout=60)
    check(r.status_code == 200, f"requests GET {resource}: {r.status_code}")
    check(isinstance(r.json(), dict), f"requests GET {resource}: not one object")
r = session.put(f"http://127.0.0.1:{PORT}{PREFIX}poll", data="rtus=1", auth=(USER, PASSWORD), timeout=60)
check(r.status_code == 200, f"requests PUT poll: {r.status_code}")
check(r.json().get("status", {}).get("message") == "OK", f"requests PUT poll: {r.text[:300]}")
r = session.get(f"http://127.0.0.1:{PORT}{PREFIX}rtu", auth=(USER, "wrong"), timeout=60)
check(r.status_code == 401, f"requests wrong password: {r.status_code}")

# curl: a schema and an unauthorized request.
out = subprocess.run(["curl", "-s", "-i", "-u", f"{USER}:{PASSWORD}", f"http://127.0.0.1:{PORT}{PREFIX}delta?schema=true"],
                     capture_output=True, timeout=60).stdout
r = reply(out, "curl delta?schema=true")
check(r is not None and r[0] == "200 OK", "curl delta?schema=true: not 200")
out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", f"http://127.0.0.1:{PORT}{PREFIX}rtu"],
                     capture_output=True, timeout=60).stdout
check(out == b"401", f"curl without credentials: {out!r}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
