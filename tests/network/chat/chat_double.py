#!/usr/bin/env python3
"""Loopback chat server for the chat client's tests (standard library only).

Binds 127.0.0.1 on a free port and prints the port on the first line of stdout. Frames are a
32-bit big-endian signed length and a UTF-8 JSON body; the length of a client frame counts its 4
length bytes, the length of a frame this server writes counts the body alone.

Behaviour of every connection (unless a mode changes it): a greeting {"type":100,"data":{}} at once;
then an answer to each client message:
  login              -> type 200 with the login's members in "data"
  JoinGroup          -> type 201, "data" {"client_group_id": "c-" + group, "group_id": group}
  leaveGroup         -> type 202
  SendToGroup        -> type 204: the message back, with the sender from the login and "time" as text
  SendToFriend       -> type 205: the message back, with "friend_id" and "time" as a number
  sendHeartbeatData  -> type 10

Modes:
  --silent           accept, greet nobody, answer nothing
  --close-all        close every connection as soon as it is accepted
  --bad-length N     the first connection gets a frame header of length N instead of the greeting

Commands, one a line on stdin; each answer ends with a line "ok":
  received           one line per connection in accept order: "<index> <hex of every byte received>"
  accepted           the number of connections accepted so far
  send HEX           writes the bytes to every open connection
  frame JSON         writes one frame with this body to every open connection
  pad N              writes a frame whose body is a type 204 message of exactly N bytes
  burst N            writes N group messages (type 204, texts "m1".."mN") in one write
  close              closes every open connection
The server ends when stdin closes, when it is terminated, or after --lifetime seconds.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

LOCK = threading.Lock()
CONNECTIONS = []  # every accepted connection, in accept order


class Connection:
    def __init__(self, sock, index):
        self.sock = sock
        self.index = index
        self.received = bytearray()
        self.open = True
        self.login = {}
        self.write_lock = threading.Lock()

    def write(self, data):
        with self.write_lock:
            if not self.open:
                return
            try:
                self.sock.sendall(data)
            except OSError:
                self.open = False

    def close(self):
        with self.write_lock:
            if self.open:
                self.open = False
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.sock.close()


def server_frame(body):
    if isinstance(body, str):
        body = body.encode("utf-8")
    return struct.pack(">i", len(body)) + body


def message(kind, data):
    return server_frame(json.dumps({"type": kind, "data": data}))


def answer(conn, msg, args):
    action = msg.get("a")
    if action == "login":
        conn.login = {k: msg.get(k) for k in ("server_id", "user_id", "user_name", "country_id")}
        conn.write(message(200, dict(conn.login, vip=msg.get("user_vip_level"))))
    elif action == "JoinGroup":
        group = msg.get("group")
        conn.write(message(201, {"client_group_id": "c-" + group, "group_id": group}))
    elif action == "leaveGroup":
        conn.write(message(202, {"group_id": msg.get("group")}))
    elif action == "SendToGroup":
        conn.write(message(204, {
            "send_user_info": dict(conn.login, user_level="12", vip_level=3),
            "group_id": msg.get("group"), "time": "1700000000", "message": msg.get("message")}))
    elif action == "SendToFriend":
        conn.write(message(205, {
            "send_user_info": dict(conn.login), "friend_id": msg.get("friend_id"),
            "time": 1700000001, "message": msg.get("message")}))
    elif action == "sendHeartbeatData":
        conn.write(message(10, {}))


def serve(conn, args, first):
    if args.close_all:
        conn.close()
        return
    if args.bad_length is not None and first:
        conn.write(struct.pack(">i", args.bad_length))
    elif not args.silent:
        conn.write(message(100, {}))
    pending = bytearray()
    while True:
        try:
            data = conn.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            conn.close()
            return
        with LOCK:
            conn.received += data
        pending += data
        while len(pending) >= 4:
            (length,) = struct.unpack(">i", pending[:4])
            if length < 4:  # not a client frame; keep the bytes for the test to see
                pending.clear()
                break
            if len(pending) < length:
                break
            body = bytes(pending[4:length])
            del pending[:length]
            if args.silent:
                continue
            try:
                answer(conn, json.loads(body.decode("utf-8")), args)
            except (ValueError, TypeError, AttributeError):
                pass


def accept_loop(listener, args):
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        with LOCK:
            conn = Connection(sock, len(CONNECTIONS))
            CONNECTIONS.append(conn)
        threading.Thread(target=serve, args=(conn, args, conn.index == 0), daemon=True).start()


def open_connections():
    with LOCK:
        return [c for c in CONNECTIONS if c.open]


def command(line):
    name, _, rest = line.strip().partition(" ")
    out = []
    if name == "received":
        with LOCK:
            out = ["%d %s" % (c.index, c.received.hex()) for c in CONNECTIONS]
    elif name == "accepted":
        with LOCK:
            out = [str(len(CONNECTIONS))]
    elif name == "send":
        for c in open_connections():
            c.write(bytes.fromhex(rest))
    elif name == "frame":
        for c in open_connections():
            c.write(server_frame(rest))
    elif name == "pad":
        size = int(rest)
        head = '{"type":204,"data":{"message":{"text":"'
        tail = '"}}}'
        body = head + "x" * (size - len(head) - len(tail)) + tail
        for c in open_connections():
            c.write(server_frame(body))
    elif name == "burst":
        data = b"".join(message(204, {"group_id": "g", "message": {"text": "m%d" % i}})
                        for i in range(1, int(rest) + 1))
        for c in open_connections():
            c.write(data)
    elif name == "close":
        for c in open_connections():
            c.close()
    return out



def main():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
    from exit_with_parent import exit_with_parent
    exit_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--close-all", action="store_true")
    parser.add_argument("--bad-length", type=int)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    threading.Thread(target=accept_loop, args=(listener, args), daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(listener.getsockname()[1], flush=True)

    for line in sys.stdin:
        for reply in command(line):
            print(reply)
        print("ok", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
