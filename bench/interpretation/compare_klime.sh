#!/bin/bash
# K-LIME of the stand-in backend against scikit-learn: both timings and the
# ratio (ours / theirs; the target is at most 1.0). Usage:
#   bench/interpretation/compare_klime.sh BUILD_DIR   (built with VENNEL_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
here=$(dirname "$0")
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
ours=$("$build/bench/klime_bench" | awk '/klime_fit_seconds/ {print $2}')
theirs=$(/usr/bin/python3 "$here/peer_klime.py" | awk '/klime_fit_seconds/ {print $2}')
echo "K-LIME 100000 x 20: ours ${ours}s, scikit-learn ${theirs}s, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')"
