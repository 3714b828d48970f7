#!/usr/bin/env bash
# Requests per second of a trivial POST handler (reads the body, answers
# {"ok":true}) over HTTP/1.1 keep-alive and cleartext HTTP/2, 64 concurrent
# clients, driven by h2load (Debian package nghttp2-client).
#   bench/http/run.sh [build-dir] [requests] [workers]
set -euo pipefail
build=${1:-build}
requests=${2:-200000}
workers=${3:-0}
server="$build/bench/http/bench_http_server"
[ -x "$server" ] || { echo "build $server first (cmake --build $build --target bench_http_server)" >&2; exit 1; }
command -v h2load >/dev/null || { echo "h2load not found (apt-get install nghttp2-client)" >&2; exit 1; }

out=$(mktemp)
body=$(mktemp)
printf '{"lintId":"bench","texts":["契約書のテキスト"]}' > "$body"
"$server" 0 "$workers" > "$out" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$out" "$body"' EXIT
for _ in $(seq 50); do grep -q listening "$out" && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")
url="http://127.0.0.1:$port/bench"

report() {
  local name=$1; shift
  local result
  result=$(h2load "$@" -n "$requests" -c 64 -d "$body" -H 'content-type: application/json' "$url" 2>&1)
  echo "$result" | grep -E "^(finished in|requests:|status codes:)" | sed "s|^|$name: |"
}
report "http/1.1 keep-alive" --h1
report "h2c (1 stream per client)" -m 1
report "h2c (10 streams per client)" -m 10
