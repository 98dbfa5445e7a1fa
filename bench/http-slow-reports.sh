#!/usr/bin/env bash
# Latency of the report list and of an asset while slow reports hold every PostgreSQL connection:
# three runs of `SELECT pg_sleep(10)` take the pool's three connections and 200 more requests for
# that report wait for one. Target: GET "/" and the asset keep a p99 latency under 20 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

need_package wrk wrk
need_package curl curl
start_kelvaran
base="http://127.0.0.1:$kelvaran_port"

location=$(curl -s -o /dev/null -w '%{redirect_url}' "$base/report" \
  --data-urlencode "name=Slow" --data-urlencode "variant=table" --data-urlencode "query=SELECT pg_sleep(10)")
key=${location##*/report/}
if [ -z "$key" ] || [ "$key" = "$location" ]; then
  echo "could not create the slow report (redirect: '$location')" >&2
  exit 1
fi

# 203 requests for the slow report, in the background.
slow_pids=()
for _ in $(seq 1 203); do
  curl -s -o /dev/null --max-time 120 "$base/report/$key" &
  slow_pids+=($!)
done
sleep 1

echo "while 3 report runs hold the pool and 200 more wait:"
for target in / /assets/css/style.css; do
  wrk -t4 -c64 -d5s --latency "$base$target" >"$bench_tmp/wrk.txt"
  printf '%-24s %10s req/s   p50 %-8s p99 %s\n' "GET $target" "$(wrk_rps <"$bench_tmp/wrk.txt")" \
    "$(awk '/^ +50%/ { print $2 }' "$bench_tmp/wrk.txt")" "$(awk '/^ +99%/ { print $2 }' "$bench_tmp/wrk.txt")"
done
running=0
for pid in "${slow_pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
echo "slow report requests still waiting or running after the measurement: $running of 203"
for pid in "${slow_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait "${slow_pids[@]}" 2>/dev/null || true
