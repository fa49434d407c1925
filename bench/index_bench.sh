#!/usr/bin/env bash
# Index timings beside SQLite's on the same data, in one run:
#   bench/index_bench.sh [RECORDS]      (default 1000000; dBASE IV table in /tmp)
# Building a tag of a numeric key (PRICE) and of a 30-character text key (NAME + STR(QTY, 10))
# against CREATE INDEX on the same columns; walking the text tag; 100 000 searches for the keys
# of random records against the same lookups in one SQLite statement (one read transaction);
# 100 000 appends into a table with three tags against the same appends without tags. The
# table is imported into SQLite once, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
table=/tmp/tabulet-index-bench.dbf
db=/tmp/tabulet-index-bench.sqlite
bench=build/bench/index_bench

build/bench/make_table --records "$records" --level 4 "$table" >/dev/null
rm -f "$db"
build/tabulet-cli dump "$table" | python3 -c '
import csv, json, sys
out = csv.writer(sys.stdout)
next(sys.stdin)
for line in sys.stdin:
    r = json.loads(line)
    v = r["values"]
    out.writerow([r["recno"], v[0], v[1], v[2], v[0].ljust(20) + str(v[1]).rjust(10)])
' >/tmp/tabulet-index-bench.csv
sqlite3 "$db" "CREATE TABLE t(recno INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL,
  key30 TEXT);" ".mode csv" ".import /tmp/tabulet-index-bench.csv t"
rm -f /tmp/tabulet-index-bench.csv

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }

echo "== building a tag over $records records"
$bench build "$table" "PRICE"
echo "sqlite CREATE INDEX on price: $(seconds sqlite3 "$db" "CREATE INDEX i_price ON t(price);") s"
$bench build "$table" "NAME + STR(QTY, 10)"
echo "sqlite CREATE INDEX on key30: $(seconds sqlite3 "$db" "CREATE INDEX i_key ON t(key30);") s"

echo "== walking and searching the text tag"
$bench walk "$table"
$bench seek "$table" 100000
sqlite3 "$db" "DROP TABLE IF EXISTS k; CREATE TABLE k AS SELECT key30 FROM t
  WHERE recno IN (SELECT abs(random()) % $records + 1 FROM generate_series(1, 100000));" \
  2>/dev/null ||
  sqlite3 "$db" "DROP TABLE IF EXISTS k; CREATE TABLE k(key30 TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
    INSERT INTO k SELECT (SELECT key30 FROM t WHERE recno = abs(random()) % $records + 1)
    FROM n;"
lookups=$(sqlite3 "$db" "SELECT count(*) FROM k;")
secs=$(seconds sqlite3 "$db" "SELECT count(*) FROM k CROSS JOIN t INDEXED BY i_key
  ON t.key30 = k.key30;")
echo "sqlite $lookups lookups in one statement: $secs s"

echo "== appending 100000 records"
$bench append "$table" 100000 0
$bench append "$table" 100000 3
rm -f "$table.append.dbf" "$table.append.mdx"
