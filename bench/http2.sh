#!/usr/bin/env bash
# Asset requests per second over HTTP/2 (h2load, prior knowledge) against HTTP/1.1 (wrk) on the
# same running server, for a small and a large embedded file. Run it with `scripts/bench http2`.
#
# Both clients use the same number of threads and connections. HTTP/1.1 has one request in flight
# per connection (wrk keeps the connection alive); HTTP/2 is measured with 1 and with 10 streams in
# flight per connection. Read the numbers side by side; none of them is a pass/fail threshold.
set -euo pipefail
source "$(dirname "$0")/http_lib.sh"

duration=${BENCH_SECONDS:-10}
threads=${BENCH_THREADS:-4}
connections=${BENCH_CONNECTIONS:-64}

start_kelvaran

echo "cores: $(nproc)  threads: $threads  connections: $connections  seconds: $duration"
printf '%-24s %-20s %12s %10s\n' asset client "req/s" "MiB/s"
for asset in css/style.css css/bootstrap.min.css; do
  url="http://127.0.0.1:$kelvaran_port/assets/$asset"
  wrk -t"$threads" -c"$connections" -d"${duration}s" "$url" >"$bench_tmp/wrk"
  mibs=$(awk '/^Transfer\/sec:/ { v = $2 + 0; if ($2 ~ /GB$/) v *= 1024; else if ($2 ~ /KB$/) v /= 1024; printf "%.1f", v }' "$bench_tmp/wrk")
  printf '%-24s %-20s %12s %10s\n' "$asset" "wrk HTTP/1.1" "$(wrk_rps <"$bench_tmp/wrk")" "$mibs"
  for streams in 1 10; do
    h2load -t"$threads" -c"$connections" -m"$streams" -D"$duration" "$url" >"$bench_tmp/h2load"
    if ! grep -q ' 0 failed, 0 errored' "$bench_tmp/h2load"; then
      echo "h2load saw failures:" >&2
      cat "$bench_tmp/h2load" >&2
      exit 1
    fi
    # "finished in 10.00s, 12345.67 req/s, 1.23MB/s"
    rps=$(awk '/^finished in/ { print $4 }' "$bench_tmp/h2load")
    mibs=$(awk '/^finished in/ { v = $6 + 0; if ($6 ~ /GB\/s$/) v *= 1024; else if ($6 ~ /KB\/s$/) v /= 1024; printf "%.1f", v }' "$bench_tmp/h2load")
    printf '%-24s %-20s %12s %10s\n' "$asset" "h2load HTTP/2 m=$streams" "$rps" "$mibs"
  done
done
