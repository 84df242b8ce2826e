#!/usr/bin/env bash
# The one-dimensional convolutional text network with its default sizes
# against the same network in python3-torch 1.13 (bench/models/peer_text_networks.py),
# batches of 32 random rows of 128 tokens, on THREADS threads (default 8):
# prints both sides' step and prediction times and the ratios ours / torch
# of the epoch time and of the time per predicted row (target: <= 1.05).
#
#   bench/models/compare_text_networks.sh
#   STEPS=20 THREADS=1 bench/models/compare_text_networks.sh
#
# Settings (environment): STEPS (50), THREADS (8), BUILD (build directory,
# default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
STEPS="${STEPS:-50}"
THREADS="${THREADS:-8}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== building text_networks_bench and the network library (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target text_networks_bench vennel_torch -- -j 3 >/dev/null
ours=$("$BUILD/bench/text_networks_bench" "$STEPS" "$THREADS" | grep -E '^(text_networks|train step)')
peer=$("$PYTHON" "$here/peer_text_networks.py" "$STEPS" "$THREADS")
echo "ours:"; echo "$ours"
echo "torch:"; echo "$peer"
field() { echo "$1" | awk -v k="$2" '/^train step/ { for (i = 1; i <= NF; ++i) if ($i == k) print $(i - 1) }'; }
awk -v a="$(field "$ours" ms)" -v b="$(field "$peer" ms)" \
  'BEGIN { printf "epoch time ratio ours / torch %.3f  (target <= 1.05)\n", a / b }'
awk -v a="$(field "$ours" us)" -v b="$(field "$peer" us)" \
  'BEGIN { printf "prediction time ratio ours / torch %.3f  (target <= 1.05)\n", a / b }'
