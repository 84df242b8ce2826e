#!/usr/bin/env bash
# framekit's aggregation for plotting against NumPy on ROWS normal values
# (default 10,000,000): one column into 100 bins against numpy.histogram,
# two into 25 x 25 against numpy.histogram2d (target: ratio <= 1.0 for
# both), then the exemplar pass over ND_ROWS x 10 columns, which no peer
# computes, in rows per second.
#
#   bench/frames/visual_aggregate.sh
#   ROWS=1000000 ND_ROWS=100000 REPS=3 bench/frames/visual_aggregate.sh
#
# Settings (environment): ROWS, ND_ROWS (ROWS), REPS (3), BUILD (build
# directory, default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-10000000}"
ND_ROWS="${ND_ROWS:-$ROWS}"
REPS="${REPS:-3}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== building framekit_aggregate_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target framekit_aggregate_bench -- -j 3 >/dev/null
ours=$("$BUILD/bench/framekit_aggregate_bench" "$ROWS" "$REPS" "$ND_ROWS")
peer=$("$PYTHON" "$here/peer_visual_aggregate.py" "$ROWS" "$REPS")
echo "ours:"; echo "$ours"
echo "numpy:"; echo "$peer"
for k in 1d 2d; do
  awk -v k="$k" -v a="$(echo "$ours" | awk -v k="$k" '$1 == k {print $2}')" \
      -v b="$(echo "$peer" | awk -v k="$k" '$1 == k {print $2}')" \
      'BEGIN { printf "%s ratio ours / numpy %.3f  (target <= 1.0)\n", k, a / b }'
done
echo "$ours" | awk '$1 == "nd" { printf "nd exemplar pass: %.0f rows/s, %d exemplars\n", $3, $4 }'
