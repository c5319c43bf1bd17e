#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job (filled in with the manager).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
echo "built: $(ls build/release/manager/manager build/release/checksum/checksum build/release/rovezev-cui/rovezev 2>/dev/null | tr '\n' ' ')"
