#!/usr/bin/env bash
# Throughput of kelvaran's asset route and of its 404 answer, against nginx serving a file of the
# same size on the same machine, with the same wrk settings in the same run.
# Target: kelvaran at 0.8x nginx's requests per second or better.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/http_lib.sh

need_package wrk wrk
need_package /usr/sbin/nginx nginx-light

threads=${WRK_THREADS:-4}
connections=${WRK_CONNECTIONS:-128}
duration=${WRK_DURATION:-10s}
asset=css/style.css

start_kelvaran

# nginx serving a copy of the asset and nothing else.
mkdir -p "$bench_tmp/www/css"
cp "assets/style.css" "$bench_tmp/www/$asset"
start_nginx

rounds=${ROUNDS:-3}
echo "cores: $(nproc); wrk -t$threads -c$connections -d$duration, $rounds alternating rounds, median shown;" \
  "file: $asset ($(stat -c %s assets/style.css) bytes)"
curl -fs "http://127.0.0.1:$nginx_port/assets/$asset" | cmp - assets/style.css
curl -fs "http://127.0.0.1:$kelvaran_port/assets/$asset" | cmp - assets/style.css

declare -A urls=(
  [nginx-asset]="http://127.0.0.1:$nginx_port/assets/$asset"
  [kelvaran-asset]="http://127.0.0.1:$kelvaran_port/assets/$asset"
  [kelvaran-404]="http://127.0.0.1:$kelvaran_port/nothing"
)
labels=(nginx-asset kelvaran-asset kelvaran-404)
# The machine may be busy with other work: the three are measured in turn, round after round, and
# each one's median is compared.
for round in $(seq 1 "$rounds"); do
  for label in "${labels[@]}"; do
    wrk -t"$threads" -c"$connections" -d"$duration" --latency "${urls[$label]}" >"$bench_tmp/wrk.txt"
    rps=$(wrk_rps <"$bench_tmp/wrk.txt")
    p99=$(awk '/^ +99%/ { print $2 }' "$bench_tmp/wrk.txt")
    printf 'round %d  %-16s %12s req/s   p99 %s\n' "$round" "$label" "$rps" "$p99"
    echo "$rps" >>"$bench_tmp/rps.$label"
  done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
nginx=$(median "$bench_tmp/rps.nginx-asset")
for label in "${labels[@]}"; do
  printf 'median %-16s %12s req/s\n' "$label" "$(median "$bench_tmp/rps.$label")"
done
for label in kelvaran-asset kelvaran-404; do
  ratio=$(awk -v a="$(median "$bench_tmp/rps.$label")" -v b="$nginx" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r >= 0.8 ? "meets" : "MISSES") }')
  echo "$label / nginx-asset = $ratio ($verdict the 0.8 target)"
done
