# Shared pieces of the HTTP load benchmarks; sourced by bench/http-*.sh.
# Needs KELVARAN_BIN and KELVARAN_TEST_PG (scripts/bench provides both).

bench_tmp=$(mktemp -d /tmp/kelvaran-bench.XXXXXX)
bench_pids=()
bench_cleanup() {
  for pid in "${bench_pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$bench_tmp"
}
trap bench_cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_listening() {  # port
  for _ in $(seq 1 400); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# Starts kelvaran serve (KELVARAN_BIN, or the executable given) with a fresh store on a free port;
# sets kelvaran_port and kelvaran_pid.
start_kelvaran() {
  kelvaran_port=$(free_port)
  rm -f "$bench_tmp/store.db"
  "${1:-$KELVARAN_BIN}" serve --quiet --listen "127.0.0.1:$kelvaran_port" --pg "$KELVARAN_TEST_PG" \
    "$bench_tmp/store.db" >"$bench_tmp/kelvaran.out" 2>"$bench_tmp/kelvaran.err" &
  kelvaran_pid=$!
  bench_pids+=("$kelvaran_pid")
  wait_listening "$kelvaran_port"
}

# Stops the server that start_kelvaran started.
stop_kelvaran() {
  kill -INT "$kelvaran_pid" 2>/dev/null || true
  wait "$kelvaran_pid" 2>/dev/null || true
}

# The executables to compare, as "label=path" words: KELVARAN_BIN as "new" and, when
# KELVARAN_BASELINE_BIN is set (the previous executable, built from main before a change), that
# as "baseline"; or exactly the words of BENCH_BINARIES when it is set. Scripts that compare run
# them in interleaved rounds.
bench_binaries() {
  if [ -n "${BENCH_BINARIES:-}" ]; then echo "$BENCH_BINARIES"; return; fi
  if [ -n "${KELVARAN_BASELINE_BIN:-}" ]; then echo "baseline=$KELVARAN_BASELINE_BIN"; fi
  echo "new=$KELVARAN_BIN"
}

# Resident memory of a process in MiB.
rss_mib() {
  awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

need_package() {  # command package
  if ! command -v "$1" >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq "$2" >/dev/null; else sudo apt-get install -y -qq "$2" >/dev/null; fi
  fi
}

# The requests per second that wrk printed.
wrk_rps() {
  awk '/^Requests\/sec:/ { print $2 }'
}

# Starts nginx (one worker per core, no logs) serving $bench_tmp/www at / and at /assets/; sets
# nginx_port. The files to serve go into $bench_tmp/www first.
start_nginx() {
  nginx_port=$(free_port)
  mkdir -p "$bench_tmp/www" "$bench_tmp/nginx"
  local user_line=""
  if [ "$(id -u)" -eq 0 ]; then user_line="user root;"; fi
  cat >"$bench_tmp/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
daemon off;
pid $bench_tmp/nginx/nginx.pid;
error_log $bench_tmp/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  types { text/css css; text/html html; }
  client_body_temp_path $bench_tmp/nginx;
  proxy_temp_path $bench_tmp/nginx;
  fastcgi_temp_path $bench_tmp/nginx;
  uwsgi_temp_path $bench_tmp/nginx;
  scgi_temp_path $bench_tmp/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $bench_tmp/www;
    location /assets/ { alias $bench_tmp/www/; }
  }
}
CONF
  /usr/sbin/nginx -c "$bench_tmp/nginx/nginx.conf" -e "$bench_tmp/nginx/error.log" &
  bench_pids+=($!)
  wait_listening "$nginx_port"
}
