#!/usr/bin/env bash
# The overflow check against NumPy's cumsum(sort(abs(x))) on the same
# COLS x ROWS float64 columns (default 100 x 1,000,000), both on one thread;
# prints both times, the threatened counts and the ratio ours / NumPy
# (target: <= 1.0).
#
#   bench/frames/overflow_check.sh
#   ROWS=100000 COLS=10 REPS=3 bench/frames/overflow_check.sh
#   EDGE=edge bench/frames/overflow_check.sh     (sums at the largest double: every column sorted)
#
# Settings (environment): ROWS, COLS, REPS (3), BUILD (build directory,
# default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
COLS="${COLS:-100}"
REPS="${REPS:-3}"
EDGE="${EDGE:-}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== building overflow_check_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target overflow_check_bench -- -j 3 >/dev/null
ours=$(OMP_NUM_THREADS=1 "$BUILD/bench/overflow_check_bench" "$ROWS" "$COLS" "$REPS" $EDGE)
peer=$(OMP_NUM_THREADS=1 "$PYTHON" "$here/peer_overflow_check.py" "$ROWS" "$COLS" "$REPS" $EDGE)
echo "$ours"
echo "$peer"
awk -v a="$(echo "$ours" | awk '{print $2}')" -v b="$(echo "$peer" | awk '{print $2}')" \
  'BEGIN { printf "ratio ours / numpy %.3f  (target <= 1.0)\n", a / b }'
