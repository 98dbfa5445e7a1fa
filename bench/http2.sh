#!/usr/bin/env bash
# Asset requests per second over HTTP/2 (h2load, prior knowledge) against HTTP/1.1 (wrk) on the
# same running server, for a small and a large embedded file. Run it with `scripts/bench http2`
# (it needs KELVARAN_BIN and KELVARAN_TEST_PG).
#
# Both clients use the same number of threads and connections. HTTP/1.1 has one request in flight
# per connection (wrk keeps the connection alive); HTTP/2 is measured with 1 and with 10 streams in
# flight per connection. Read the numbers side by side; none of them is a pass/fail threshold.
set -euo pipefail

duration=${BENCH_SECONDS:-10}
threads=${BENCH_THREADS:-4}
connections=${BENCH_CONNECTIONS:-64}

tmp=$(mktemp -d /tmp/kelvaran-bench-h2.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -INT "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$KELVARAN_BIN" serve --quiet --listen "127.0.0.1:$port" --pg "$KELVARAN_TEST_PG" "$tmp/store.db" \
  >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 1 400); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done

echo "cores: $(nproc)  threads: $threads  connections: $connections  seconds: $duration"
printf '%-28s %-22s %12s %12s\n' asset client "req/s" "MB/s"
for asset in css/style.css css/bootstrap.min.css; do
  url="http://127.0.0.1:$port/assets/$asset"
  wrk -t"$threads" -c"$connections" -d"${duration}s" "$url" >"$tmp/wrk"
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$tmp/wrk")
  mbs=$(awk '/^Transfer\/sec:/ { v = $2; if (v ~ /GB$/) v *= 1024; else if (v ~ /KB$/) v /= 1024; printf "%.1f", v }' "$tmp/wrk")
  printf '%-28s %-22s %12s %12s\n' "$asset" "wrk HTTP/1.1" "$rps" "$mbs"
  for streams in 1 10; do
    h2load -t"$threads" -c"$connections" -m"$streams" -D"$duration" "$url" >"$tmp/h2load"
    if ! grep -q ' 0 failed, 0 errored' "$tmp/h2load"; then
      echo "h2load saw failures:" >&2
      cat "$tmp/h2load" >&2
      exit 1
    fi
    rps=$(awk '/^finished in/ { gsub(",", "", $4); print $4 }' "$tmp/h2load")
    mbs=$(awk '/^finished in/ { v = $6; if (v ~ /GB\/s$/) v *= 1024; else if (v ~ /KB\/s$/) v /= 1024; printf "%.1f", v }' "$tmp/h2load")
    printf '%-28s %-22s %12s %12s\n' "$asset" "h2load HTTP/2 m=$streams" "$rps" "$mbs"
  done
done
