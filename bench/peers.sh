# Sourced by the benchmark scripts: the peer programs a benchmark compares the
# service with, fetched only when a benchmark runs (scripts/setup does not
# install them).

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/as-root"

# need_tool COMMAND PACKAGE: installs the Debian package holding a plain
# command-line tool when the command is missing. Such a package starts no
# service.
need_tool() {
  command -v "$1" >/dev/null && return 0
  echo "installing $2 for $1" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$2" >&2 ||
    { as_root apt-get update -qq >&2 &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$2" >&2; }
  command -v "$1" >/dev/null
}

# nginx_binary: prints the path of an nginx program. One already on the
# machine is used as it is; otherwise Debian's nginx package is downloaded
# and unpacked into a cache folder (the program alone, never installed), so
# that no nginx service is set up or started.
nginx_binary() {
  local found
  found=$(command -v nginx || true)
  [ -n "$found" ] || [ ! -x /usr/sbin/nginx ] || found=/usr/sbin/nginx
  if [ -n "$found" ]; then echo "$found"; return 0; fi
  local cache="${NIMA_NGINX_CACHE:-$HOME/.cache/nima-server/nginx}"
  if [ ! -x "$cache/root/usr/sbin/nginx" ]; then
    mkdir -p "$cache"
    (
      cd "$cache"
      ls nginx_*.deb >/dev/null 2>&1 || apt-get download nginx >&2 ||
        { as_root apt-get update -qq >&2 && apt-get download nginx >&2; }
      rm -rf root.tmp && dpkg-deb -x "$(ls nginx_*.deb | head -n1)" root.tmp && rm -rf root && mv root.tmp root
    ) || return 1
  fi
  echo "$cache/root/usr/sbin/nginx"
}
