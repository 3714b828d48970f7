#!/usr/bin/env bash
# /search beside ripgrep over one tree of 2,000 .txt files (200 MB): the
# service's answer time for one keyword against `rg -F -l` (Debian package
# ripgrep) for the same keyword, warm cache, best of several runs each, and
# the ratio.
#   bench/file-search/run.sh [build-dir] [tree-dir] [runs]
set -euo pipefail
build=${1:-build}
tree=${2:-${TMPDIR:-/tmp}/nima-file-search-bench}
runs=${3:-5}
server="$build/nima-server/nima-server"
[ -x "$server" ] || { echo "build $server first (cmake --build $build --target nima-server)" >&2; exit 1; }
source "$(dirname "$0")/../peers.sh"
need_tool rg ripgrep || { echo "rg not found (apt-get install ripgrep)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl not found" >&2; exit 1; }

keyword="損害賠償責任の上限額"
files=2000
file_bytes=$((100 * 1000))

# The tree: 20 folders of 100 files of about 100 kB of contract-like lines,
# Japanese and English, no two lines alike. One file in fifty holds the
# keyword, near its end.
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  awk -v root="$tree" -v files="$files" -v bytes="$file_bytes" -v kw="$keyword" 'BEGIN {
    srand(42)
    n = split("甲は 乙に対し 本契約に基づき 第三者に 秘密情報を 開示しない 委託料を 支払う 解除することができる 損害を 賠償する 協議のうえ 書面により 通知する 前項の規定にかかわらず the Licensee shall not assign any rights under this Agreement without prior written consent either party may terminate upon notice", w, " ")
    for (f = 0; f < files; f++) {
      dir = sprintf("%s/d%02d", root, int(f / 100))
      if (f % 100 == 0) system("mkdir -p " dir)
      path = sprintf("%s/f%04d.txt", dir, f)
      size = 0
      line_no = 0
      while (size < bytes) {
        line = sprintf("%d.%d ", f, line_no++)
        k = 6 + int(rand() * 14)
        for (i = 0; i < k; i++) line = line w[1 + int(rand() * n)] (rand() < 0.3 ? " " : "")
        if (f % 50 == 7 && size + 2 * length(line) >= bytes) line = line kw
        print line > path
        size += length(line) + 1
      }
      close(path)
    }
  }'
  touch "$tree/.complete"
fi
echo "tree: $(find "$tree" -name '*.txt' | wc -l) files, $(du -sm "$tree" | cut -f1) MB"

out=$(mktemp)
port=${PORT:-$(shuf -i 30000-60000 -n 1)}
"$server" "$port" > "$out" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do
  grep -q NIMA_SERVER_NONCE "$out" && curl -sf -X POST "http://127.0.0.1:$port/health" > /dev/null && break
  sleep 0.1
done
nonce=$(sed -n 's/^NIMA_SERVER_NONCE=//p' "$out")
[ -n "$nonce" ] || { echo "server did not start on port $port" >&2; exit 1; }

now_ms() { date +%s%3N; }

search() {
  curl -s -X POST "http://127.0.0.1:$port/search" -H "Authorization: Bearer $nonce" \
    -H 'Content-Type: application/json' \
    -d "{\"searchId\":\"bench-$1\",\"pattern\":\"$keyword\",\"paths\":[\"$tree\"],\"options\":{\"maxDepth\":4,\"extensions\":[\"txt\"]}}"
}

best() {  # best() name command...: best wall time in ms over the runs, after one warm-up
  local name=$1; shift
  "$@" > /dev/null
  local best_ms=999999999
  for r in $(seq "$runs"); do
    local t0; t0=$(now_ms)
    "$@" > /dev/null
    local t=$(( $(now_ms) - t0 ))
    [ "$t" -lt "$best_ms" ] && best_ms=$t
  done
  echo "$best_ms"
}

hits_service=$(search check | grep -o '"firstMatch":{' | wc -l)
hits_rg=$(rg -F -l "$keyword" "$tree" | wc -l)
echo "files holding the keyword: service $hits_service, rg $hits_rg"

service_ms=$(best service search run)
rg_ms=$(best rg rg -F -l "$keyword" "$tree")
echo "service /search: ${service_ms} ms"
echo "rg -F -l:        ${rg_ms} ms"
awk -v a="$service_ms" -v b="$rg_ms" 'BEGIN { printf "ratio service/rg: %.2fx\n", a / (b > 0 ? b : 1) }'

# CPU time (user + system) per run, which a busy machine disturbs less than
# wall time: the service's from /proc, rg's from its own accounting.
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
for r in $(seq "$runs"); do search "cpu-$r" > /dev/null; done
service_cpu=$(( ($(ticks) - t0) * 1000 / hz / runs ))
rg_cpu=$( { TIMEFORMAT='%U %S'; time (for r in $(seq "$runs"); do rg -F -l "$keyword" "$tree" > /dev/null; done); } 2>&1 |
  awk -v n="$runs" '{ printf "%d", ($1 + $2) * 1000 / n }')
echo "CPU per run: service ${service_cpu} ms, rg ${rg_cpu} ms"
awk -v a="$service_cpu" -v b="$rg_cpu" 'BEGIN { printf "CPU ratio service/rg: %.2fx\n", a / (b > 0 ? b : 1) }'
