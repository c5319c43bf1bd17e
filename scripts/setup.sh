#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a Debian 12 machine (run as root).
# Idempotent: packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(build-essential cmake pkg-config git
      libnats-dev nats-server nlohmann-json3-dev libspdlog-dev libfmt-dev
      libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
      wget tmux python3 coreutils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node (with npm) only matters for the independent bus peer and the S3 test server.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm  >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm test peers (bus client and S3 server), kept inside the project's work area.
if [ ! -f tests/node/node_modules/.installed ] || [ tests/node/package.json -nt tests/node/node_modules/.installed ]; then
  (cd tests/node && npm install --no-audit --no-fund --loglevel=error && touch node_modules/.installed)
fi
