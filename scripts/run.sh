#!/usr/bin/env bash
# Installs what is missing, builds, and runs the manager in the foreground under a demo
# installation root (demo/qorvan_iot), against the bus server on localhost:6000. When no server
# answers there, an embedded nats-server is started for the run and stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"

root=$top/demo/qorvan_iot
mkdir -p "$root/service_manage/manage/cfg" "$root/service_manage/manage/update" \
         "$root/service_manage/equipment_manage" "$root/service_manage/driver_manage" \
         "$root/service_manage/traffic_manage" "$root/service_manage/ftp/log_storage" \
         "$root/hard_manage/cfg" "$root/hard_manage/update" \
         "$root/prod_manage/cfg" "$root/prod_manage/update" "$root/reset_manage"
install -m 0755 build/release/manager/manager "$root/service_manage/manage/manager"
mkdir -p "$root/bin"
install -m 0755 build/release/checksum/checksum "$root/bin/checksum"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
server_pid=
if [ -z "${QV_NATS_SERVER:-}" ] && ! port_open 6000; then
  echo "run: starting an embedded nats-server on localhost:6000"
  /usr/sbin/nats-server -a 127.0.0.1 -p 6000 >"$top/demo/nats-server.log" 2>&1 &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT INT TERM
  for _ in $(seq 50); do port_open 6000 && break; sleep 0.1; done
fi

echo "run: root $root"
echo "run: log  $root/service_manage/ftp/log_storage/manager.log"
echo "run: try  node scripts/bus-request.js req.deploy.local '{\"cmd_id\":1,\"cmd\":0,\"timeouts\":5000000000}'"
cd "$root/service_manage/manage"
PATH="$root/bin:$PATH" ./manager
