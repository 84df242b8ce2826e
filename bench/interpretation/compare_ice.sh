#!/bin/bash
# ICE of the interpretation library against scikit-learn's
# partial_dependence(kind="individual") on the same data, model and grid:
# both timings and the ratio (ours / theirs; the target is at most 1.0), then
# the H-statistic's time. Usage:
#   bench/interpretation/compare_ice.sh BUILD_DIR   (built with VENNEL_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
here=$(dirname "$0")
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
theirs=$(/usr/bin/python3 "$here/peer_ice.py" "$work" | awk '/ice_seconds/ {print $2}')
out=$("$build/bench/lumex_ice_bench" "$work")
ours=$(echo "$out" | awk '/ice_seconds/ {print $2}')
echo "ICE 10 features x 20 points, 100000 rows: ours ${ours}s, scikit-learn ${theirs}s, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')"
echo "$out" | grep h_statistic_seconds
