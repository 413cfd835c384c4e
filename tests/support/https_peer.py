"""An HTTP(S) peer for the clients of outside services, started by
https_test_peer.cpp. Argument: a folder for the certificates.

It makes, with the openssl command, a CA (ca.pem), a second CA that signed
nothing the station trusts (other_ca.pem), and four server certificates, and
listens on 127.0.0.1 at free ports:
  trusted    CN localhost, IP 127.0.0.1 and DNS localhost, signed by ca.pem
  untrusted  the same names, signed by other_ca.pem
  expired    the same names, signed by ca.pem, whose validity has ended
  wrongname  CN other.invalid, DNS other.invalid only, signed by ca.pem
  plain      plain HTTP

Every request (line, head, body by its Content-Length) takes its answer, then
is reported, then answered. The answer is the next queued reply, or the
default reply when none is queued: a list of steps, each
  ["send", <base64 bytes>]   write the bytes
  ["hold", <gate>]           wait until the gate is released
  ["close"]                  close the connection now
after which the connection is closed.

Commands on standard input, one a line:
  ping <n>                    answered "pong <n>" once every earlier command is done
  queue <base64 json reply>   appends a reply
  default <base64 json reply> sets the default reply
  release <gate>              opens a gate (it stays open until "clear")
  clear                       forgets queued replies, opens and then forgets every gate,
                              and makes the default reply "200 OK" with no body again
Reports on standard output, one a line:
  listening <trusted> <untrusted> <expired> <wrongname> <plain>
  request <listener> <base64 line> <base64 head> <base64 body>
  pong <n>
"""
import base64
import http.server
import json
import ssl
import sys
import threading

from script_common import EC, b64, make_ca, openssl, report

state = threading.Condition()
queued = []
OK_REPLY = [["send", base64.b64encode(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").decode()]]
default_reply = OK_REPLY
open_gates = set()
generation = 0


def make_server_cert(folder, name, ca, common_name, alt_names, days):
    openssl("req", *EC, "-keyout", f"{folder}/{name}.key", "-out", f"{folder}/{name}.csr", "-subj",
            f"/CN={common_name}")
    with open(f"{folder}/{name}.ext", "w") as f:
        f.write(f"subjectAltName={alt_names}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", f"{folder}/{name}.csr", "-CA", f"{folder}/{ca}.pem", "-CAkey",
            f"{folder}/{ca}.key", "-CAcreateserial", "-out", f"{folder}/{name}.pem", "-days", str(days),
            "-extfile", f"{folder}/{name}.ext")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{folder}/{name}.pem", f"{folder}/{name}.key")
    return context


def next_reply():
    with state:
        return queued.pop(0) if queued else default_reply


def run_steps(connection, steps):
    for step in steps:
        if step[0] == "send":
            connection.sendall(base64.b64decode(step[1]))
        elif step[0] == "hold":
            with state:
                mine = generation
                state.wait_for(lambda: step[1] in open_gates or generation != mine)
        elif step[0] == "close":
            return


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle(self):
        try:
            if isinstance(self.connection, ssl.SSLSocket):
                self.connection.do_handshake()
            self.handle_one_request()
        except (OSError, ssl.SSLError):
            pass

    def handle_one_request(self):
        line = self.rfile.readline(65537)
        if not line:
            return
        head = b""
        length = 0
        while True:
            header = self.rfile.readline(65537)
            if not header or header in (b"\r\n", b"\n"):
                break
            head += header
            name, _, value = header.partition(b":")
            if name.strip().lower() == b"content-length":
                try:
                    length = int(value.strip())
                except ValueError:
                    length = 0
        body = self.rfile.read(length) if length > 0 else b""
        # The reply is taken before the request is reported: a test that has
        # seen the request may end (and the next one queue its replies) while
        # a client that does not read its answer has already gone.
        reply = next_reply()
        report("request", self.server.name, b64(line), b64(head), b64(body))
        run_steps(self.connection, reply)
        self.close_connection = True

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, name, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.name = name
        self.context = context

    def get_request(self):
        connection, address = self.socket.accept()
        if self.context is not None:
            connection = self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address


def main():
    global default_reply, generation
    folder = sys.argv[1]
    make_ca(folder, "ca")
    make_ca(folder, "other_ca")
    names = "IP:127.0.0.1,DNS:localhost"
    contexts = {
        "trusted": make_server_cert(folder, "trusted", "ca", "localhost", names, 2),
        "untrusted": make_server_cert(folder, "untrusted", "other_ca", "localhost", names, 2),
        "expired": make_server_cert(folder, "expired", "ca", "localhost", names, -1),
        "wrongname": make_server_cert(folder, "wrongname", "ca", "other.invalid", "DNS:other.invalid", 2),
        "plain": None,
    }
    servers = [Server(name, context) for name, context in contexts.items()]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    report("listening", *(str(server.server_address[1]) for server in servers))
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with state:
            if words[0] == "queue" and len(words) == 2:
                queued.append(json.loads(base64.b64decode(words[1])))
            elif words[0] == "default" and len(words) == 2:
                default_reply = json.loads(base64.b64decode(words[1]))
            elif words[0] == "release" and len(words) == 2:
                open_gates.add(words[1])
            elif words[0] == "clear":
                queued.clear()
                open_gates.clear()
                default_reply = OK_REPLY
                generation += 1
            state.notify_all()
        if words[0] == "ping" and len(words) == 2:
            report("pong", words[1])
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
