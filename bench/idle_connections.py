"""Holds many idle keep-alive connections open to a server at once, then sends one request on
each and reads every answer; prints the server's resident memory at each stage.

usage: idle_connections.py PORT SERVER_PID COUNT PATH
"""
import selectors
import socket
import sys
import time

from bench_lib import status_mib


def main():
    port, pid, count, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    print(f"server resident memory at rest: {status_mib(pid):.1f} MiB")
    conns = []
    started = time.monotonic()
    for _ in range(count):
        s = socket.socket()
        s.connect(("127.0.0.1", port))
        conns.append(s)
    print(f"{len(conns)} connections open after {time.monotonic() - started:.1f} s")
    time.sleep(2)
    print(f"server resident memory with {len(conns)} idle connections: {status_mib(pid):.1f} MiB")

    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
    sel = selectors.DefaultSelector()
    pending = {}
    started = time.monotonic()
    for s in conns:
        s.sendall(request)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        pending[s] = b""
    answered = 0
    failed = 0
    while pending and time.monotonic() - started < 60:
        for key, _ in sel.select(timeout=1):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except BlockingIOError:
                continue
            if not data:
                failed += 1
                sel.unregister(s)
                del pending[s]
                continue
            buf = pending[s] + data
            head_end = buf.find(b"\r\n\r\n")
            if head_end >= 0:
                head = buf[:head_end].decode("latin1").lower()
                length = int(head.split("content-length:")[1].split("\r\n")[0])
                if len(buf) >= head_end + 4 + length:
                    ok = head.startswith("http/1.1 200")
                    answered += ok
                    failed += not ok
                    sel.unregister(s)
                    del pending[s]
                    continue
            pending[s] = buf
    elapsed = time.monotonic() - started
    print(f"answered {answered} of {len(conns)} (failed {failed}, unanswered {len(pending)}) in {elapsed:.2f} s")
    print(f"server resident memory after serving them, connections still open: {status_mib(pid):.1f} MiB")
    for s in conns:
        s.close()


main()
