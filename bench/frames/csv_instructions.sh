#!/usr/bin/env bash
# Instructions that `vennel import` and data.table's fread spend reading the
# same mixed CSV on one thread, counted by callgrind. A count does not move
# with the machine's load, as wall and CPU times do (compare_csv.sh), so it
# tells a slower reader from a busy machine:
#
#   bench/frames/csv_instructions.sh
#   ROWS=3000000 BEFORE=/tmp/vennel.old bench/frames/csv_instructions.sh
#
# Counted for vennel: import_to_dt (open, read, parse and the load summary;
# not the start-up nor the listing printed), and within it the CSV parse
# (read_csv_source) and the input's opening and decoding (Input::open,
# Input::source: the head judge, the line bound); for data.table: freadR
# (the whole fread below R's own start-up). Each figure is also given per
# byte of the file; "ours / fread" is the ratio of the two totals.
#
# Settings (environment): ROWS (500000: about 46 MB; callgrind runs some 50
# times slower than the program), WORK (data directory, default
# /tmp/framekit_csv_instructions), FILE (a CSV to count instead of the
# generated mixed.csv), BUILD (build directory, default build/release),
# VENNEL (a vennel program instead of $BUILD/vennel), BENCH (a framekit_bench
# for the generation instead of $BUILD/bench/framekit_bench), BEFORE
# (another vennel, e.g. a build of an older commit: counted the same way and
# printed beside), LINE_LIMIT_MB (unset: the configured bound; 0 turns it
# off, to see what it costs).
#
# Needs valgrind; the peer is for this comparison only:
#   sudo apt-get install valgrind r-cran-data.table
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-500000}"
WORK="${WORK:-/tmp/framekit_csv_instructions}"
BUILD="${BUILD:-$repo/build/release}"
VENNEL="${VENNEL:-$BUILD/vennel}"
BENCH="${BENCH:-$BUILD/bench/framekit_bench}"

command -v valgrind >/dev/null 2>&1 || { echo "csv_instructions: valgrind not found" >&2; exit 1; }
mkdir -p "$WORK"

file="${FILE:-}"
if [ -z "$file" ]; then
  file="$WORK/mixed.csv"
  if [ "$(cat "$WORK/rows" 2>/dev/null || true)" != "$ROWS" ] || [ ! -f "$file" ]; then
    echo "== generating $ROWS rows in $WORK" >&2
    rm -f "$WORK/rows"
    "$BENCH" generate --rows "$ROWS" --dir "$WORK" >/dev/null
    echo "$ROWS" >"$WORK/rows"
  fi
fi
bytes=$(stat -c %s "$file")

# The collected total of a callgrind output file (its "totals:" line).
total() { awk '/^totals:/ { print $2 }' "$1"; }
# The inclusive cost of the functions whose names match $2 in output $1.
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v pat="$2" 'index($0, pat) { gsub(",", "", $1); if ($1 + 0 > best) best = $1 + 0 } END { print best + 0 }'
}

# Counts one vennel program's import of the file: prints "total parse input".
count_vennel() {
  local prog="$1" out="$WORK/callgrind.vennel.$$"
  # The settings the program would start itself again to add (valgrind
  # cannot follow that new start), given from the outset.
  local env=(TORVANE_MAX_CORES=1 GOMP_SPINCOUNT=1000 "VENNEL_TITLE_ROOM=${VENNEL_TITLE_ROOM:- }")
  if [ -n "${LINE_LIMIT_MB:-}" ]; then env+=("TORVANE_IMPORT_LINE_LIMIT_MB=$LINE_LIMIT_MB"); fi
  env "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect='vennelcore::storage::import_to_dt*' "$prog" import "$file" >/dev/null 2>"$out.log" ||
    { cat "$out.log" >&2; return 1; }
  echo "$(total "$out") $(inclusive "$out" 'framekit::read_csv_source(') $(($(inclusive "$out" 'framekit::Input::open(') + $(inclusive "$out" 'framekit::Input::source(')))"
  rm -f "$out" "$out.log"
}

count_fread() {
  local out="$WORK/callgrind.fread"
  rm -f "$out".*
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out.%p" --toggle-collect=freadR \
    Rscript -e 'suppressPackageStartupMessages(library(data.table)); setDTthreads(1);
                x <- fread(commandArgs(TRUE)[1], nThread = 1)' "$file" >/dev/null 2>"$WORK/fread.log" ||
    { cat "$WORK/fread.log" >&2; return 1; }
  local sum=0 f n
  for f in "$out".*; do
    n=$(total "$f")
    sum=$((sum + ${n:-0}))
  done
  rm -f "$out".* "$WORK/fread.log"
  echo "$sum"
}

row() {  # label instructions
  awk -v l="$1" -v n="$2" -v b="$bytes" 'BEGIN { printf "%-34s %16.0f %10.1f\n", l, n, n / b }'
}

echo "== counting vennel import ($VENNEL) on $file ($bytes bytes), one thread" >&2
counts=$(count_vennel "$VENNEL")
read -r ours parse input <<<"$counts"
if [ -n "${BEFORE:-}" ]; then
  echo "== counting vennel import ($BEFORE)" >&2
  counts=$(count_vennel "$BEFORE")
  read -r before bparse binput <<<"$counts"
fi
have_dt=1
if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'suppressPackageStartupMessages(library(data.table))' >/dev/null 2>&1; then
  have_dt=0
  echo "csv_instructions: R data.table not found; install it with: sudo apt-get install r-cran-data.table" >&2
else
  echo "== counting fread" >&2
  dt=$(count_fread)
fi

echo
printf '%-34s %16s %10s\n' "instructions, one thread" "count" "per byte"
row "vennel import (import_to_dt)" "$ours"
row "  CSV parse (read_csv_source)" "$parse"
row "  input open and decode" "$input"
if [ -n "${BEFORE:-}" ]; then
  row "before: vennel import" "$before"
  row "  CSV parse" "$bparse"
  row "  input open and decode" "$binput"
  awk -v a="$ours" -v b="$before" 'BEGIN { printf "%-34s %16.3f\n", "new / before", a / b }'
fi
if [ "$have_dt" = 1 ]; then
  row "fread (freadR)" "$dt"
  awk -v a="$ours" -v b="$dt" 'BEGIN { printf "%-34s %16.3f\n", "ours / fread", a / b }'
  if [ -n "${BEFORE:-}" ]; then
    awk -v a="$before" -v b="$dt" 'BEGIN { printf "%-34s %16.3f\n", "before / fread", a / b }'
  fi
fi
