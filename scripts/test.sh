#!/usr/bin/env bash
# Installs what is missing, builds twice (optimised, and with ASan+UBSan) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
status=0
for cfg in release asan; do
  dir=build/$cfg
  sanitize=OFF; [ "$cfg" = asan ] && sanitize=ON
  cmake -S . -B "$dir" -DSANITIZE=$sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=$([ "$cfg" = release ] && echo ON || echo OFF) >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $cfg"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 || status=1
done
exit $status
