#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh          release build with debug info in build/
#   ./test.sh --asan   AddressSanitizer + UBSan build in build-asan/
#   ./test.sh --release  optimised build without debug info in build-release/ (the optimiser
#                      finds warnings the other builds do not)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# ccache (the build's compiler launcher when installed) takes paths below this checkout as
# relative to it and leaves the build folder out of its key, so that a fresh clone at another
# path reuses what an earlier one compiled. A caller's CCACHE_BASEDIR (a folder of several
# worktrees) is kept.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

build_dir=build
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--asan" ]; then
  build_dir=build-asan
  config=(-DCMAKE_BUILD_TYPE=Debug -DTABULET_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1
elif [ "${1:-}" = "--release" ]; then
  build_dir=build-release
  config=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$build_dir" -G Ninja -DTABULET_WERROR=ON "${config[@]}" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
