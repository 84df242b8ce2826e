#!/usr/bin/env bash
# The interpretation frame service serving 1,000-row windows of a
# 1,000,000 x 50 "shapley.bin", opening the file on every request, against
# pandas reading the same values from a pickle on every request and writing
# iloc[a:b].to_json(orient="split"). Prints both times per request and the
# ratio (ours / peer, target <= 0.1), and the peer's window alone on a frame
# it keeps in memory.
#
#   bench/interpretation/compare_frames.sh
#   ROWS=100000 BUILD=build/test bench/interpretation/compare_frames.sh
#
# Settings (environment): ROWS (1000000), COLS (50), WINDOW (1000),
# REQUESTS (20), WORK (/tmp/frames_bench), BUILD (default build/bench,
# configured and built here in Release unless it holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
COLS="${COLS:-50}"
WINDOW="${WINDOW:-1000}"
REQUESTS="${REQUESTS:-20}"
WORK="${WORK:-/tmp/frames_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/frames_bench"

if [ ! -x "$bench" ]; then
  echo "== building frames_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target frames_bench -- -j 3 >/dev/null
fi
rm -rf "$WORK"
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS" "$COLS"
ours=$("$bench" serve "$WORK" "$REQUESTS" "$WINDOW" 2>/dev/null | tail -n 1)
peer=$("$PYTHON" "$here/peer_frames.py" "$WORK" "$ROWS" "$COLS" "$REQUESTS" "$WINDOW")
echo "ours: $ours"
echo "peer: $peer"
echo "$ours $peer" | awk '{ printf "%s-row windows of %s x %s: ours %.5fs, peer %.5fs per request, ratio %.4f (target <= 0.1); peer in memory %.5fs, ratio %.3f\n", '"$WINDOW"', '"$ROWS"', '"$COLS"', $2, $5, $2 / $5, $8, $2 / $8 }'
