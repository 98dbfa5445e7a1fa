#!/usr/bin/env bash
# Load benchmark of the report pages, run by `scripts/bench pages` under a throwaway PostgreSQL.
#   1. GET "/" with 20 stored reports, then with 1,000.
#   2. GET of the view page of a table report over 1,000 rows, beside pgbench running the same
#      query on three connections (the size of the program's PostgreSQL pool).
# Prints wrk's requests per second and latency percentiles, and pgbench's transactions per second.
set -euo pipefail
: "${KELVARAN_BIN:?set KELVARAN_BIN to the kelvaran executable}"
: "${KELVARAN_TEST_PG:?run under scripts/with-postgres}"

duration=${BENCH_DURATION:-10}
work=$(mktemp -d /tmp/kelvaran-bench-pages.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

. "$(dirname "$0")/rows_table.sh"
make_rows_table bench_pages_rows 1000 '1 hour'
query='SELECT id, name, amount, at FROM bench_pages_rows ORDER BY id'

# The store's statement log (standard output) and the handler's log line (standard error) are
# written for every request; they go to /dev/null so that the terminal does not set the pace.
"$KELVARAN_BIN" serve -l "127.0.0.1:$port" --pg "$KELVARAN_TEST_PG" "$work/store.db" >/dev/null 2>"$work/stderr" &
server_pid=$!
for _ in $(seq 100); do curl -fso /dev/null "$base/" && break; sleep 0.1; done
curl -fso /dev/null "$base/" || { cat "$work/stderr" >&2; exit 1; }

create_reports() {  # first last: reports named "report NNNN"
  for i in $(seq "$1" "$2"); do
    curl -fso /dev/null --data-urlencode "name=$(printf 'report %04d' "$i")" \
      --data-urlencode "query=SELECT 1" --data-urlencode "variant=table" "$base/report" -w ''
  done
}

run_wrk() {  # label url connections
  echo "-- $1 (wrk, 4 threads, $3 connections, ${duration}s)"
  wrk -t4 -c"$3" -d"${duration}s" --latency "$2" | grep -E 'Requests/sec|Latency|50%|90%|99%|Non-2xx|errors'
}

create_reports 1 20
run_wrk 'GET / with 20 reports' "$base/" 64
create_reports 21 1000
run_wrk 'GET / with 1000 reports' "$base/" 64

location=$(curl -fs -o /dev/null -w '%{redirect_url}' --data-urlencode "name=table of 1000 rows" \
  --data-urlencode "query=$query" --data-urlencode "variant=table" "$base/report")
rows=$(curl -fs "$location" | grep -o '<tr>' | wc -l)
echo "-- view page $location: $rows table rows, $(curl -fs "$location" | wc -c) bytes"
run_wrk 'GET view page of the 1000-row table report' "$location" 16

echo "$query;" >"$work/query.sql"
echo "-- pgbench -n -c 3 -j 3 -f (the same query), ${duration}s"
pgbench -n -c 3 -j 3 -T "$duration" -f "$work/query.sql" "$KELVARAN_TEST_PG" | grep -E '^tps|latency average'
