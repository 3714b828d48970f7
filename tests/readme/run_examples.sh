#!/usr/bin/env bash
# Pastes the README's shell examples, in order, into one shell, as a newcomer
# would from the repository root, and checks each curl reply against the
# README's own reply line for it ("# → …"): status and shape, not exact
# findings. A folder stands in for the repository: the sources are linked
# into it, and its scripts/run and build/ hold this build's programs, so the
# examples start fresh servers without building anything.
#
#   run_examples.sh <source root> <build root> <readme_examples> <scratch folder> <program>...
#
# Each program (nima-server first) is placed at its path under the build
# root; `cmake --build build --target T` in the examples is accepted for
# those programs only. The scratch folder should be on the build's file
# system, so the programs are hard-linked instead of copied.
set -u
source_root=$1 build_root=$2 helper=$3 scratch=$4
shift 4
readme=$source_root/README.md

mkdir -p "$scratch"
work=$(mktemp -d "$scratch/readme-XXXXXX")
repo=$work/repo
export NIMA_README_WORK=$work
group=
cleanup() {
  # The examples run as a process group of their own: their servers and
  # the fake Box end with it.
  [ -n "$group" ] && kill -9 -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$repo/scripts" "$work/bin" "$work/journal" "$work/tmp"
# What the examples make with mktemp goes in the work folder too, so that an
# example that fails before its own clean-up leaves nothing behind.
export TMPDIR=$work/tmp
for entry in "$source_root"/*; do
  name=$(basename "$entry")
  case $name in build*|scripts) ;; *) ln -s "$entry" "$repo/$name" ;; esac
done
# The service reads trk_config.json beside its program: the programs are
# hard links or copies, not symbolic links.
for program in "$@"; do
  place=$repo/build/${program#"$build_root"/}
  mkdir -p "$(dirname "$place")"
  ln "$program" "$place" 2>/dev/null || cp "$program" "$place"
done

# scripts/run without the set-up and the build.
cat > "$repo/scripts/run" <<'RUN'
#!/usr/bin/env bash
cd "$(dirname "$0")/.."
exec build/nima-server/nima-server "$@"
RUN
# cmake: the examples may build only the programs this test was given.
cat > "$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
[ "$1" = "--build" ] && [ "$2" = "build" ] && [ "$3" = "--target" ] || { echo "cmake stand-in: $*" >&2; exit 2; }
shift 3
for target in "$@"; do
  [ -n "$(find build -name "$target" -type f)" ] || { echo "cmake stand-in: unknown target $target" >&2; exit 2; }
done
CMAKE
# curl: the real one, with each call journalled (arguments, reply, status).
real_curl=$(command -v curl)
cat > "$work/bin/curl" <<CURL
#!/usr/bin/env bash
journal=\$NIMA_README_WORK/journal
n=\$(( \$(ls "\$journal" | grep -c '\\.args\$') + 1 ))
printf '%s\\0' "\$@" > "\$journal/\$n.args"
"$real_curl" "\$@" -w '%{stderr}\\n@status=%{http_code}\\n' 2> "\$journal/\$n.err" | tee "\$journal/\$n.body"
exit "\${PIPESTATUS[0]}"
CURL
chmod +x "$repo/scripts/run" "$work/bin/cmake" "$work/bin/curl"

"$helper" prepare "$readme" "$work/examples.sh" > "$work/prepare.txt" || exit 1
cat "$work/prepare.txt"

export OTEL_EXPORTER_OTLP_ENDPOINT=http://127.0.0.1:9
unset NIMA_SERVER_LOG SENTRY_DSN "${!NIMA_BOX_@}"
box_check=()
if grep -q '^box stand-in: no' "$work/prepare.txt"; then
  # No Box is reachable from here: the Box examples run against a closed
  # loopback port with stand-in credentials, and their replies must be the
  # relay's error envelope.
  export NIMA_BOX_API_BASE_URL=http://127.0.0.1:9/2.0 NIMA_BOX_UPLOAD_BASE_URL=http://127.0.0.1:9/api/2.0
  export NIMA_BOX_TOKEN_URL=http://127.0.0.1:9/oauth2/token NIMA_BOX_AUTH_URL=http://127.0.0.1:9/authorize
  export BOX_ACCESS_TOKEN=readme-token BOX_CLIENT_ID=readme-client BOX_CLIENT_SECRET=readme-secret
  box_check=(--box-unreachable)
fi

# After the last block, the stop block: the test configuration beside the
# program is gone, and so are the Box overrides the examples exported.
cat >> "$work/examples.sh" <<'LEFT'
[ ! -e build/nima-server/trk_config.json ] ||
  echo "the examples left build/nima-server/trk_config.json behind" >> "$NIMA_README_WORK/failures"
LEFT
if [ ${#box_check[@]} -eq 0 ]; then
  cat >> "$work/examples.sh" <<'LEFT'
left=$(env | grep -o '^NIMA_BOX_[A-Z_]*' | tr '\n' ' ')
[ -z "$left" ] || echo "the examples left ${left% } set in the shell" >> "$NIMA_README_WORK/failures"
LEFT
fi

(cd "$repo" && PATH="$work/bin:$PATH" exec setsid bash "$work/examples.sh" > "$work/out.txt" 2>&1) &
group=$!
for ((waited = 0; waited < 300; ++waited)); do
  kill -0 "$group" 2>/dev/null || break
  sleep 1
done
kill -9 -- "-$group" 2>/dev/null
wait "$group"
status=$?
failed=0
if [ "$(cat "$work/progress" 2>/dev/null)" != end ]; then
  echo "FAIL the examples stopped (status $status) in the block at README line $(cat "$work/progress" 2>/dev/null)"
  failed=1
fi
if [ -s "$work/failures" ]; then
  echo "FAIL commands of the examples failed:"
  cat "$work/failures"
  failed=1
fi
"$helper" check "$readme" "$source_root" "$work/journal" "${box_check[@]}" || failed=1
if [ "$failed" -ne 0 ]; then
  echo "--- what the examples printed"
  cat "$work/out.txt"
  for log in "$repo"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done
fi
exit "$failed"
