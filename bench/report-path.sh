#!/usr/bin/env bash
# The report path against its anchors, in interleaved rounds of one run (the machine may be busy
# with other work: each figure is a ratio to its anchor measured in the same round, and the range
# over the rounds is printed, not the best round).
#   1. View page of a 1,000-row x 4-column table report (int, text, numeric, timestamp), wrk,
#      against `pgbench -n -c3 -j3` of the same query (three connections: the pool's size).
#      Target: >= 0.9x.
#   2. GET "/" with 20 reports against nginx serving a static file of the same size, same wrk
#      settings. Target: >= 0.15x nginx; with KELVARAN_BASELINE_BIN (the executable before this work)
#      also against that executable: >= 2x.
#   3. The view page of a 100,000-row x 5-column table report against `psql -At` of the same query
#      (wall time of a whole request read to the end); the peak resident memory that one view adds
#      to a fresh server, and that one runReport adds (report_run_bench), against the size of psql's
#      text. Targets: time <= 1.0x, page <= 3x the text, runReport <= 2x the text.
#   4. p99 latency of GET "/" and of an asset while three clients view the 100,000-row report back
#      to back. Target: under 20 ms.
# Run with `scripts/bench report-path` (or under scripts/with-postgres with KELVARAN_BIN and
# KELVARAN_BENCH_DIR set). BENCH_ROUNDS (3), DURATION (5 s per wrk or pgbench run) and BIG_RUNS
# (5 timed big views per round) tune it.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

need_package wrk wrk
need_package /usr/sbin/nginx nginx-light
need_package pgbench postgresql-client

rounds=${BENCH_ROUNDS:-3}
duration=${DURATION:-5}
big_runs=${BIG_RUNS:-5}
pg=$KELVARAN_TEST_PG
old_bin=${KELVARAN_BASELINE_BIN:-}

psql -qX -v ON_ERROR_STOP=1 "$pg" <<'SQL'
DROP TABLE IF EXISTS bench_path_rows, bench_path_big;
CREATE TABLE bench_path_rows AS
  SELECT g AS id, 'customer ' || g AS name, (g * 37 % 1000) / 7.0 AS amount,
         timestamp '2016-01-01' + g * interval '1 hour' AS created
  FROM generate_series(1, 1000) AS g;
CREATE TABLE bench_path_big AS
  SELECT i AS id, md5(i::text) AS name, i * 1.25::float8 AS amount,
         timestamp '2016-01-01 00:00:00' + i * interval '1 minute 0.5 seconds' AS at,
         (i % 10000)::numeric / 100 AS share
  FROM generate_series(1, 100000) AS i;
ANALYZE bench_path_rows;
ANALYZE bench_path_big;
SQL
small_query='SELECT id, name, amount, created FROM bench_path_rows ORDER BY id'
big_query='SELECT * FROM bench_path_big'

# Starts an executable with a fresh store holding the 20 list reports and the two table reports;
# sets $port, $pid, $small_path and $big_path.
start_server() {  # binary label
  local store="$bench_tmp/$2.db"
  rm -f "$store" "$store-wal" "$store-shm"
  port=$(free_port)
  "$1" serve --listen "127.0.0.1:$port" --pg "$pg" "$store" >/dev/null 2>"$bench_tmp/$2.err" &
  pid=$!
  bench_pids+=("$pid")
  wait_listening "$port"
  local base="http://127.0.0.1:$port"
  for i in $(seq 1 18); do
    curl -fso /dev/null --data-urlencode "name=$(printf 'report %02d' "$i")" \
      --data-urlencode "query=SELECT 1" --data-urlencode "variant=table" "$base/report"
  done
  small_path=$(curl -fs -o /dev/null -w '%{redirect_url}' --data-urlencode "name=table of 1000 rows" \
    --data-urlencode "query=$small_query" --data-urlencode "variant=table" "$base/report")
  big_path=$(curl -fs -o /dev/null -w '%{redirect_url}' --data-urlencode "name=table of 100000 rows" \
    --data-urlencode "query=$big_query" --data-urlencode "variant=table" "$base/report")
  small_path=${small_path#"$base"}
  big_path=${big_path#"$base"}
}

stop_server() {
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

wrk_run() {  # url connections: prints "rps p99"
  wrk -t4 -c"$2" -d"${duration}s" --latency "$1" >"$bench_tmp/wrk.txt"
  if grep -q 'Non-2xx' "$bench_tmp/wrk.txt"; then echo "non-2xx answers from $1" >&2; exit 1; fi
  echo "$(wrk_rps <"$bench_tmp/wrk.txt") $(awk '/^ +99%/ { print $2 }' "$bench_tmp/wrk.txt")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
range() {  # file: "min-max" of the numbers in it
  sort -n "$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}
now() { date +%s.%N; }

echo "$small_query;" >"$bench_tmp/small.sql"
text_bytes=$(psql -XAt "$pg" -c "$big_query" | wc -c)
echo "cores: $(nproc); $rounds interleaved rounds; wrk -t4, ${duration}s per run"
echo "100,000-row result: $text_bytes bytes of psql -At text"

# The previous executable serves throughout, so that its GET "/" is measured right beside the new.
if [ -n "$old_bin" ]; then
  start_server "$old_bin" old
  old_port=$port
fi

for round in $(seq 1 "$rounds"); do
  echo "== round $round"
  # 1. The 1,000-row view page against pgbench.
  start_server "$KELVARAN_BIN" new
  base="http://127.0.0.1:$port"
  if [ "$round" = 1 ]; then
    curl -fs "$base/" >"$bench_tmp/list.html"
    echo "list page: $(wc -c <"$bench_tmp/list.html") bytes; 1,000-row view page: $(curl -fs "$base$small_path" | wc -c) bytes"
    mkdir -p "$bench_tmp/www"
    cp "$bench_tmp/list.html" "$bench_tmp/www/page.html"
    start_nginx
  fi
  tps=$(pgbench -n -c3 -j3 -T "$duration" -f "$bench_tmp/small.sql" "$pg" 2>/dev/null |
        awk '/^tps/ { print $3; exit }')
  read -r view_rps _ < <(wrk_run "$base$small_path" 16)
  echo "view 1000 rows: kelvaran $view_rps req/s, pgbench $tps tps: $(ratio "$view_rps" "$tps")x"
  ratio "$view_rps" "$tps" >>"$bench_tmp/r.view"

  # 2. GET "/" against nginx and the previous executable.
  read -r nginx_rps _ < <(wrk_run "http://127.0.0.1:$nginx_port/page.html" 64)
  read -r list_rps _ < <(wrk_run "$base/" 64)
  echo "GET /: kelvaran $list_rps req/s, nginx $nginx_rps: $(ratio "$list_rps" "$nginx_rps")x"
  ratio "$list_rps" "$nginx_rps" >>"$bench_tmp/r.nginx"
  if [ -n "$old_bin" ]; then
    read -r old_rps _ < <(wrk_run "http://127.0.0.1:$old_port/" 64)
    echo "GET /: previous executable $old_rps req/s: new/previous $(ratio "$list_rps" "$old_rps")x"
    ratio "$list_rps" "$old_rps" >>"$bench_tmp/r.old"
  fi

  # 3. The 100,000-row view page against psql, in turns.
  psql_s=0; view_s=0
  for _ in $(seq 1 "$big_runs"); do
    t0=$(now); psql -XAt "$pg" -c "$big_query" >/dev/null; t1=$(now)
    curl -fso /dev/null "$base$big_path"; t2=$(now)
    psql_s=$(awk -v a="$psql_s" -v b="$t0" -v c="$t1" 'BEGIN { print a + c - b }')
    view_s=$(awk -v a="$view_s" -v b="$t1" -v c="$t2" 'BEGIN { print a + c - b }')
  done
  echo "view 100,000 rows: $(ratio "$view_s" "$big_runs")s a page, psql $(ratio "$psql_s" "$big_runs")s: $(ratio "$view_s" "$psql_s")x"
  ratio "$view_s" "$psql_s" >>"$bench_tmp/r.big"

  # 4. Latency of "/" and an asset while three clients view the big report back to back.
  viewers=()
  for _ in 1 2 3; do
    ( while :; do curl -fso /dev/null "$base$big_path" || exit 0; done ) &
    viewers+=($!)
  done
  sleep 0.5
  read -r _ list_p99 < <(wrk_run "$base/" 16)
  read -r _ asset_p99 < <(wrk_run "$base/assets/css/style.css" 16)
  for v in "${viewers[@]}"; do kill "$v" 2>/dev/null || true; done
  wait "${viewers[@]}" 2>/dev/null || true
  echo "during big views: p99 GET / $list_p99, p99 asset $asset_p99"
  echo "$list_p99 $asset_p99" >>"$bench_tmp/p99"
  stop_server

  # Peak memory that one big view adds to a fresh server.
  start_server "$KELVARAN_BIN" new
  curl -fso /dev/null "http://127.0.0.1:$port/"
  before=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  curl -fso /dev/null "http://127.0.0.1:$port$big_path"
  after=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  stop_server
  added=$(( (after - before) * 1024 ))
  echo "one big view adds $added bytes of peak memory: $(ratio "$added" "$text_bytes")x the text"
  ratio "$added" "$text_bytes" >>"$bench_tmp/r.mem"
  run_out=$("$KELVARAN_BENCH_DIR/report_run_bench" "$pg" "$big_query" table 1)
  run_added=$(( ($(echo "$run_out" | awk '$1 == "peak_rss_kib" { print $2 }') -
                 $(echo "$run_out" | awk '$1 == "idle_rss_kib" { print $2 }')) * 1024 ))
  echo "runReport alone adds $run_added bytes: $(ratio "$run_added" "$text_bytes")x the text"
  ratio "$run_added" "$text_bytes" >>"$bench_tmp/r.run"
done

echo "== ranges over $rounds rounds"
echo "view page 1,000 rows / pgbench -c3 -j3:    $(range "$bench_tmp/r.view")x (target >= 0.9)"
echo "GET / (20 reports) / nginx, same size:      $(range "$bench_tmp/r.nginx")x (target >= 0.15)"
if [ -n "$old_bin" ]; then
  echo "GET / (20 reports) / previous executable:   $(range "$bench_tmp/r.old")x (target >= 2)"
fi
echo "view page 100,000 rows / psql -At:          $(range "$bench_tmp/r.big")x (target <= 1.0)"
echo "peak memory added by one view / text:       $(range "$bench_tmp/r.mem")x (target <= 3)"
echo "peak memory added by runReport / text:      $(range "$bench_tmp/r.run")x (target <= 2)"
echo "p99 during big views (GET /, asset):        $(tr '\n' ' ' <"$bench_tmp/p99") (target < 20ms)"
psql -qX "$pg" -c "DROP TABLE bench_path_rows, bench_path_big"
