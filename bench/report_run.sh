#!/usr/bin/env bash
# One table report of 100,000 rows and 5 columns, run by kelvaran's report runner and by
# `psql -At -c` to /dev/null: median wall time of each, and peak resident memory.
# Targets: the runner within 1.5x psql's time; its added peak memory (over the process before the
# run) at most 3x the size of the result's text.
set -euo pipefail
runs=${REPORT_RUNS:-10}
rows=${REPORT_ROWS:-100000}
table=bench_report_run
query="SELECT * FROM $table"

psql -q "$KELVARAN_TEST_PG" -v ON_ERROR_STOP=1 <<SQL
DROP TABLE IF EXISTS $table;
CREATE TABLE $table AS
  SELECT i AS id,
         md5(i::text) AS name,
         i * 1.25::float8 AS amount,
         timestamp '2016-01-01 00:00:00' + i * interval '1 minute 0.5 seconds' AS at,
         (i % 10000)::numeric / 100 AS share
  FROM generate_series(1, $rows) AS i;
ANALYZE $table;
SQL

text_bytes=$(psql -At "$KELVARAN_TEST_PG" -c "$query" | wc -c)
echo "result: $rows rows x 5 columns, $text_bytes bytes of psql -At text"

# psql: median of the runs, and its peak resident memory.
psql_times=()
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  psql -At "$KELVARAN_TEST_PG" -c "$query" >/dev/null
  end=$(date +%s.%N)
  psql_times+=("$(echo "$end - $start" | bc)")
done
psql_median=$(printf '%s\n' "${psql_times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
psql_peak=$( { /usr/bin/time -f '%M' psql -At "$KELVARAN_TEST_PG" -c "$query" >/dev/null; } 2>&1 | tail -1)
psql_idle=$( { /usr/bin/time -f '%M' psql -At "$KELVARAN_TEST_PG" -c "SELECT 1" >/dev/null; } 2>&1 | tail -1)

out=$("$KELVARAN_BENCH_DIR/report_run_bench" "$KELVARAN_TEST_PG" "$query" table "$runs")
echo "$out" | sed 's/^/runner: /'
runner_median=$(echo "$out" | awk '$1 == "median_s" {print $2}')
peak=$(echo "$out" | awk '$1 == "peak_rss_kib" {print $2}')
idle=$(echo "$out" | awk '$1 == "idle_rss_kib" {print $2}')

echo "psql: median ${psql_median}s, peak RSS ${psql_peak} KiB (${psql_idle} KiB for SELECT 1)"
echo "runner: median ${runner_median}s, peak RSS ${peak} KiB, ${idle} KiB before the run"
echo "time ratio runner/psql: $(echo "scale=2; $runner_median / $psql_median" | bc) (target <= 1.5)"
added=$(( (peak - idle) * 1024 ))
echo "added peak memory: $added bytes = $(echo "scale=2; $added / $text_bytes" | bc)x the result text (target <= 3)"
psql -q "$KELVARAN_TEST_PG" -c "DROP TABLE $table"
