#!/usr/bin/env bash
# Installs what is missing, builds both programs, and runs the main job: the bundled sample
# table exported as an HTML page, buchungen.htm beside this script. With a display (DISPLAY or
# WAYLAND_DISPLAY set) it then opens the window on a working copy of the sample table in
# build/sample/, so that browsing and editing never change the shipped sample.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tabulet-cli tabulet
./build/tabulet-cli export samples/buchungen.dbf -o buchungen.htm --title "Buchungen" >/dev/null
echo "$(pwd)/buchungen.htm"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  mkdir -p build/sample
  # A copy made once: edits made in the window stay between runs.
  cp -n samples/buchungen.dbf samples/buchungen.dbt build/sample/
  ./build/tabulet build/sample/buchungen.dbf
fi
