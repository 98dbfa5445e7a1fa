#!/usr/bin/env bash
# Memory given back after big answers: the view page of a 1,000,000-row table report, 32 times one
# after another; the server's resident memory before the first view, right after the last and
# five seconds later. Target: within 100 MB of what it was before the first.
# With KELVARAN_BASELINE_BIN set, the previous executable runs in the same interleaved rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh
. bench/rows_table.sh
: "${KELVARAN_TEST_PG:?run under scripts/with-postgres}"

rounds=${BENCH_ROUNDS:-3}
views=${REPORT_VIEWS:-32}
rows=${REPORT_ROWS:-1000000}

make_rows_table bench_memory_rows "$rows" '1 minute'

for round in $(seq 1 "$rounds"); do
  for entry in $(bench_binaries); do
    label=${entry%%=*}
    start_kelvaran "${entry#*=}"
    base="http://127.0.0.1:$kelvaran_port"
    location=$(curl -fs -o /dev/null -w '%{redirect_url}' --data-urlencode "name=big" \
      --data-urlencode "query=SELECT id, name, amount, at FROM bench_memory_rows ORDER BY id" \
      --data-urlencode "variant=table" "$base/report")
    curl -fso /dev/null "$base/"
    before=$(rss_mib "$kelvaran_pid")
    started=$(date +%s.%N)
    for _ in $(seq 1 "$views"); do curl -fso /dev/null "$location"; done
    took=$(echo "$(date +%s.%N) - $started" | bc)
    after=$(rss_mib "$kelvaran_pid")
    sleep 5
    settled=$(rss_mib "$kelvaran_pid")
    printf 'round %s %-8s RSS before %7.1f MiB, after %d views %7.1f MiB (+%.1f), 5 s later %7.1f MiB (+%.1f); %.1f s per view\n' \
      "$round" "$label" "$before" "$views" "$after" "$(echo "$after - $before" | bc)" "$settled" \
      "$(echo "$settled - $before" | bc)" "$(echo "$took / $views" | bc -l)"
    stop_kelvaran
  done
done
