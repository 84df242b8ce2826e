#!/usr/bin/env bash
# The scoring-pipeline runtime against the same steps in Python: 50 casts,
# 50 StandardScaler columns, a Series.map of a 1,000-level category and the
# margins of 500 depth-6 XGBoost trees, on ROWS x 50 floats. Prints both
# times, the ratio (ours / peer) and whether the margins are equal.
#
#   bench/vexo_runtime/compare.sh             # 1M rows, 8 threads
#   ROWS=200000 THREADS=4 bench/vexo_runtime/compare.sh
#
# Settings (environment): ROWS (1000000), THREADS (8), WORK
# (/tmp/vexo_runtime_bench), BUILD (build directory, default build/bench;
# configured and built here in Release). The peer needs Debian's
# python3-numpy, python3-pandas, python3-sklearn and python3-xgboost.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
THREADS="${THREADS:-8}"
WORK="${WORK:-/tmp/vexo_runtime_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/vexo_runtime_bench"

echo "== building vexo_runtime_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target vexo_runtime_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
rm -f "$WORK/margins_peer.f32"
echo "generating ROWS=$ROWS in $WORK" >&2
"$PYTHON" "$here/peer.py" gen "$WORK" "$ROWS" "$THREADS"
peer=$("$PYTHON" "$here/peer.py" run "$WORK" "$THREADS")
ours=$("$bench" "$WORK" "$THREADS")
echo "$peer"
echo "$ours"
p=$(awk '/^peer/ {print $2}' <<<"$peer")
o=$(awk '/^ours/ {print $2}' <<<"$ours")
awk -v o="$o" -v p="$p" 'BEGIN { printf "ratio (ours / peer) %.2f\n", o / p }'
