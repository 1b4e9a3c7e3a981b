#!/usr/bin/env python3
"""Loopback update server and download hosts for the hot-update tests.

Binds 127.0.0.1 on --ports free ports (one server per port, all sharing one state; each port
stands for a host), prints the ports on the first line of stdout separated by blanks, then serves
until it is terminated (or for at most --lifetime seconds). With --tls CERT KEY every port speaks
HTTPS.

The test drives it through the JSON file given with --state, read again whenever it changes:
  {"reply": <JSON value> | "reply_text": "<raw text>",   body of POST /update
   "root": "<folder>",                                      GET /<path> serves <folder>/<path>
   "rate": <bytes per second, 0 = unlimited>,               pace of static files
   "faults": [{"id": "f1", "port": <index or null>, "path": "<substring>", "method": "GET",
               "kind": "404"|"500"|"empty"|"short"|"wrong"|"stall"|"garbage"|"endless"|
                       "overlong"|"ftp-redirect",
               "count": <times, -1 = always>}]}
A fault applies to requests of its port (null: any) whose path contains its substring; it acts
"count" times, counted from the last change of the state file. Kinds: an HTTP status with a short
body; 200 with an empty body; the real body announced whole but cut after half; the right length
with one byte changed; the headers and half of the body, then nothing; a reply that is not HTTP;
a chunked body of zeros without end (until the client goes, or --lifetime); the body announced
and sent with 1 MiB of zeros more than it has; a redirect to ftp://.
Repeated slashes in a path count as one; a path that leaves the root is 404.

Every request is appended to the --log file as one JSON line: port index, method, path and the
request body as text.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()
LOCK = threading.Lock()
STALL_LIMIT = 60.0


class State:
    def __init__(self, path, log_path):
        self.path = path
        self.log_path = log_path
        self.text = None
        self.data = {}
        self.used = {}

    def current(self):
        """The state, read again when the file changed; fault counters restart then."""
        try:
            with open(self.path, "r", encoding="utf-8") as f:
                text = f.read()
        except OSError:
            text = "{}"
        with LOCK:
            if text != self.text:
                self.text = text
                try:
                    self.data = json.loads(text)
                except ValueError:
                    self.data = {}
                self.used = {}
            return self.data

    def take_fault(self, port, method, path):
        data = self.current()
        with LOCK:
            for i, fault in enumerate(data.get("faults", [])):
                if fault.get("port") is not None and fault["port"] != port:
                    continue
                if fault.get("method") and fault["method"] != method:
                    continue
                if fault.get("path", "") not in path:
                    continue
                key = fault.get("id", str(i))
                count = fault.get("count", -1)
                if count >= 0 and self.used.get(key, 0) >= count:
                    continue
                self.used[key] = self.used.get(key, 0) + 1
                return fault["kind"]
        return None

    def log(self, port, method, path, body):
        line = json.dumps({"port": port, "method": method, "path": path,
                           "body": body.decode("utf-8", "replace")})
        with LOCK:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


def stall(seconds=STALL_LIMIT):
    deadline = time.monotonic() + seconds
    while not STOP.is_set() and time.monotonic() < deadline:
        time.sleep(0.05)


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give a transfer up are part of the tests


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        ctx = self.server.tls
        if ctx is not None:
            self.request = ctx.wrap_socket(self.request, server_side=True)
        super().setup()

    def reply(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def serve(self, method):
        st = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        # The path as the client sent it (the base class folds leading slashes).
        parts = self.requestline.split()
        raw = parts[1] if len(parts) > 1 else self.path
        st.log(self.server.index, method, raw, body)
        data = st.current()
        fault = st.take_fault(self.server.index, method, self.path)
        if fault == "garbage":
            self.wfile.write(b"this is not HTTP\r\n\r\n")
            self.close_connection = True
            return
        if fault in ("404", "500"):
            self.reply(int(fault), b"fault " + fault.encode())
            return
        if fault == "empty":
            self.reply(200, b"")
            return
        if fault == "endless":
            self.send_endless()
            return
        if fault == "ftp-redirect":
            self.send_response(302)
            self.send_header("Location", "ftp://127.0.0.1/" + self.path.lstrip("/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        if method == "POST" and self.path.split("?")[0] == "/update":
            if "reply_text" in data:
                content = data["reply_text"].encode("utf-8")
            else:
                content = json.dumps(data.get("reply", {})).encode("utf-8")
        else:
            content = self.read_static(data)
            if content is None:
                self.reply(404, b"not found")
                return
        self.send_content(content, fault, data.get("rate", 0))

    def read_static(self, data):
        root = data.get("root")
        if not root:
            return None
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        full = os.path.join(root, *parts)
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def send_endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"0" * 65536
        chunk = b"%x\r\n" % len(block) + block + b"\r\n"
        try:
            while not STOP.is_set():
                self.wfile.write(chunk)
        except OSError:
            pass
        self.close_connection = True

    def send_content(self, content, fault, rate):
        if fault == "overlong":
            content = content + b"\0" * (1 << 20)
        if fault == "wrong" and content:
            changed = bytearray(content)
            changed[len(changed) // 2] ^= 0xFF
            content = bytes(changed)
        if fault in ("short", "stall"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            self.wfile.write(content[: len(content) // 2])
            self.wfile.flush()
            if fault == "stall":
                stall()
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if not rate:
            self.wfile.write(content)
            return
        block = 16384
        start = time.monotonic()
        for sent in range(0, len(content), block):
            self.wfile.write(content[sent:sent + block])
            self.wfile.flush()
            ahead = (sent + block) / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")



def main():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
    from exit_with_parent import exit_with_parent
    exit_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--ports", type=int, default=1)
    parser.add_argument("--state", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--lifetime", type=float, default=600.0)
    args = parser.parse_args()

    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls[0], args.tls[1])
    state = State(args.state, args.log)
    servers = []
    for index in range(args.ports):
        server = QuietServer(("127.0.0.1", 0), Handler)
        server.tls = tls
        server.state = state
        server.index = index
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    STOP.wait(args.lifetime)
    STOP.set()
    sys.exit(0)


if __name__ == "__main__":
    main()
