#!/usr/bin/env bash
# Turn Debian's IPA dictionary sources into the four UTF-8 sources the
# dictionary compiler reads.
# Usage: prepare.sh <ipadic-source-dir> <out-dir>
# Writes <out-dir>/lexicon.csv, matrix.def, char.def, unk.def (each through a
# temporary file, so an interrupted run leaves no half-written source).
set -euo pipefail
src="$1"
out="$2"
mkdir -p "$out"

# The 26 CSV files in byte order of their names (Adj.csv first).
mapfile -t csvs < <(cd "$src" && LC_ALL=C ls -1 -- *.csv | LC_ALL=C sort)
if [ "${#csvs[@]}" -ne 26 ]; then
  echo "prepare.sh: expected 26 CSV files in $src, found ${#csvs[@]}" >&2
  exit 1
fi

# Debian appended one entry (令和) to upstream's lexicon; the carried
# dictionary is upstream's 2.7.0-20070801, so that line is dropped.
reiwa='令和,1288,1288,5904,名詞,固有名詞,一般,*,*,*,令和,レイワ,レイワ'
(cd "$src" && cat -- "${csvs[@]}") \
  | iconv -f EUC-JISX0213 -t UTF-8 \
  | LC_ALL=C grep -v -x -F -e "$reiwa" > "$out/lexicon.csv.tmp"
mv "$out/lexicon.csv.tmp" "$out/lexicon.csv"

for f in char.def unk.def; do
  iconv -f EUC-JISX0213 -t UTF-8 < "$src/$f" > "$out/$f.tmp"
  mv "$out/$f.tmp" "$out/$f"
done
cp "$src/matrix.def" "$out/matrix.def.tmp"
mv "$out/matrix.def.tmp" "$out/matrix.def"
