"""What the tests' helper scripts share: the report lines on standard output
(fields in base64) and the certificates they make with the openssl command."""
import base64
import subprocess
import sys
import threading

out_lock = threading.Lock()


def report(*fields):
    with out_lock:
        sys.stdout.write(" ".join(fields) + "\n")
        sys.stdout.flush()


def b64(data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    return base64.b64encode(data).decode("ascii") or "-"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def make_ca(folder, name):
    openssl("req", "-x509", *EC, "-keyout", f"{folder}/{name}.key", "-out", f"{folder}/{name}.pem", "-days", "2",
            "-subj", f"/CN=Test {name}", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
