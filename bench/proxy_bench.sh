#!/usr/bin/env bash
# 1 GiB through squid: httpget --proxy against curl -x, in alternating runs (curl first in
# odd rounds, httpget first in even ones), over http and over https (a CONNECT tunnel).
#
#   bench/proxy_bench.sh [ROUNDS]     (default 5)
#
# Squid (with Basic authentication) comes from tests/support/squid_proxy.py, the origin is
# bench_server.cpp (http) and tls_bench_server.py (https, a throw-away CA). Prints every run's
# wall time, then per case and tool the median, the fastest and the slowest run (the spread)
# and httpget's median throughput as a ratio of curl's. PROXY_CASES picks among "http https".
# Needs g++, curl, squid, openssl and python3 (bash 5 for its clock); never run by the tests.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
httpget="${HTTPGET:-$root/build/bin/httpget}"
rounds="${1:-5}"
cases="${PROXY_CASES:-http https}"
size=$((1024 * 1024 * 1024))

work="$(mktemp -d /tmp/proxy-bench.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a line matching $2 in file $1 (a server announcing its port).
await() { for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

g++ -O2 -std=c++20 -pthread "$here/bench_server.cpp" -o "$work/bench_server"
"$work/bench_server" > "$work/server.out" & pids+=($!)
await "$work/server.out" PORT || { echo "bench server did not start" >&2; exit 1; }
port="$(awk '/PORT/ {print $2}' "$work/server.out")"

bash "$root/tests/http/make_tls_certs.sh" "$work/certs" >/dev/null
python3 -u "$here/tls_bench_server.py" "$work/certs/good.pem" "$work/certs/good.key" > "$work/tls.out" & pids+=($!)
await "$work/tls.out" PORT || { echo "TLS bench server did not start" >&2; exit 1; }
tls_port="$(awk '/PORT/ {print $2}' "$work/tls.out")"

python3 -u "$root/tests/support/squid_proxy.py" --user bench --password 'b3nch-pw' > "$work/squid.out" & pids+=($!)
await "$work/squid.out" "Proxy on" || { echo "squid did not start" >&2; exit 1; }
squid_port="$(awk '{print $5}' "$work/squid.out")"
proxy="http://bench:b3nch-pw@127.0.0.1:$squid_port"

results="$work/results.txt"
for case in $cases; do
  if [ "$case" = https ]; then
    url="https://127.0.0.1:$tls_port/sized/$size"
    curl_cmd=(curl -s -x "$proxy" --cacert "$work/certs/ca.pem" -o "$work/curl.bin" "$url")
    get_cmd=("$httpget" --proxy "$proxy" --cafile "$work/certs/ca.pem" -o "$work/httpget.bin" "$url")
  else
    url="http://127.0.0.1:$port/sized/$size"
    curl_cmd=(curl -s -x "$proxy" -o "$work/curl.bin" "$url")
    get_cmd=("$httpget" --proxy "$proxy" -o "$work/httpget.bin" "$url")
  fi
  for round in $(seq "$rounds"); do
    order=(curl httpget)
    ((round % 2 == 0)) && order=(httpget curl)
    for tool in "${order[@]}"; do
      rm -f "$work/$tool.bin"
      start=$EPOCHREALTIME
      if [ "$tool" = curl ]; then "${curl_cmd[@]}"; else "${get_cmd[@]}"; fi
      end=$EPOCHREALTIME
      echo "$case $tool $(awk "BEGIN { printf \"%.3f\", $end - $start }")" | tee -a "$results"
    done
    cmp -s "$work/curl.bin" "$work/httpget.bin" || { echo "the two downloads differ" >&2; exit 1; }
    [ "$(stat -c %s "$work/httpget.bin")" = "$size" ] || { echo "httpget's file is not 1 GiB" >&2; exit 1; }
  done
done

python3 - "$results" "$size" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    case, tool, seconds = line.split()
    runs.setdefault(case, {}).setdefault(tool, []).append(float(seconds))
size = int(sys.argv[2])
print("\n| case | tool | runs | median s | median MB/s | fastest MB/s | slowest MB/s | ratio to curl |")
print("|---|---|---|---|---|---|---|---|")
for case, tools in runs.items():
    mbs = lambda s: size / s / 1e6
    curl = statistics.median(tools["curl"])
    for tool in ("curl", "httpget"):
        t = tools[tool]
        m = statistics.median(t)
        ratio = "" if tool == "curl" else "%.2f" % (curl / m)
        print("| 1 GiB through squid, %s | %s | %d | %.3f | %.0f | %.0f | %.0f | %s |"
              % (case, tool, len(t), m, mbs(m), mbs(min(t)), mbs(max(t)), ratio))
PY
