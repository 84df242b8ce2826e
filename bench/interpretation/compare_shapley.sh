#!/bin/bash
# The Shapley files of a binary XGBoost model on 100,000 x 100 against
# python3-xgboost's pred_contribs with NumPy argsort and pandas to_csv: both
# timings and the ratio (ours / theirs; the target is at most 1.0). Usage:
#   bench/interpretation/compare_shapley.sh BUILD_DIR [THREADS]   (built with VENNEL_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
threads=${2:-4}
here=$(dirname "$0")
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export OMP_NUM_THREADS=$threads
theirs=$(/usr/bin/python3 "$here/peer_shapley.py" "$data" "$threads" | awk '/shapley_files_seconds/ {print $2}')
ours=$("$build/bench/shapley_bench" "$data" "$threads" | awk '/shapley_files_seconds/ {print $2}')
echo "Shapley files 100000 x 100: ours ${ours}s, python3-xgboost + pandas ${theirs}s, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')"
