"""Slow request bodies: COUNT connections each announce an 8 MiB body to POST /report, send all
but the last hundred bytes at once, then one byte every 10 seconds. Meanwhile "/" is asked for over
and over on a connection of its own. Prints the server's largest resident memory, when the slow
connections were closed by the server, and the latency percentiles of "/".

usage: slow_bodies.py PORT SERVER_PID COUNT [WATCH_SECONDS]
"""
import socket
import sys
import threading
import time

from bench_lib import status_mib

BODY_SIZE = 8 * 1024 * 1024
HELD_BACK = 100  # more than the watch lasts at one byte every 10 s


def slow_body(port, started, closed_at, answers, index, stop):
    head = (f"POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {BODY_SIZE}\r\n\r\n").encode()
    s = socket.create_connection(("127.0.0.1", port))
    try:
        s.sendall(head + b"a" * (BODY_SIZE - HELD_BACK))
        # One byte every 10 seconds until the server ends the connection (or the watch ends).
        s.settimeout(1)
        next_byte = time.monotonic() + 10
        while not stop.is_set():
            if time.monotonic() >= next_byte and not answers[index]:
                s.sendall(b"a")
                next_byte += 10
            try:
                data = s.recv(4096)
                if not data:
                    break
                answers[index] = answers[index] or data.split(b"\r\n", 1)[0].decode("latin1")
            except socket.timeout:
                continue
    except OSError as e:
        answers[index] = answers[index] or type(e).__name__
    finally:
        if not stop.is_set():
            closed_at[index] = time.monotonic() - started
        s.close()


def probe(port, latencies, stop):
    request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    s = socket.create_connection(("127.0.0.1", port))
    buf = b""
    while not stop.is_set():
        t0 = time.monotonic()
        s.sendall(request)
        while True:
            end = buf.find(b"\r\n\r\n")
            if end >= 0:
                head = buf[:end].decode("latin1").lower()
                length = int(head.split("content-length:")[1].split("\r\n")[0])
                if len(buf) >= end + 4 + length:
                    buf = buf[end + 4 + length:]
                    break
            buf += s.recv(65536)
        latencies.append((time.monotonic() - t0) * 1000)
        time.sleep(0.02)
    s.close()


def main():
    port, pid, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    watch = float(sys.argv[4]) if len(sys.argv) > 4 else 150
    rest = status_mib(pid)
    stop = threading.Event()
    started = time.monotonic()
    closed_at = [None] * count
    answers = [None] * count
    latencies = []
    threads = [threading.Thread(target=slow_body, args=(port, started, closed_at, answers, i, stop), daemon=True)
               for i in range(count)]
    prober = threading.Thread(target=probe, args=(port, latencies, stop), daemon=True)
    prober.start()
    for t in threads:
        t.start()
    peak = rest
    while time.monotonic() - started < watch:
        peak = max(peak, status_mib(pid))
        if all(c is not None for c in closed_at):
            break
        time.sleep(0.5)
    stop.set()
    prober.join()
    done = [c for c in closed_at if c is not None]
    kinds = {}
    for a in answers:
        kinds[a or "closed without an answer"] = kinds.get(a or "closed without an answer", 0) + 1
    lat = sorted(latencies)
    p = lambda q: lat[min(len(lat) - 1, int(q * len(lat)))] if lat else float("nan")
    print(f"RSS at rest {rest:.1f} MiB, largest {peak:.1f} MiB; "
          f"{len(done)}/{count} closed by the server, the last after {max(done) if done else float('nan'):.1f} s "
          f"(watched {watch:.0f} s); answers {kinds}; "
          f"GET / x{len(lat)}: p50 {p(0.5):.2f} ms, p99 {p(0.99):.2f} ms, max {lat[-1] if lat else float('nan'):.2f} ms")


if __name__ == "__main__":
    main()
