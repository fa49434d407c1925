#!/usr/bin/env bash
# Index timings beside SQLite's on the same data, in one run:
#   bench/index_bench.sh [RECORDS]      (default 1000000; dBASE IV tables in /tmp)
# Two kinds of table:
#  - ASCII names ("Name 0001234 567"): building a tag of a numeric key (PRICE) and of a
#    30-character text key (NAME + STR(QTY, 10)) against CREATE INDEX on the same columns;
#    walking the text tag; 100 000 searches for the keys of random records against the same
#    lookups in one SQLite statement; 100 000 appends into a table with three tags against
#    the same appends without tags.
#  - European names ("Größer, Inés 59849": umlauts, ß, accents, mixed case) in a 30-character
#    NAME field, once under language driver 0x57 (ANSI) and once under 0x1B (DOS 437): the tag
#    on NAME built in the process (index_bench) and by `tabulet-cli index --create` as a whole
#    process, against CREATE INDEX; 100 000 names of random records looked up by
#    `tabulet-cli index --tag NAME --seek -` as one process against one SQLite statement that
#    looks up the same names (sqlite3 as one process, its rows written out as ours are).
# Every table is imported into SQLite once, untimed. BIN=DIR takes tabulet-cli and
# bench/index_bench from another build folder (an older build, for before-and-after figures);
# the tables are always written by this build's make_table.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
bin=${BIN:-build}
cli=$bin/tabulet-cli
bench=$bin/bench/index_bench
make_table=build/bench/make_table
lookups=100000

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }

ascii_tables() {
  local table=/tmp/tabulet-index-bench.dbf
  local db=/tmp/tabulet-index-bench.sqlite
  $make_table --records "$records" --level 4 "$table" >/dev/null
  rm -f "$db"
  $cli dump "$table" | python3 -c '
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

  echo "== ASCII names: building a tag over $records records"
  $bench build "$table" "PRICE"
  echo "sqlite CREATE INDEX on price: $(seconds sqlite3 "$db" "CREATE INDEX i_price ON t(price);") s"
  $bench build "$table" "NAME + STR(QTY, 10)"
  echo "sqlite CREATE INDEX on key30: $(seconds sqlite3 "$db" "CREATE INDEX i_key ON t(key30);") s"

  echo "== ASCII names: walking and searching the text tag"
  $bench walk "$table"
  $bench seek "$table" "$lookups"
  sqlite3 "$db" "DROP TABLE IF EXISTS k; CREATE TABLE k(key30 TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $lookups)
    INSERT INTO k SELECT (SELECT key30 FROM t WHERE recno = abs(random()) % $records + 1)
    FROM n;"
  local secs
  secs=$(seconds sqlite3 "$db" "SELECT count(*) FROM k CROSS JOIN t INDEXED BY i_key
    ON t.key30 = k.key30;")
  echo "sqlite $lookups lookups in one statement: $secs s"

  echo "== ASCII names: appending 100000 records"
  $bench append "$table" 100000 0
  $bench append "$table" 100000 3
  rm -f "$table.append.dbf" "$table.append.mdx"
}

# $1: the language driver byte.
european_table() {
  local driver=$1
  local table=/tmp/tabulet-index-bench-$driver.dbf
  local db=/tmp/tabulet-index-bench-$driver.sqlite
  local keys=/tmp/tabulet-index-bench-$driver.keys
  $make_table --records "$records" --level 4 --european --driver "$driver" "$table" >/dev/null
  rm -f "$db" "${table%.dbf}.mdx"
  # The table's names in UTF-8, and the names of random records: one a line for our lookups,
  # as CSV for SQLite's.
  $cli dump "$table" | python3 -c '
import csv, json, random, sys
records, keys_path, table_csv, keys_csv = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
names = []
with open(table_csv, "w", newline="") as f:
    out = csv.writer(f)
    next(sys.stdin)
    for line in sys.stdin:
        r = json.loads(line)
        names.append(r["values"][0])
        out.writerow([r["recno"], r["values"][0], r["values"][1]])
random.seed(42)
picked = [random.choice(names) for _ in range(records)]
with open(keys_path, "w") as f:
    f.writelines(name + "\n" for name in picked)
with open(keys_csv, "w", newline="") as f:
    csv.writer(f).writerows([name] for name in picked)
' "$lookups" "$keys" "$keys.table.csv" "$keys.csv"
  sqlite3 "$db" "CREATE TABLE t(recno INTEGER PRIMARY KEY, name TEXT, city TEXT);
    CREATE TABLE k(name TEXT);" ".mode csv" ".import $keys.table.csv t" ".import $keys.csv k"
  rm -f "$keys.table.csv" "$keys.csv"

  echo "== European names, driver $driver: a tag on NAME over $records records"
  $bench build "$table" "NAME"
  echo "tabulet-cli index --create NAME (whole process): $(seconds "$cli" index "$table" \
    --create NAME --expr NAME) s"
  echo "sqlite CREATE INDEX on name (whole process): $(seconds sqlite3 "$db" \
    "CREATE INDEX i_name ON t(name);") s"
  echo "== European names, driver $driver: $lookups lookups of names"
  $bench seek "$table" "$lookups"
  local ours
  ours=$(/usr/bin/time -f %e sh -c "\"$cli\" index \"$table\" --tag NAME --seek - <\"$keys\" \
    | grep -c '\"rec\": *[0-9]'" 2>&1 | tr '\n' ' ') || ours="(not supported)"
  echo "tabulet-cli index --tag NAME --seek - (one process; found, seconds): $ours"
  echo "sqlite the same lookups in one statement (one process): $(seconds sqlite3 "$db" \
    "SELECT t.recno FROM k LEFT JOIN t INDEXED BY i_name ON t.name = k.name;") s"
  rm -f "$keys" "$table.append.dbf" "${table%.dbf}.ndx"
}

ascii_tables
european_table 0x57
european_table 0x1B
