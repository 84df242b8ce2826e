#!/usr/bin/env bash
# Fits the blender on the same out-of-fold matrix (200k rows, three binary
# base models) through ours and through the reference implementation of the
# search, and prints the time ratio (ours / reference) and both weights lines.
#
#   bench/pipelines/compare_blend.sh
#   ROWS=50000 THREADS=4 bench/pipelines/compare_blend.sh
#
# Settings (environment): ROWS (200000), THREADS (5: one per repeat), WORK
# (/tmp/blend_bench), BUILD (build directory, default build/bench; configured
# and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-200000}"
THREADS="${THREADS:-5}"
WORK="${WORK:-/tmp/blend_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/blend_bench"

echo "== building blend_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target blend_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS"
ours=$("$bench" run "$WORK" "$THREADS")
peer=$("$PYTHON" "$here/peer_blend.py" "$WORK" "$THREADS")
echo "ours: $ours"
echo "reference: $peer"
t_ours=$(echo "$ours" | awk '/^blend /{print $2}')
t_peer=$(echo "$peer" | awk '/^blend /{print $2}')
awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "blend fit: ours %.3fs, reference %.3fs, ratio %.3f (target <= 1.0)\n", a, b, a / b }'
