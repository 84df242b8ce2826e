#!/usr/bin/env bash
# Equal-population binning of 10M float64 values (10 bins) through ours and
# through pandas' qcut plus NumPy's digitize on the same file; prints both
# timings, the ratio (ours / peer) and whether the codes agree.
#
#   bench/compare_dates_bins.sh
#   ROWS=1000000 BUILD=build/test bench/compare_dates_bins.sh
#
# Settings (environment): ROWS (10000000), WORK (/tmp/dates_bins_bench),
# BUILD (build directory, default build/bench; configured and built here in
# Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
ROWS="${ROWS:-10000000}"
WORK="${WORK:-/tmp/dates_bins_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/dates_bins_bench"

if [ ! -x "$bench" ]; then
  echo "== building dates_bins_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target dates_bins_bench -- -j 4 >/dev/null
fi
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS"
ours=$("$bench" bins "$WORK")
peer=$("$PYTHON" "$here/peer_dates_bins.py" "$WORK")
echo "ours: $ours"
echo "peer: $peer"
echo "$ours $peer" | awk '{ printf "equal bins of %s values: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.0), codes %s\n", '"$ROWS"', $2, $5, $2 / $5, ($3 == $6 ? "agree" : "DIFFER") }'
