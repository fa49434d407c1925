#!/usr/bin/env bash
# Times table upkeep against the commands it is measured by, on a generated table:
#   pack   of the table with every second record marked deleted and a tag (BYNAME, on NAME),
#          against `export` of the same table (the page written to a file);
#   append --format csv of a second generated table's records (no tag), as `dump --format csv`
#          wrote them, into an empty table of its fields, against append of the same records
#          as JSON Lines (as `dump` wrote them).
# Each pack runs on a fresh copy of the table (a pack leaves nothing to remove), each append
# into a fresh empty copy. Reports median seconds of RUNS runs and the ratios.
#   bench/maint_bench.sh [RECORDS] [RUNS]      (defaults: 1000000 records, 3 runs)
# MEMO=1 adds a memo field (dBASE IV .dbt) so that pack also rewrites the memo file.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${2:-3}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tabulet-cli make_table >/dev/null
cli=build/tabulet-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

memo=()
if [ "${MEMO:-0}" = 1 ]; then memo=(--memo); fi
build/bench/make_table --records "$records" --level 4 "${memo[@]}" "$work/src.dbf" >/dev/null
# Every second record deleted: the deletion byte of each even record becomes '*'.
python3 - "$work/src.dbf" <<'PY'
import struct, sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    data = bytearray(f.read())
    count, header, length = struct.unpack_from('<IHH', data, 4)
    for rec in range(1, count, 2):
        data[header + rec * length] = 0x2A
    f.seek(0)
    f.write(data)
PY
"$cli" index "$work/src.dbf" --create BYNAME --expr NAME >/dev/null

seconds() {  # command...: wall seconds of one run
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

copy_table() {  # to-stem
  for ext in dbf mdx dbt; do
    [ -f "$work/src.$ext" ] && cp "$work/src.$ext" "$1.$ext"
  done
  return 0
}

pack_times=(); export_times=()
for _ in $(seq "$runs"); do
  copy_table "$work/p"
  sync
  pack_times+=("$(seconds "$cli" pack "$work/p.dbf")")
  rm -f "$work"/p.*
  sync
  export_times+=("$(seconds "$cli" export "$work/src.dbf" -o "$work/page.htm")")
  rm -f "$work/page.htm"
done
pack=$(printf '%s\n' "${pack_times[@]}" | median)
export=$(printf '%s\n' "${export_times[@]}" | median)

# The records to import: a second table's (without a tag), as dump writes them; the table
# zapped is the empty one they go into.
build/bench/make_table --records "$records" --level 4 "$work/imp.dbf" >/dev/null
"$cli" dump "$work/imp.dbf" --format csv > "$work/in.csv"
"$cli" dump "$work/imp.dbf" > "$work/in.jsonl"
lines=$(($(wc -l < "$work/in.csv") - 1))
"$cli" zap "$work/imp.dbf" --yes >/dev/null
copy_empty() { cp "$work/imp.dbf" "$1.dbf"; }
csv_times=(); jsonl_times=()
for _ in $(seq "$runs"); do
  copy_empty "$work/c"
  csv_times+=("$(seconds "$cli" append "$work/c.dbf" "$work/in.csv" --format csv)")
  rm -f "$work"/c.*
  copy_empty "$work/j"
  jsonl_times+=("$(seconds "$cli" append "$work/j.dbf" "$work/in.jsonl")")
  rm -f "$work"/j.*
done
csv=$(printf '%s\n' "${csv_times[@]}" | median)
jsonl=$(printf '%s\n' "${jsonl_times[@]}" | median)

awk -v r="$records" -v p="$pack" -v e="$export" -v l="$lines" -v c="$csv" -v j="$jsonl" 'BEGIN {
  printf "pack of %d records (half deleted, one tag): %.3f s; export: %.3f s; ratio %.2f (target <= 3)\n", r, p, e, p / e
  printf "append of %d rows: csv %.3f s; jsonl %.3f s; ratio %.2f (target <= 2)\n", l, c, j, c / j
}'
