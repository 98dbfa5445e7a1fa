#!/usr/bin/env bash
# Clients that leave: work that no one waits for any more must not hold the report pool. With a
# slow report (`SELECT pg_sleep(0.5) AS s`) and a fast one (`SELECT 1 AS a`), each round starts a
# fresh server per scenario (bench/abandoned_requests.mjs drives the clients):
#   - 200 abandoned slow views over HTTP/1.1 (each connection closed right after its request) and
#     over HTTP/2 (one connection, HEADERS then RST_STREAM CANCEL for each, in one write): the
#     fast report's time right after (target under 1 s) and how many slow statements PostgreSQL
#     ran (target at most 3), counted in the server's statement log; the same after 120 HTTP/2
#     views reset only once they wait for the report pool. With KELVARAN_BASELINE_BIN set, the
#     previous executable runs these in the same rounds as the anchor.
#   - 10,000 HEADERS + RST_STREAM pairs over 10 HTTP/2 connections: the fast report's worst time
#     during the flood and its time after (under 1 s), the growth of resident memory (under
#     50 MB), and whether any other client's answer was lost.
#   - 100 live clients viewing the slow report, over HTTP/1.1 and over HTTP/2: all answered.
# Each figure is printed per round and as its range over the rounds (BENCH_ROUNDS, 3).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh
: "${KELVARAN_TEST_PG:?run under scripts/with-postgres}"
: "${KELVARAN_TEST_PG_LOG:?run under scripts/with-postgres}"
need_package curl curl

rounds=${BENCH_ROUNDS:-3}
slow_query='SELECT pg_sleep(0.5) AS s'

# Every statement goes to the server log, where the slow ones are counted.
psql -qX "$KELVARAN_TEST_PG" -c "ALTER SYSTEM SET log_statement = 'all'" -c "SELECT pg_reload_conf()" >/dev/null

log_size() { stat -c %s "$KELVARAN_TEST_PG_LOG"; }
slow_runs_since() {  # log offset
  tail -c +"$(($1 + 1))" "$KELVARAN_TEST_PG_LOG" | grep -cF "execute <unnamed>: $slow_query" || true
}

create_report() {  # name query; prints the report's path
  local location
  location=$(curl -fs -o /dev/null -w '%{redirect_url}' "http://127.0.0.1:$kelvaran_port/report" \
    --data-urlencode "name=$1" --data-urlencode "variant=table" --data-urlencode "query=$2")
  echo "/report/${location##*/report/}"
}

# Starts executable $1 with the two reports; sets slow_path and fast_path.
serve_reports() {
  start_kelvaran "$1"
  slow_path=$(create_report Slow "$slow_query")
  fast_path=$(create_report Fast 'SELECT 1 AS a')
}

figures="$bench_tmp/figures"
: >"$figures"
# Runs a scenario and keeps its figures as "label name value" lines; prints them.
scenario() {  # label scenario [node args...]
  local label=$1 name=$2 line
  shift 2
  line=$(node bench/abandoned_requests.mjs "$name" "$kelvaran_port" "$slow_path" "$fast_path" "$@")
  echo "$line" | tr ' ' '\n' | awk -v l="$label $name" -F= 'NF == 2 { print l, $1, $2 }' >>"$figures"
  printf '  %-9s %-11s %s\n' "$label" "$name" "$line"
}

for round in $(seq 1 "$rounds"); do
  echo "round $round"
  for entry in $(bench_binaries); do
    label=${entry%%=*}
    for name in abandon-h1 abandon-h2 abandon-h2-queued; do
      serve_reports "${entry#*=}"
      offset=$(log_size)
      scenario "$label" "$name"
      sleep 1.5  # the runs that had a connection end
      runs=$(slow_runs_since "$offset")
      echo "$label $name slow_runs $runs" >>"$figures"
      printf '  %-9s %-11s slow_runs=%s\n' "$label" "$name" "$runs"
      stop_kelvaran
    done
  done
  serve_reports "$KELVARAN_BIN"
  scenario new flood "$kelvaran_pid"
  stop_kelvaran
  for name in live-h1 live-h2; do
    serve_reports "$KELVARAN_BIN"
    scenario new "$name"
    stop_kelvaran
  done
done

echo "ranges over $rounds rounds:"
awk '{ key = $1 " " $2 " " $3; v = $4; sub(/\/.*/, "", v); if (!(key in lo)) { lo[key] = v; hi[key] = v; order[++n] = key }
       if (v + 0 < lo[key] + 0) lo[key] = v; if (v + 0 > hi[key] + 0) hi[key] = v }
     END { for (i = 1; i <= n; ++i) printf "  %-36s %s - %s\n", order[i], lo[order[i]], hi[order[i]] }' "$figures"
