#!/usr/bin/env bash
# 200 slow request bodies at once: each announces 8 MiB, sends all but 100 bytes at once, then
# one byte every 10 seconds; "/" is asked for throughout. Target: resident memory under 300 MB,
# every slow connection closed by the server within 120 s, and "/" answered with p99 under 20 ms.
# With KELVARAN_BASELINE_BIN set, the previous executable runs in the same interleaved rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

rounds=${BENCH_ROUNDS:-3}
count=${SLOW_BODIES:-200}
ulimit -n "$(ulimit -Hn)"
for round in $(seq 1 "$rounds"); do
  for entry in $(bench_binaries); do
    label=${entry%%=*}
    start_kelvaran "${entry#*=}"
    printf 'round %s %-8s ' "$round" "$label"
    python3 bench/slow_bodies.py "$kelvaran_port" "$kelvaran_pid" "$count" 150
    stop_kelvaran
  done
done
