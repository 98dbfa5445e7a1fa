#!/usr/bin/env python3
"""Writes the seed inputs of h2_fuzz into the folder given: valid client sessions (what a client
sends after the connection preface) with SETTINGS, requests with and without bodies, resets,
WINDOW_UPDATE, PING, PRIORITY and GOAWAY, targets under other schemes, and sessions on a loopback
listener whose requests name local and foreign hosts. Each input begins with the byte that chooses the listener."""

import pathlib
import struct
import sys

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PING, GOAWAY, WINDOW_UPDATE, CONTINUATION = 0, 1, 2, 3, 4, 6, 7, 8, 9
END_STREAM, ACK, END_HEADERS = 0x1, 0x1, 0x4
CANCEL = 0x8


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def integer(value, prefix_bits, first=0):
    # HPACK integer with an N-bit prefix.
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first | value])
    out = [first | limit]
    value -= limit
    while value >= 128:
        out.append(value % 128 + 128)
        value //= 128
    out.append(value)
    return bytes(out)


def block(fields):
    # Each field as a literal without indexing, with a new name, no Huffman coding.
    out = b""
    for name, value in fields:
        out += b"\x00" + integer(len(name), 7) + name.encode() + integer(len(value), 7) + value.encode()
    return out


def request(stream, method, path, extra=(), end=True, authority="x", scheme="http"):
    fields = [(":method", method), (":scheme", scheme), (":authority", authority), (":path", path), *extra]
    return frame(HEADERS, END_HEADERS | (END_STREAM if end else 0), stream, block(fields))


def without_authority(stream, path, extra):
    return frame(HEADERS, END_HEADERS | END_STREAM, stream,
                 block([(":method", "GET"), (":scheme", "http"), (":path", path), *extra]))


def settings(*pairs):
    return frame(SETTINGS, 0, 0, b"".join(struct.pack(">HI", k, v) for k, v in pairs))


START = settings() + frame(SETTINGS, ACK, 0)
PLAIN, LOOPBACK = b"\x00", b"\x01"  # the listener: any other, or loopback

SESSIONS = {
    "get": START + request(1, "GET", "/"),
    "get-many": START + b"".join(request(i, "GET", p) for i, p in [(1, "/"), (3, "/yield"), (5, "/nothing"), (7, "/")]),
    "post": START + request(1, "POST", "/echo", end=False) + frame(DATA, END_STREAM, 1, b"name=x&query=y"),
    "post-length": START
    + request(1, "POST", "/echo", [("content-length", "10")], end=False)
    + frame(DATA, 0, 1, b"01234")
    + frame(DATA, END_STREAM, 1, b"56789"),
    "post-too-large": START + request(1, "POST", "/echo", [("content-length", "5000")], end=False)
    + frame(DATA, END_STREAM, 1, b"x" * 2000),
    "posts-together": START
    + b"".join(request(i, "POST", "/echo", end=False) + frame(DATA, 0, i, b"c" * 900) for i in (1, 3, 5))
    + frame(DATA, END_STREAM, 1, b""),
    "reset": START + request(1, "GET", "/yield") + frame(RST_STREAM, 0, 1, struct.pack(">I", CANCEL))
    + request(3, "POST", "/echo", end=False) + frame(DATA, 0, 3, b"abc") + frame(RST_STREAM, 0, 3, struct.pack(">I", CANCEL))
    + request(5, "GET", "/"),
    "reset-many": START + b"".join(
        request(i, "GET", "/yield") + frame(RST_STREAM, 0, i, struct.pack(">I", CANCEL)) for i in range(1, 80, 2)),
    "window": settings((0x4, 100)) + frame(SETTINGS, ACK, 0) + request(1, "GET", "/big")
    + frame(WINDOW_UPDATE, 0, 1, struct.pack(">I", 1000)) + frame(WINDOW_UPDATE, 0, 0, struct.pack(">I", 70000))
    + frame(PING, 0, 0, b"12345678"),
    "priority": START + frame(PRIORITY, 0, 3, struct.pack(">IB", 0, 16)) + request(1, "GET", "/"),
    "goaway": START + request(1, "GET", "/yield") + frame(GOAWAY, 0, 0, struct.pack(">II", 1, 0)),
    "big-header": START + frame(HEADERS, 0, 1, block([(":method", "GET"), (":scheme", "http"), (":path", "/"),
                                                     ("x-big", "b" * 1500)]))
    + frame(CONTINUATION, END_HEADERS, 1, block([("x-more", "m" * 1500)])) + frame(DATA, END_STREAM, 1, b"")
    + request(3, "GET", "/"),
    "head-connect": START + request(1, "HEAD", "/") + frame(HEADERS, END_HEADERS | END_STREAM, 3,
                                                            block([(":method", "CONNECT"), (":authority", "x:1")])),
    # Targets that name nothing served (another scheme, a path not in origin form) beside served ones.
    "schemes-and-paths": START
    + request(1, "POST", "http://evil.example/echo", end=False, scheme="foo") + frame(DATA, END_STREAM, 1, b"name=x")
    + request(3, "GET", "/", scheme="ftp")
    + request(5, "GET", "/", scheme="HTTPS")
    + request(7, "OPTIONS", "*")
    + request(9, "GET", "*", scheme="foo"),
}

# On a loopback listener only local host names are served; a foreign one is refused, its body
# read and dropped, and the connection goes on.
LOOPBACK_SESSIONS = {
    "loopback-foreign-host": START
    + request(1, "GET", "/", authority="evil.example:8080")
    + request(3, "POST", "/echo", end=False, authority="evil.example") + frame(DATA, END_STREAM, 3, b"name=x")
    + request(5, "GET", "/", authority="127.0.0.1:8080"),
    "loopback-local-hosts": START + b"".join(
        request(i, "GET", "/", authority=a)
        for i, a in [(1, "127.0.0.1:8080"), (3, "localhost"), (5, "[::1]:8080"), (7, "app.localhost"), (9, "x:80")])
    + request(11, "POST", "/echo", end=False, authority="localhost:8080") + frame(DATA, END_STREAM, 11, b"name=x"),
    "loopback-percent-hosts": START + b"".join(
        request(i, "GET", "/", authority=a)
        for i, a in [(1, "evil%2Eexample"), (3, "[fe80::1%25eth0]:8080"), (5, "kelvaran%41"), (7, "kelvaran")]),
    "loopback-host-field": START
    + request(1, "GET", "/", [("host", "evil.example")], authority="127.0.0.1:8080")
    + without_authority(3, "/", [("host", "evil.example")])
    + without_authority(5, "/", [("host", "localhost")]),
}


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SESSIONS.items():
        (folder / name).write_bytes(PLAIN + data)
    for name, data in LOOPBACK_SESSIONS.items():
        (folder / name).write_bytes(LOOPBACK + data)


if __name__ == "__main__":
    main()
