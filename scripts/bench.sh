#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark program found in it (bench/*.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)"
status=0
for src in bench/*.cpp; do
  name=$(basename "$src" .cpp)
  prog=build/release/bench/$name
  [ -x "$prog" ] || { echo "== $name: not built"; status=1; continue; }
  echo "== $name"
  "$prog" || status=1
done
exit $status
