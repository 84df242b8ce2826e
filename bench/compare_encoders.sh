#!/usr/bin/env bash
# Pairwise interactions (all pairs of 8 columns, four operations) against
# NumPy, and the isolation forest (20 trees, 8192 rows each, fit and score)
# against scikit-learn, on the same generated matrices; prints both timings
# and the ratio (ours / peer; target <= 1.0 for both).
#
#   bench/compare_encoders.sh
#   INTER_ROWS=1000000 FOREST_ROWS=100000 BUILD=build/release bench/compare_encoders.sh
#
# Settings (environment): INTER_ROWS (10000000), FOREST_ROWS (1000000),
# WORK (/tmp/encoders_bench), BUILD (build directory, default build/bench;
# configured and built here in Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
INTER_ROWS="${INTER_ROWS:-10000000}"
FOREST_ROWS="${FOREST_ROWS:-1000000}"
WORK="${WORK:-/tmp/encoders_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/encoders_bench"

if [ ! -x "$bench" ]; then
  echo "== building encoders_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target encoders_bench -- -j 4 >/dev/null
fi
compare() {  # mode rows cols
  local dir="$WORK/$1"
  "$bench" gen "$dir" "$2" "$3"
  local ours peer
  ours=$("$bench" "$1" "$dir" | tail -n 1)  # start-up may log to standard output first
  peer=$("$PYTHON" "$here/peer_encoders.py" "$1" "$dir")
  echo "$ours $peer" | awk -v r="$2" -v c="$3" '{ printf "%s on %d x %d: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.0); checks %s / %s\n", $1, r, c, $2, $5, $2 / $5, $3, $6 }'
}
compare interactions "$INTER_ROWS" 8
compare forest "$FOREST_ROWS" 10
