#!/usr/bin/env bash
# One FTRL epoch on 1M rows (40 numeric, 10 categorical columns, 2^20 bins)
# through framekit's Ftrl and through scikit-learn's FeatureHasher with one
# epoch of SGDClassifier(log_loss); prints both lines, the rows/s ratio
# (ours / peer, target >= 1) and both training log losses.
#
#   bench/models/compare_ftrl.sh
#   ROWS=200000 bench/models/compare_ftrl.sh
#
# Settings (environment): ROWS (1000000), WORK (/tmp/ftrl_bench), BUILD
# (build directory, default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
WORK="${WORK:-/tmp/ftrl_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/framekit_ftrl_bench"

echo "== building framekit_ftrl_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target framekit_ftrl_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS"
ours=$("$bench" run "$WORK")
peer=$("$PYTHON" "$here/peer_ftrl.py" "$WORK")
echo "ours: $ours"
echo "peer: $peer"
awk -v a="$(echo "$ours" | awk '{print $3}')" -v b="$(echo "$peer" | awk '{print $3}')" \
  'BEGIN { printf "rows/s: ours %.0f, peer %.0f, ratio %.2f (target >= 1)\n", a, b, a / b }'
echo "log loss: ours $(echo "$ours" | awk '{print $4}'), peer $(echo "$peer" | awk '{print $4}')"
