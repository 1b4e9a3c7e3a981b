#!/usr/bin/env python3
"""Loopback HTTP(S) server for the web-request tests.

Binds 127.0.0.1 on a free port, prints the port on the first line of stdout, then serves until
it is terminated (or for at most --lifetime seconds). With --tls CERT KEY it speaks HTTPS.

Paths:
  /echo                   JSON with the request's method, path, headers and body (hex)
  /bytes/N                N bytes of the test pattern (byte i = (i*7+3) % 251)
  /bytes/N?nolength=1     the same without Content-Length, ended by closing the connection
  /wrong/N                N bytes of the pattern with the first byte changed
  /status/CODE            that status with a short body
  /empty                  200 with an empty body
  /short/N                announces N bytes, sends half of them, closes
  /garbage                a reply that is not HTTP, then closes
  /late/MS/N              waits MS milliseconds, then answers as /bytes/N
  /stall                  reads the request and never answers
  /stall-body/N/SENT      announces N bytes, sends SENT of them, then stalls
  /redirect/K             K redirects in a row, then /bytes/16
  /redirect-to?url=U      one redirect to U
"""

import argparse
import json
import socket
import ssl
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

STOP = threading.Event()
STALL_LIMIT = 30.0


PERIOD = bytes(((i * 7 + 3) % 251) for i in range(251))


def pattern(n, start=0):
    # Byte i depends on i % 251 only: whole periods are repeated, then cut to the window.
    offset = start % 251
    return (PERIOD * ((offset + n) // 251 + 1))[offset:offset + n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        ctx = self.server.tls
        if ctx is not None:
            self.request = ctx.wrap_socket(self.request, server_side=True)
        super().setup()

    def send_body(self, status, body, content_type="application/octet-stream", length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def send_pattern(self, n, length=True, first=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(n))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        sent = 0
        block = 1 << 16
        while sent < n:
            chunk = bytearray(pattern(min(block, n - sent), sent))
            if sent == 0 and first is not None and chunk:
                chunk[0] = first
            self.wfile.write(chunk)
            sent += len(chunk)

    def stall(self):
        STOP.wait(STALL_LIMIT)
        self.close_connection = True

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def handle_any(self):
        url = urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        query = parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        head = parts[0] if parts else ""

        if head == "echo":
            reply = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body_hex": body.hex(),
            }
            self.send_body(200, json.dumps(reply).encode(), "application/json")
        elif head == "bytes":
            self.send_pattern(int(parts[1]), length="nolength" not in query)
        elif head == "wrong":
            n = int(parts[1])
            self.send_pattern(n, first=(pattern(1)[0] ^ 0xFF))
        elif head == "status":
            code = int(parts[1])
            body = b"" if code in (204, 304) else ("status %d" % code).encode()
            self.send_body(code, body, "text/plain")
        elif head == "empty":
            self.send_body(200, b"")
        elif head == "late":
            time.sleep(int(parts[1]) / 1000.0)
            self.send_pattern(int(parts[2]))
        elif head == "short":
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(pattern(n // 2))
            self.wfile.flush()
            self.close_connection = True
        elif head == "garbage":
            self.wfile.write(b"THIS IS NOT HTTP\r\n\r\nat all\r\n")
            self.wfile.flush()
            self.close_connection = True
        elif head == "stall":
            self.stall()
        elif head == "stall-body":
            n, sent = int(parts[1]), int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(pattern(sent))
            self.wfile.flush()
            self.stall()
        elif head == "redirect":
            k = int(parts[1])
            if k == 0:
                self.send_pattern(16)
            else:
                self.redirect("/redirect/%d" % (k - 1))
        elif head == "redirect-to":
            self.redirect(query["url"][0])
        else:
            self.send_body(404, b"no such path", "text/plain")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    tls = None

    def handle_error(self, request, client_address):
        pass



def main():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
    from exit_with_parent import exit_with_parent
    exit_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        server.tls = ctx
    print(server.server_address[1], flush=True)

    # A test that dies without stopping the server must not leave it running for long.
    def expire():
        time.sleep(args.lifetime)
        STOP.set()
        server.shutdown()

    threading.Thread(target=expire, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    STOP.set()
    sys.exit(0)


if __name__ == "__main__":
    main()
