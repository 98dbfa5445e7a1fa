#!/usr/bin/env bash
# Eight concurrent 8 MiB urlencoded bodies of empty parameters ("a=&a=&...", 2.8 million of
# them, the lookups answered 404 after reading every field); the server's peak resident memory
# before and after. Target: the eight raise the peak by less than 200 MB in total.
# With KELVARAN_BASELINE_BIN set, the previous executable runs in the same interleaved rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

rounds=${BENCH_ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  for entry in $(bench_binaries); do
    label=${entry%%=*}
    start_kelvaran "${entry#*=}"
    printf 'round %s %-8s ' "$round" "$label"
    python3 bench/form_bodies.py "$kelvaran_port" "$kelvaran_pid" 8
    stop_kelvaran
  done
done
