#!/usr/bin/python3
"""Every reply of a running station against the JSON Schema it serves.

Usage: rest_e2e_schemas.py PORT USER PASSWORD FOLDER
For every GET resource the reply and its schema ("?schema=true") are fetched
over raw sockets and kept in FOLDER; json_schema_check.py checks each schema
(Draft4Validator.check_schema) and validates the reply against it, format
checking on. The activation requests this script sends are validated against
the request schema, and the replies that have no schema of their own against
the envelope's "status" part. Then the schema requests over the wire: capitals
in the query, "schema=true" as a later '?' piece (the schema) and behind '&'
(the document), PUT poll?schema=true (400),
POST activate?schema=true (200, the schema; the caller checks that nothing
went out to its RTU), and one real activation of RTU 1 with function 1.
Prints one line per failed check and exits 1 when any failed.
"""
import base64
import json
import os
import socket
import subprocess
import sys

PORT = int(sys.argv[1])
USER, PASSWORD = sys.argv[2], sys.argv[3]
FOLDER = sys.argv[4]
AUTH = "Authorization: Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode() + "\r\n"
PREFIX = "/api/varnett/"
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "json_schema_check.py")
failures = []

# GET resource -> the request whose schema describes its reply.
GET_RESOURCES = ["system", "hotkeys", "activationtemplates", "systemlog", "voice", "rtu", "systemalarm", "delta",
                 "lastactivation", "lastactivationrtu", "ping"]


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def exchange(method, target, body=None):
    """(status line, body bytes) of one request on its own connection; None when nothing came."""
    data = f"{method} {PREFIX}{target} HTTP/1.1\r\n{AUTH}"
    if body is not None:
        data += f"Content-Length: {len(body.encode())}\r\n\r\n{body}"
    else:
        data += "\r\n"
    s = socket.create_connection(("127.0.0.1", PORT), timeout=120)
    s.sendall(data.encode())
    out = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        out += piece
    s.close()
    end = out.find(b"\r\n\r\n")
    if end < 0:
        return None
    return out[:out.find(b"\r\n")].decode("latin-1"), out[end + 4:]


def keep(name, body):
    path = os.path.join(FOLDER, name)
    with open(path, "wb") as f:
        f.write(body)
    return path


def validate(schema_path, *documents):
    """The checker's lines (empty when every document is valid)."""
    run = subprocess.run(["/usr/bin/python3", CHECKER, schema_path, *documents], capture_output=True, text=True,
                         timeout=300)
    lines = [line for line in (run.stdout + run.stderr).splitlines() if line]
    if run.returncode not in (0, 1):
        lines.append(f"{schema_path}: checker exit {run.returncode}")
    return lines


def schema_of(target, method="GET", body=None):
    r = exchange(method, target + "?schema=true", body)
    if not check(r is not None and r[0] == "HTTP/1.1 200 OK", f"{method} {target}?schema=true: {r and r[0]}"):
        return None
    return r[1]


# Every GET reply against the schema the station serves for it.
schemas = {}
for resource in GET_RESOURCES:
    schema = schema_of(resource)
    r = exchange("GET", resource)
    if schema is None or not check(r is not None, f"GET {resource}: no reply"):
        continue
    check(r[0] == "HTTP/1.1 200 OK", f"GET {resource}: {r[0]}")
    schemas[resource] = keep(f"{resource}.schema.json", schema)
    failures.extend(validate(schemas[resource], keep(f"{resource}.json", r[1])))

# The schemas of the activation requests, and the requests of this script against them.
ACTIVATE = json.dumps({"eventID": "e2e-1", "activate": {"function": "01", "destination": {"individual": ["001"]}}})
NOT_SENT = json.dumps({"eventID": "e2e-2", "activate": {"function": "02", "destination": {"individual": ["001"]}}})
for resource in ("activate", "activateHotkey", "activateTemplate"):
    schema = schema_of(resource, "POST", NOT_SENT if resource == "activate" else "{}")
    if schema is not None:
        schemas[resource] = keep(f"{resource}.schema.json", schema)
if "activate" in schemas:
    for line in validate(schemas["activate"], keep("activate.request.json", ACTIVATE.encode()),
                         keep("activate.notsent.json", NOT_SENT.encode())):
        failures.append(line)

# Every served schema, the request schemas too, passes check_schema.
run = subprocess.run(["/usr/bin/python3", CHECKER, "--schemas", *schemas.values()], capture_output=True, text=True,
                     timeout=300)
check(run.returncode == 0 and len(schemas) == len(GET_RESOURCES) + 3, f"schemas: {run.stdout} {sorted(schemas)}")

# The schema request over the wire.
lower = schema_of("rtu")
for query in ("SCHEMA=TRUE", "Schema=True", "a=1?schema=true"):
    r = exchange("GET", "rtu?" + query)
    check(r is not None and r[0] == "HTTP/1.1 200 OK" and r[1] == lower, f"GET rtu?{query}: not the schema")
r = exchange("GET", "rtu?a=1&schema=true")
check(r is not None and r[0] == "HTTP/1.1 200 OK" and b'"$schema"' not in r[1] and b'"postdate"' in r[1],
      "GET rtu?a=1&schema=true: not the document")
r = exchange("PUT", "poll?schema=true", "rtus=1")
check(r is not None and r[0] == "HTTP/1.1 400 Error", f"PUT poll?schema=true: {r and r[0]}")
error_schema = None
if "ping" in schemas:
    with open(schemas["ping"], encoding="utf-8") as f:
        ping = json.load(f)
    # The envelope's "status" part: the schema of a handler's or an error's reply.
    error_schema = keep("status.schema.json", json.dumps({
        "$schema": ping["$schema"], "type": "object", "properties": {"status": ping["properties"]["status"]}}).encode())
if r is not None and error_schema is not None:
    failures.extend(validate(error_schema, keep("put-poll-schema.json", r[1])))
    # GET alertassist has no schema of its own: its envelope's status.
    r = exchange("GET", "alertassist")
    if check(r is not None and r[0] == "HTTP/1.1 200 OK", f"GET alertassist: {r and r[0]}"):
        failures.extend(validate(error_schema, keep("alertassist.json", r[1])))

# One real activation (function 1 of RTU 1): answered 200 with a valid status.
r = exchange("POST", "activate", ACTIVATE)
check(r is not None and r[0] == "HTTP/1.1 200 OK", f"POST activate: {r and r[0]}")
if r is not None and error_schema is not None:
    failures.extend(validate(error_schema, keep("activate.reply.json", r[1])))

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
