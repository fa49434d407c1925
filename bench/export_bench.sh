#!/usr/bin/env bash
# Times `tabulet-cli export` and `tabulet-cli dump` in each format on a generated table against
# the floor program in the same run, and the export through the table component
# (`--show-deleted`; the generated table marks every 97th record deleted, so that page has
# about 1 % more rows); reports median seconds, records/s, MB/s and peak RSS. The floor is
# dbf2html_floor -e -u: one read of the table and escaped UTF-8 text per field, the work the
# output really needs (FLOOR_SRC names its source; default ../shared/bench/dbf2html_floor.c).
# The floor and the dumps write to /dev/null, the exports to a page file; the floor is timed
# writing a file too (floorfile), the export's fair partner.
#   bench/export_bench.sh [RECORDS] [RUNS]      (defaults: 1000000 records, 5 runs)
# Each run replaces the previous run's page, as a user exporting again does; FRESH=1 removes
# it first, so that no run pays for dropping the last one's pages. LEVEL=3|4|25|7 picks the
# table level (default 4; level 7 adds binary integer, double and timestamp fields). MEMO=1
# adds a memo field (a dBASE IV .dbt at level 4, a FoxPro .fpt at LEVEL=25) and has the floor
# resolve memos (-m); the memo cases run on 100000 records:
#   MEMO=1 bench/export_bench.sh 100000;  MEMO=1 LEVEL=25 bench/export_bench.sh 100000
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${2:-5}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tabulet-cli make_table >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
floor_src=${FLOOR_SRC:-../shared/bench/dbf2html_floor.c}
[ -f "$floor_src" ] || { echo "no floor program at $floor_src (set FLOOR_SRC)" >&2; exit 1; }
cc -O2 -o "$work/floor" "$floor_src"

table="$work/bench.dbf"
memo=(); floor_memo=()
if [ "${MEMO:-0}" = 1 ]; then memo=(--memo); floor_memo=(-m); fi
build/bench/make_table --records "$records" --level "${LEVEL:-4}" "${memo[@]}" "$table" >/dev/null
size=$(stat -c %s "$table")

# Prints "seconds peak_kb" of one run of the command (wall time in milliseconds' resolution;
# time(1) gives only hundredths).
measure() {
  if [ "${FRESH:-0}" = 1 ]; then rm -f "$work"/*.htm; fi
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" -v kb="$(cat "$work/time")" 'BEGIN { printf "%.4f %s\n", ns / 1e9, kb }'
}

median_of() {  # name, command...
  local name=$1; shift
  local times=() rss=0
  for _ in $(seq "$runs"); do
    read -r seconds kb < <(measure "$@")
    times+=("$seconds")
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  awk -v n="$name" -v s="$median" -v r="$records" -v b="$size" -v k="$rss" 'BEGIN {
    printf "%-8s median %.4f s  %.0f records/s  %.1f MB/s  peak RSS %.1f MB\n",
           n, s, (s > 0 ? r / s : 0), (s > 0 ? b / s / 1e6 : 0), k / 1024 }'
  echo "$median" > "$work/$name.median"
}

echo "table: $records records, $(( size / 1000000 )) MB"
median_of floor "$work/floor" -e -u "${floor_memo[@]}" "$table"
# The floor writing its page to a file as the export does: the same cost of a page file.
median_of floorfile sh -c "\"$work/floor\" -e -u ${floor_memo[*]} \"$table\" > \"$work/floor.htm\""
median_of export build/tabulet-cli export "$table" -o "$work/export.htm"
median_of component build/tabulet-cli export "$table" -o "$work/component.htm" --show-deleted
median_of jsonl build/tabulet-cli dump "$table"
median_of csv build/tabulet-cli dump --format csv "$table"
median_of sql build/tabulet-cli dump --format sql "$table"
median_of filter build/tabulet-cli dump --format csv --filter "NAME = 'Berlin' AND PRICE > 100" "$table"
for name in export jsonl csv sql filter; do
  awk -v n="$name" -v f="$(cat "$work/floor.median")" -v e="$(cat "$work/$name.median")" \
    'BEGIN { if (f > 0) printf "%s / floor: %.2fx\n", n, e / f }'
done
awk -v f="$(cat "$work/floorfile.median")" -v e="$(cat "$work/export.median")" \
  'BEGIN { if (f > 0) printf "export / floor to a file: %.2fx\n", e / f }'
awk -v e="$(cat "$work/export.median")" -v c="$(cat "$work/component.median")" \
  'BEGIN { if (e > 0) printf "component / export: %.2fx\n", c / e }'
