#!/usr/bin/env bash
# Fits three XGBoost base models on five folds of the same binary problem
# (200k rows, 50 columns) through our stacked fit and through the peer's
# cross_val_predict at the same parameters and threads per fit, and prints the
# time ratio (ours / peer). Then predict_proba of the fitted ensemble (average
# meta learner) on PRED_ROWS new rows against the same 15 fold boosters in the
# peer, averaged in numpy: the time ratio and the largest difference.
#
#   bench/pipelines/compare_stacked_fit.sh
#   ROWS=50000 PRED_ROWS=100000 bench/pipelines/compare_stacked_fit.sh
#
# Settings (environment): ROWS (200000), COLS (50), PRED_ROWS (1000000),
# WORK (/tmp/stacked_fit_bench), BUILD (build directory, default build/bench;
# configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-200000}"
COLS="${COLS:-50}"
PRED_ROWS="${PRED_ROWS:-1000000}"
WORK="${WORK:-/tmp/stacked_fit_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/stacked_fit_bench"

echo "== building stacked_fit_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target stacked_fit_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS" "$COLS"
ours=$("$bench" run "$WORK")
n_jobs=$(echo "$ours" | awk '/^n_jobs /{print $2}')
peer=$("$PYTHON" "$here/peer_stacked_fit.py" "$WORK" "$n_jobs")
echo "ours: $ours"
echo "peer: $peer"
t_ours=$(echo "$ours" | awk '/^fit /{print $2}')
t_peer=$(echo "$peer" | awk '/^fit /{print $2}')
awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "stacked fit: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.2)\n", a, b, a / b }'

ours=$("$bench" predict "$WORK" "$PRED_ROWS")
peer=$("$PYTHON" "$here/peer_stacked_predict.py" "$WORK" "$n_jobs")
echo "ours: $ours"
echo "peer: $peer"
t_ours=$(echo "$ours" | awk '/^predict /{print $2}')
t_peer=$(echo "$peer" | awk '/^predict /{print $2}')
awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "predict_proba: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.2)\n", a, b, a / b }'
