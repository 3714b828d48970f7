#!/usr/bin/env bash
# What scripts/run (the README's first command) prints, and where: with and
# without a terminal, and when the set-up or the build fails. The script
# runs as it is, in a folder of its own, with stand-ins for the set-up, for
# cmake (it "builds" a two-step build, or fails) and for the service (a
# nonce line on standard output, its listening line on standard error).
#
#   run_script_test.sh <source root> <scratch folder>
set -u
source_root=$1 scratch=$2
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/run-XXXXXX")
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts" "$work/bin"
cp "$source_root/scripts/run" "$repo/scripts/run"
cat > "$repo/scripts/setup" <<'SETUP'
echo "setup: installing nothing"
echo "fetch-ipadic: up to date" >&2
[ -z "${FAIL_SETUP:-}" ]
SETUP
cat > "$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
if [ "$1" != "--build" ]; then
  echo "-- Configuring done"
  exit 0
fi
echo "[1/2] Building CXX object nima-server/main.cpp.o"
if [ -n "${FAIL_BUILD:-}" ]; then
  echo "main.cpp:1:1: error: expected ';'" >&2
  echo "ninja: build stopped: subcommand failed."
  exit 1
fi
echo "[2/2] Linking CXX executable nima-server/nima-server"
mkdir -p "$2/nima-server"
printf '#!/bin/sh\necho NIMA_SERVER_NONCE=abc\necho "INFO nima-server listening on 127.0.0.1:$1" >&2\n' > "$2/nima-server/nima-server"
chmod +x "$2/nima-server/nima-server"
CMAKE
chmod +x "$work/bin/cmake"
export PATH=$work/bin:$PATH

failures=0
check() {  # check NAME CONDITION...: the condition holds, else say which failed
  local name=$1
  shift
  if ! "$@"; then
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}
has() { grep -qsF -- "$2" "$1"; }
is() { [ "$(cat "$1")" = "$2" ]; }
lacks() { ! grep -qsF -- "$2" "$1"; }

# Runs scripts/run 5 as the case says: `none` with no controlling terminal,
# `tty` on a terminal of its own, whose output lands in $work/tty.
run() {
  rm -rf "$repo/build" "$work/tty"
  (cd "$repo" && if [ "$1" = tty ]; then
    script -q -e -c 'bash scripts/run 5 > ../out 2> ../err' "$work/tty" < /dev/null > /dev/null
  else
    setsid -w bash scripts/run 5 > ../out 2> ../err < /dev/null
  fi)
}

run none
check "no terminal: exit 0" test $? -eq 0
check "no terminal: standard output is the nonce line" is "$work/out" "NIMA_SERVER_NONCE=abc"
check "no terminal: standard error is the service's" is "$work/err" "INFO nima-server listening on 127.0.0.1:5"
check "no terminal: the set-up in build/run.log" has "$repo/build/run.log" "setup: installing nothing"
check "no terminal: its errors in build/run.log" has "$repo/build/run.log" "fetch-ipadic: up to date"
check "no terminal: the build's steps in build/run.log" has "$repo/build/run.log" "[2/2] Linking"

run tty
check "terminal: exit 0" test $? -eq 0
check "terminal: standard output is the nonce line" is "$work/out" "NIMA_SERVER_NONCE=abc"
check "terminal: standard error is the service's" is "$work/err" "INFO nima-server listening on 127.0.0.1:5"
check "terminal: the set-up on the terminal" has "$work/tty" "setup: installing nothing"
check "terminal: the build's steps on the terminal" has "$work/tty" "[2/2] Linking"
check "terminal: no build/run.log" test ! -e "$repo/build/run.log"

FAIL_BUILD=1 run none
check "failed build: exit 1" test $? -eq 1
check "failed build: nothing on standard output" is "$work/out" ""
check "failed build: the compiler's error on standard error" has "$work/err" "error: expected ';'"
check "failed build: what failed, last" is <(tail -n 1 "$work/err") "scripts/run: the build failed; its output is in build/run.log"

FAIL_BUILD=1 run tty
check "failed build, terminal: exit 1" test $? -eq 1
check "failed build, terminal: the error on the terminal" has "$work/tty" "error: expected ';'"
check "failed build, terminal: standard error says what failed" is "$work/err" "scripts/run: the build failed; its output is on the terminal"

FAIL_SETUP=1 run none
check "failed set-up: exit 1" test $? -eq 1
check "failed set-up: what failed, last" is <(tail -n 1 "$work/err") "scripts/run: the set-up failed; its output is in build/run.log"
check "failed set-up: no build" lacks "$repo/build/run.log" "[1/2]"

[ "$failures" -eq 0 ] && echo "scripts/run: all cases passed"
exit $((failures > 0))
