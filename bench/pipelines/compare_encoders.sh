#!/usr/bin/env bash
# Pairwise interactions (all pairs of 8 columns, four operations) against
# NumPy, the isolation forest (20 trees, 8192 rows each, fit and score)
# against scikit-learn, and the out-of-fold weight of evidence and
# numeric-by-category statistics (two keys, 5 folds) against pandas groupby
# and merge, on the same generated data; prints the timings and the ratio
# (ours / peer; target <= 1.0 for the first two, <= 0.5 for the encoders).
#
#   bench/pipelines/compare_encoders.sh
#   INTER_ROWS=1000000 FOREST_ROWS=100000 CAT_ROWS=1000000 BUILD=build/release bench/pipelines/compare_encoders.sh
#
# Settings (environment): INTER_ROWS (10000000), FOREST_ROWS (1000000),
# CAT_ROWS (10000000), COMBOS (key combinations, 100000),
# WORK (/tmp/encoders_bench), BUILD (build directory, default build/bench;
# configured and built here in Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
INTER_ROWS="${INTER_ROWS:-10000000}"
FOREST_ROWS="${FOREST_ROWS:-1000000}"
CAT_ROWS="${CAT_ROWS:-10000000}"
COMBOS="${COMBOS:-100000}"
WORK="${WORK:-/tmp/encoders_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/encoders_bench"

if [ ! -x "$bench" ]; then
  echo "== building encoders_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target encoders_bench -- -j 4 >/dev/null
fi
run_pair() {  # mode dir label target
  local ours peer
  ours=$("$bench" "$1" "$2" | tail -n 1)  # start-up may log to standard output first
  peer=$("$PYTHON" "$here/peer_encoders.py" "$1" "$2")
  echo "$ours $peer" | awk -v l="$3" -v t="$4" '{ printf "%s on %s: ours %.3fs, peer %.3fs, ratio %.3f (target <= %s); checks %s / %s\n", $1, l, $2, $5, $2 / $5, t, $3, $6 }'
}
compare() {  # mode rows cols
  "$bench" gen "$WORK/$1" "$2" "$3"
  run_pair "$1" "$WORK/$1" "$2 x $3" 1.0
}
compare interactions "$INTER_ROWS" 8
compare forest "$FOREST_ROWS" 10
"$bench" gencat "$WORK/cat" "$CAT_ROWS" "$COMBOS"
run_pair woe "$WORK/cat" "$CAT_ROWS rows, $COMBOS key pairs" 0.5
run_pair catnum "$WORK/cat" "$CAT_ROWS rows, $COMBOS key pairs" 0.5
