"""Sends COUNT urlencoded bodies of 8 MiB at once, each made of empty parameters ("a=&a=&...")
with the report form's fields at the end, so that every field is read; prints the answers and the
server's peak resident memory (VmHWM) before and after.

usage: form_bodies.py PORT SERVER_PID COUNT
"""
import socket
import sys
import threading

from bench_lib import status_mib

BODY_SIZE = 8 * 1024 * 1024


def body():
    tail = b"name=n&query=q&variant=none"  # no report type: the handler passes, 404
    filler = BODY_SIZE - len(tail)
    return b"a=&" * (filler // 3) + b"&" * (filler % 3) + tail


def post(port, payload, answers, index):
    head = (f"POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(payload)}\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(head + payload)
        answer = b""
        while True:
            data = s.recv(65536)
            if not data:
                break
            answer += data
    answers[index] = answer.split(b"\r\n", 1)[0].decode("latin1")


def main():
    port, pid, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    payload = body()
    before = status_mib(pid, "VmHWM")
    answers = [None] * count
    threads = [threading.Thread(target=post, args=(port, payload, answers, i)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    after = status_mib(pid, "VmHWM")
    statuses = sorted(set(answers))
    print(f"peak RSS {before:.1f} -> {after:.1f} MiB: +{after - before:.1f} MiB for {count} bodies; answers {statuses}")


if __name__ == "__main__":
    main()
