#!/usr/bin/env bash
# HTTP throughput, driven by h2load (Debian package nghttp2-client).
#
#  1. The service itself (build/nima-server/nima-server) and nginx (the one
#     on the machine, or Debian's nginx package unpacked into a cache folder
#     without installing it, so no nginx service starts) side by side, each held to one
#     server core with taskset: POST /health over HTTP/1.1 keep-alive, with
#     no body and with a 1 KiB body, and the ratio of the service to nginx
#     (nginx answers the same {"ok":true} with one worker).
#  2. The HTTP layer alone (bench_http_server: a POST handler that reads the
#     body) over HTTP/1.1 keep-alive and cleartext HTTP/2.
#
#   bench/http/run.sh [build-dir] [requests] [server-core] [clients] [rounds]
set -euo pipefail
build=${1:-build}
requests=${2:-200000}
core=${3:-1}
clients=${4:-64}
rounds=${5:-3}
service="$build/nima-server/nima-server"
layer="$build/bench/http/bench_http_server"
for b in "$service" "$layer"; do
  [ -x "$b" ] || { echo "build $b first (cmake --build $build)" >&2; exit 1; }
done
source "$(dirname "$0")/../peers.sh"
need_tool h2load nghttp2-client || { echo "h2load not found (apt-get install nghttp2-client)" >&2; exit 1; }
nginx_bin=$(nginx_binary) || { echo "nginx could not be fetched: the service is measured alone" >&2; nginx_bin=""; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

head -c 1024 /dev/zero | tr '\0' 'x' > "$work/kib"

# CPU time (user + system, clock ticks) process $1 has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# h2load's req/s for POST $1 over HTTP/1.1 keep-alive, with the body in file
# $2, or with no body when $2 is empty (h2load cannot send an empty file);
# then the server's CPU microseconds per request, process $3 (a busy machine
# disturbs that figure less than the rate).
rate() {
  local body=(-H ':method: POST')
  [ -n "$2" ] && body=(-d "$2")
  local t0; t0=$(ticks "$3")
  local r
  r=$(h2load --h1 -n "$requests" -c "$clients" -t 2 "${body[@]}" -H 'content-type: application/json' "$1" 2>&1 |
    sed -n 's/^finished in .*, \([0-9.]*\) req\/s.*/\1/p')
  awk -v r="${r:-0}" -v t="$(( $(ticks "$3") - t0 ))" -v hz="$hz" -v n="$requests" \
    'BEGIN { printf "%s %.2f\n", r, t * 1e6 / hz / n }'
}

# --- the service -------------------------------------------------------------
sport=$(free_port)
NIMA_SERVER_LOG=${NIMA_SERVER_LOG:-info} OTEL_EXPORTER_OTLP_ENDPOINT=http://127.0.0.1:9 \
  taskset -c "$core" "$service" "$sport" > "$work/nonce" 2> "$work/service.log" &
pids+=($!)
spid=$!
wait_port "$sport" || { echo "the service did not start" >&2; cat "$work/service.log" >&2; exit 1; }

# --- nginx ---------------------------------------------------------------------
nport=""
if [ -n "$nginx_bin" ]; then
  nport=$(free_port)
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 600s;
  server {
    listen 127.0.0.1:$nport;
    location = /health {
      default_type application/json;
      return 200 '{"ok":true}';
    }
  }
}
CONF
  taskset -c "$core" "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  wait_port "$nport" || { echo "nginx did not start" >&2; cat "$work/nginx/error.log" >&2; nport=""; }
  nworker=$(pgrep -P "${pids[-1]}" | head -1)
  [ -n "$nworker" ] || nworker=${pids[-1]}
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "POST /health, HTTP/1.1 keep-alive, $clients clients, $requests requests, server on core $core, median of $rounds"
# The machine may be busy: each figure is the median of $rounds runs, the
# service's and nginx's runs interleaved.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
for kind in none 1KiB; do
  body=""; [ "$kind" = 1KiB ] && body="$work/kib"
  : > "$work/s"; : > "$work/n"
  for _ in $(seq "$rounds"); do
    rate "http://127.0.0.1:$sport/health" "$body" "$spid" >> "$work/s"
    [ -z "$nport" ] || rate "http://127.0.0.1:$nport/health" "$body" "$nworker" >> "$work/n"
  done
  s=$(cut -d' ' -f1 "$work/s" | median); sc=$(cut -d' ' -f2 "$work/s" | median)
  line="  body $kind: nima-server ${s:-?} req/s (${sc:-?} us CPU/request)"
  if [ -n "$nport" ]; then
    n=$(cut -d' ' -f1 "$work/n" | median); nc=$(cut -d' ' -f2 "$work/n" | median)
    line="$line, nginx ${n:-?} req/s (${nc:-?} us CPU/request), ratio $(ratio "${s:-0}" "${n:-0}"), CPU ratio $(ratio "${nc:-0}" "${sc:-0}")"
  fi
  echo "$line"
done

# --- the HTTP layer alone --------------------------------------------------------
lport=$(free_port)
taskset -c "$core" "$layer" "$lport" 1 > "$work/layer.out" &
pids+=($!)
wait_port "$lport"
printf '{"lintId":"bench","texts":["契約書のテキスト"]}' > "$work/lint"
url="http://127.0.0.1:$lport/bench"
echo "HTTP layer alone (one worker, POST reading its body):"
for mode in "http/1.1 keep-alive:--h1" "h2c, 1 stream per client:-m 1" "h2c, 10 streams per client:-m 10"; do
  name=${mode%%:*}; opt=${mode#*:}
  r=$(h2load $opt -n "$requests" -c "$clients" -t 2 -d "$work/lint" -H 'content-type: application/json' "$url" 2>&1 |
    sed -n 's/^finished in .*, \([0-9.]*\) req\/s.*/\1/p')
  echo "  $name: ${r:-?} req/s"
done
