#!/usr/bin/env bash
# Equal-population binning of 10M float64 values (10 bins) through ours and
# through pandas' qcut plus NumPy's digitize; the ten date parts of 10M date
# texts through ours and through pandas' to_datetime plus its dt accessors;
# cluster distances to 10 centres of 1M rows of 8 columns through ours and
# through scikit-learn's MiniBatchKMeans (8 threads); all on the same files.
# Prints both timings, the ratio (ours / peer) and whether the results agree.
#
#   bench/pipelines/compare_dates_bins.sh
#   ROWS=1000000 BUILD=build/test bench/pipelines/compare_dates_bins.sh
#
# Settings (environment): ROWS (10000000), WORK (/tmp/dates_bins_bench),
# BUILD (build directory, default build/bench; configured and built here in
# Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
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
peer=$("$PYTHON" "$here/peer_dates_bins.py" "$WORK" bins)
echo "ours: $ours"
echo "peer: $peer"
echo "$ours $peer" | awk '{ printf "equal bins of %s values: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.0), codes %s\n", '"$ROWS"', $2, $5, $2 / $5, ($3 == $6 ? "agree" : "DIFFER") }'
ours=$("$bench" dates "$WORK" | tail -n 1)
peer=$("$PYTHON" "$here/peer_dates_bins.py" "$WORK" dates)
echo "ours: $ours"
echo "peer: $peer"
echo "$ours $peer" | awk '{ printf "date parts of %s texts: ours %.3fs, peer %.3fs, ratio %.3f (target <= 0.5), parts %s\n", '"$ROWS"', $2, $5, $2 / $5, ($3 == $6 ? "agree" : "DIFFER") }'
ours=$(OMP_NUM_THREADS=8 "$bench" cluster "$WORK" | tail -n 1)
peer=$(OMP_NUM_THREADS=8 "$PYTHON" "$here/peer_dates_bins.py" "$WORK" cluster)
echo "ours: $ours"
echo "peer: $peer"
echo "$ours $peer" | awk '{ d = ($3 - $6) / $6; if (d < 0) d = -d; printf "cluster distances of %d rows x 8: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.0), inertia within %.2f%% (target 1%%)\n", '"$ROWS"' / 10, $2, $5, $2 / $5, 100 * d }'
