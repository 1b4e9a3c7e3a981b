#!/usr/bin/env python3
"""Loopback HTTP server for the request-manager tests (standard library only).

Binds 127.0.0.1 on a free port, prints the port on the first line of stdout, then serves until it
is terminated (or for at most --lifetime seconds). With --log FILE every request appends one JSON
line when it ends: method, path (with its query), start and end (monotonic seconds), body (hex),
content type.

Paths (GET or POST):
  /png/W/H/R/G/B     a W x H PNG of one colour
  /bytes/N           N bytes, byte i = (i*7+3) % 251
  /slow/MS/TEXT      waits MS milliseconds, then answers TEXT
  /status/CODE       that status with a short body
  /empty             200 with an empty body
  /echo              200 with the text "ok"
  /garbage           200 with bytes that are no image
"""

import argparse
import json
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def png(width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb + (255,)) * width
    raw = row * height
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        start = time.monotonic()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        parts = self.path.split("?")[0].strip("/").split("/")
        status, reply = 200, b""
        if parts[0] == "png" and len(parts) == 6:
            w, h, r, g, b = (int(p) for p in parts[1:])
            reply = png(w, h, (r, g, b))
        elif parts[0] == "bytes" and len(parts) == 2:
            reply = bytes(((i * 7 + 3) % 251) for i in range(int(parts[1])))
        elif parts[0] == "slow" and len(parts) == 3:
            time.sleep(int(parts[1]) / 1000.0)
            reply = parts[2].encode()
        elif parts[0] == "status" and len(parts) == 2:
            status, reply = int(parts[1]), b"status body"
        elif parts[0] == "empty":
            reply = b""
        elif parts[0] == "echo":
            reply = b"ok"
        elif parts[0] == "garbage":
            reply = b"this is not an image"
        else:
            status, reply = 404, b"unknown path"
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        self.wfile.flush()
        if self.server.log_path:
            record = {"method": self.command, "path": self.path, "start": start, "end": time.monotonic(),
                      "body": body.hex(), "type": self.headers.get("Content-Type", "")}
            with LOCK, open(self.server.log_path, "a") as log:
                log.write(json.dumps(record) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default="")
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        time.sleep(0.2)
    sys.exit(0)


if __name__ == "__main__":
    main()
