#!/usr/bin/env bash
# 10,000 idle keep-alive connections held open at once, then one request served on each; the
# server's resident memory at each stage. Target: under 100 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

count=${IDLE_CONNECTIONS:-10000}
ulimit -n "$(ulimit -Hn)"
start_kelvaran
python3 bench/idle_connections.py "$kelvaran_port" "$kelvaran_pid" "$count" /assets/css/style.css
