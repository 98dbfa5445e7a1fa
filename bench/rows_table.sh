# The table of rows that the report benchmarks query; sourced by bench/*.sh.
# Needs KELVARAN_TEST_PG (scripts/bench provides it).

# Creates the table NAME afresh with ROWS rows (id, name, amount, at), one row per STEP of time
# (an interval such as "1 hour").
make_rows_table() {  # name rows step
  psql -qX -v ON_ERROR_STOP=1 "$KELVARAN_TEST_PG" <<SQL
DROP TABLE IF EXISTS $1;
CREATE TABLE $1 AS
  SELECT g AS id, 'customer ' || g AS name, (g * 37 % 1000) / 7.0 AS amount,
         timestamp '2016-01-01' + g * interval '$3' AS at
  FROM generate_series(1, $2) AS g;
SQL
}
