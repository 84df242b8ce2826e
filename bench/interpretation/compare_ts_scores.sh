#!/bin/bash
# R2 per time-series group (10,000 groups x 50 steps) of the time-series
# interpretation against a pandas groupby-apply of scikit-learn's r2_score:
# both timings and the ratio (ours / theirs; the target is at most 0.2).
# Usage:
#   bench/interpretation/compare_ts_scores.sh BUILD_DIR   (built with VENNEL_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
here=$(dirname "$0")
work=$(mktemp -d /tmp/ts_scores_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
ours=$("$build/bench/ts_scores_bench" "$work" | awk '/ts_r2_groups_seconds/ {print $2}')
theirs=$(/usr/bin/python3 "$here/peer_ts_scores.py" "$work" | awk '/ts_r2_groups_seconds/ {print $2}')
echo "R2 of 10000 groups x 50 steps: ours ${ours}s, pandas + scikit-learn ${theirs}s, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.3f", a / b}') (target <= 0.2)"
