#!/usr/bin/env bash
# Throughput of the three kinds of answer that the process allocation pattern shapes: an asset,
# the report list with 1,000 reports and the view page of a 1,000-row table report (wrk, requests
# per second). With KELVARAN_BASELINE_BIN set, the previous executable runs in the same
# interleaved rounds, so the two can be compared as a ratio. Target: the new executable not lower.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh
. bench/rows_table.sh
: "${KELVARAN_TEST_PG:?run under scripts/with-postgres}"
need_package wrk wrk

rounds=${BENCH_ROUNDS:-3}
duration=${WRK_DURATION:-10s}

make_rows_table bench_throughput_rows 1000 '1 hour'

# One store for every run: 999 small reports and the 1,000-row one, made once.
start_kelvaran
base="http://127.0.0.1:$kelvaran_port"
for i in $(seq 1 999); do
  curl -fso /dev/null --data-urlencode "name=$(printf 'report %04d' "$i")" --data-urlencode "query=SELECT 1" \
    --data-urlencode "variant=table" "$base/report"
done
view=$(curl -fs -o /dev/null -w '%{redirect_url}' --data-urlencode "name=table of 1000 rows" \
  --data-urlencode "query=SELECT id, name, amount, at FROM bench_throughput_rows ORDER BY id" \
  --data-urlencode "variant=table" "$base/report")
view=${view#"$base"}
stop_kelvaran
cp "$bench_tmp/store.db" "$bench_tmp/reports.db"

rate() {  # path connections
  wrk -t4 -c"$2" -d"$duration" "http://127.0.0.1:$kelvaran_port$1" | wrk_rps
}

for round in $(seq 1 "$rounds"); do
  for entry in $(bench_binaries); do
    label=${entry%%=*}
    cp "$bench_tmp/reports.db" "$bench_tmp/store.db"
    kelvaran_port=$(free_port)
    "${entry#*=}" serve --quiet --listen "127.0.0.1:$kelvaran_port" --pg "$KELVARAN_TEST_PG" \
      "$bench_tmp/store.db" >/dev/null 2>/dev/null &
    kelvaran_pid=$!
    bench_pids+=("$kelvaran_pid")
    wait_listening "$kelvaran_port"
    asset=$(rate /assets/css/style.css 128)
    list=$(rate / 64)
    page=$(rate "$view" 16)
    printf 'round %s %-8s asset %9.0f/s  list %8.0f/s  view %7.0f/s  RSS %6.1f MiB\n' \
      "$round" "$label" "$asset" "$list" "$page" "$(rss_mib "$kelvaran_pid")"
    stop_kelvaran
  done
done
