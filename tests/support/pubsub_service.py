"""A publish/subscribe service of the HTTP REST form the station's cloud link
speaks, for its tests; started by pubsub_service_peer.cpp. Arguments: the
certificate folder of the HTTPS test peer (its trusted.pem and trusted.key
serve here) and the address to listen on.

Paths: /publish/<pub>/<sub>/0/<channel>/0 (POST body or a last path piece),
/signal/<pub>/<sub>/0/<channel>/0/<message>, /v2/subscribe/<sub>/<channel>/0?tt=,
/v2/presence/sub-key/<sub>/channel/<channel>/uuid/<uuid>/data?state=,
/v2/presence/sub-key/<sub>/channel/<channel>/leave. A request whose keys are
not the service's gets 403. A subscribe with tt=0 is answered at once with the
current timetoken; a later one is held until a message newer than its
timetoken is on the channel. Published and signalled messages are delivered
to the channel's subscribers as they came (a JSON text).

Commands on standard input, one a line:
  ping <n>                       answered "pong <n>" once every earlier command is done
  keys <pub> <sub>               the service's keys
  deliver <channel> <b64 text>   puts a message (a JSON text) on the channel
  refuse <n>                     the next n publishes and signals get 400
  stall <on|off>                 holds publishes, signals and state requests while on
  drop <n>                       closes the next n subscribes to arrive unanswered
  hold <on|off>                  holds every subscribe, tt=0 too, while on
  close                          ends every held subscribe unanswered
Reports on standard output:
  listening <port>
  request <b64 method> <b64 path and query> <b64 body>
"""
import base64
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

from script_common import b64, report

state = threading.Condition()
keys = ["pub", "sub"]
channels = {}  # channel -> list of (timetoken, text)
clock = [17000000000000000]
refuse = [0]
stalled = [False]
drop = [0]
held = [False]
closing = [0]


def next_timetoken():
    clock[0] += 1
    return clock[0]


def deliver(channel, text):
    with state:
        channels.setdefault(channel, []).append((next_timetoken(), text))
        state.notify_all()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        self.serve(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.serve(self.rfile.read(length) if length > 0 else b"")

    def serve(self, body):
        url = urllib.parse.urlsplit(self.path)
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")[1:]]
        query = dict(urllib.parse.parse_qsl(url.query))
        with state:
            # A subscribe learns whether it is dropped as it is reported, under
            # the lock the commands take: a "drop" sent once the test has seen a
            # request applies to the subscribes after it, never to that one.
            report("request", b64(self.command), b64(self.path), b64(body))
            self.dropped = parts[:2] == ["v2", "subscribe"] and len(parts) >= 4 and parts[2] == keys[1] and drop[0] > 0
            if self.dropped:
                drop[0] -= 1
        if parts[:1] in (["publish"], ["signal"]):
            if len(parts) < 6 or parts[1] != keys[0] or parts[2] != keys[1]:
                return self.answer(403, '{"status":403,"message":"Forbidden","error":true}')
            self.hold_while_stalled()
            with state:
                refused = refuse[0] > 0
                if refused:
                    refuse[0] -= 1
            if refused:
                return self.answer(400, '[0,"Message Too Large","0"]')
            text = body.decode("utf-8", "replace") if parts[0] == "publish" and not parts[6:] else "/".join(parts[6:])
            deliver(parts[4], text)
            return self.answer(200, '[1,"Sent","%d"]' % clock[0])
        if parts[:2] == ["v2", "subscribe"] and len(parts) >= 4:
            if parts[2] != keys[1]:
                return self.answer(403, '{"status":403,"message":"Forbidden","error":true}')
            return self.subscribe(parts[3], int(query.get("tt", "0") or 0))
        if parts[:3] == ["v2", "presence", "sub-key"] and len(parts) >= 6:
            if parts[3] != keys[1]:
                return self.answer(403, '{"status":403,"message":"Forbidden","error":true}')
            if parts[-1] == "leave":
                return self.answer(200, '{"status":200,"message":"OK","action":"leave","service":"Presence"}')
            self.hold_while_stalled()
            return self.answer(200, '{"status":200,"message":"OK","payload":%s,"service":"Presence"}'
                               % (query.get("state") or "{}"))
        return self.answer(400, '{"status":400,"message":"Invalid","error":true}')

    def hold_while_stalled(self):
        with state:
            state.wait_for(lambda: not stalled[0])

    def subscribe(self, channel, tt):
        with state:
            if held[0]:
                mine = closing[0]
                state.wait_for(lambda: not held[0] or closing[0] != mine, timeout=280)
                if closing[0] != mine:
                    self.close_connection = True
                    return
            if self.dropped:
                self.close_connection = True
                return
            if tt == 0:
                return self.answer(200, '{"t":{"t":"%d","r":1},"m":[]}' % clock[0])
            mine = closing[0]
            state.wait_for(lambda: any(t > tt for t, _ in channels.get(channel, [])) or closing[0] != mine,
                           timeout=280)
            if closing[0] != mine:
                self.close_connection = True
                return
            fresh = [(t, m) for t, m in channels.get(channel, []) if t > tt]
            last = max([t for t, _ in fresh], default=clock[0])
        envelopes = ",".join('{"a":"1","f":0,"p":{"t":"%d","r":1},"k":"%s","c":"%s","d":%s}' % (t, keys[1], channel, m)
                             for t, m in fresh)
        return self.answer(200, '{"t":{"t":"%d","r":1},"m":[%s]}' % (last, envelopes))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, address, context):
        super().__init__((address, 0), Handler)
        self.context = context

    def get_request(self):
        connection, address = self.socket.accept()
        return self.context.wrap_socket(connection, server_side=True), address


def main():
    folder, address = sys.argv[1], sys.argv[2]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{folder}/trusted.pem", f"{folder}/trusted.key")
    server = Server(address, context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    report("listening", str(server.server_address[1]))
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with state:
            if words[0] == "keys" and len(words) == 3:
                keys[:] = words[1:3]
            elif words[0] == "deliver" and len(words) == 3:
                channels.setdefault(words[1], []).append((next_timetoken(), base64.b64decode(words[2]).decode()))
            elif words[0] == "refuse" and len(words) == 2:
                refuse[0] = int(words[1])
            elif words[0] == "stall" and len(words) == 2:
                stalled[0] = words[1] == "on"
            elif words[0] == "hold" and len(words) == 2:
                held[0] = words[1] == "on"
            elif words[0] == "drop" and len(words) == 2:
                drop[0] = int(words[1])
            elif words[0] == "close":
                closing[0] += 1
            state.notify_all()
        if words[0] == "ping" and len(words) == 2:
            report("pong", words[1])
    server.shutdown()


if __name__ == "__main__":
    main()
