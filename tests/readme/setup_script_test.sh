#!/usr/bin/env bash
# What scripts/setup says before it installs: a user who is not root and
# has no sudo is told at once that the set-up needs root, and no line says
# it is installing; one who may use sudo is told what is installed, then
# it is. The script runs as it is, with stand-ins for dpkg-query (every
# package missing), id, sudo and apt-get, and a dictionary cache that is
# already filled, so nothing is installed or fetched.
#
#   setup_script_test.sh <source root> <scratch folder>
set -u
source_root=$1 scratch=$2
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/setup-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/ipadic/root/usr/share/mecab/dic/ipadic"
cp "$source_root/scripts/setup" "$source_root/scripts/as-root" "$source_root/scripts/fetch-ipadic" "$work/scripts/"
for f in matrix.def char.def unk.def Adj.csv; do : > "$work/ipadic/root/usr/share/mecab/dic/ipadic/$f"; done
export NIMA_IPADIC_CACHE=$work/ipadic

# Only these commands are on the PATH: no sudo unless a case adds it.
for tool in bash env dirname basename grep cat mkdir pwd; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\necho "unknown ok not-installed"\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' > "$work/bin/id"
printf '#!/bin/sh\necho "apt-get $*" >> "%s/installed"\n' "$work" > "$work/bin/apt-get"
chmod +x "$work/bin/dpkg-query" "$work/bin/id" "$work/bin/apt-get"

failures=0
check() {  # check NAME CONDITION...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
has() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }

PATH=$work/bin bash "$work/scripts/setup" > "$work/out" 2> "$work/err"
status=$?
cat "$work/err"
check "no sudo: the set-up fails" [ "$status" -ne 0 ]
check "no sudo: it says root is needed" has "$work/err" "installing them needs root, and there is no sudo here: run 'bash scripts/setup' once as root"
check "no sudo: it does not say it installs" lacks "$work/err" "setup: installing"
check "no sudo: nothing is installed" [ ! -e "$work/installed" ]

printf '#!/bin/sh\n"$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/sudo"
PATH=$work/bin bash "$work/scripts/setup" > "$work/out" 2> "$work/err"
status=$?
cat "$work/err"
check "sudo: the set-up succeeds" [ "$status" -eq 0 ]
check "sudo: it says what it installs" has "$work/err" "setup: installing build-essential"
check "sudo: it installs" has "$work/installed" "install -y -qq --no-install-recommends build-essential"

[ "$failures" -eq 0 ]
