#!/usr/bin/env bash
# Extra trees and the permutation selector against python3-sklearn on the
# same data (ROWS x 50, binary target), and Boruta's own wall time:
#
#   bench/experiment/compare_featsel.sh                 # 100k x 50, 8 threads
#   ROWS=20000 THREADS=4 bench/experiment/compare_featsel.sh
#
# Peers: ExtraTreesClassifier(n_estimators=100, max_depth=6,
# class_weight="balanced", n_jobs=THREADS), and
# sklearn.inspection.permutation_importance(n_repeats=1) over
# xgboost.XGBClassifier with the same trees, depth and 3 folds.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-100000}"
THREADS="${THREADS:-8}"
WORK="${WORK:-/tmp/featsel_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/featsel_bench"

cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target featsel_bench -- -j 4 >/dev/null
"$bench" gen "$WORK" "$ROWS"
ours="$("$bench" run "$WORK" "$THREADS")"
echo "$ours"
peer="$("$PYTHON" - "$WORK" "$THREADS" <<'PY'
import sys, time
import numpy as np
from sklearn.ensemble import ExtraTreesClassifier
from sklearn.inspection import permutation_importance
from sklearn.model_selection import KFold
d, th = sys.argv[1], int(sys.argv[2])
y = np.fromfile(d + "/y.f64")
X = np.fromfile(d + "/X.f64").reshape(len(y), 50)
t0 = time.time()
ExtraTreesClassifier(n_estimators=100, max_depth=6, class_weight="balanced", n_jobs=th, random_state=1).fit(X, y)
print("extra_trees", time.time() - t0)
try:
    import xgboost
except ImportError:
    sys.exit(0)
t0 = time.time()
for tr, va in KFold(3, shuffle=True, random_state=1).split(X):
    m = xgboost.XGBClassifier(n_estimators=100, max_depth=6, n_jobs=th).fit(X[tr], y[tr])
    permutation_importance(m, X[va], y[va], scoring="roc_auc", n_repeats=1, random_state=1, n_jobs=1)
print("permute", time.time() - t0)
PY
)"
echo "$peer"
for part in extra_trees permute; do
  o=$(echo "$ours" | awk -v p=$part '$1 == p {print $2}')
  q=$(echo "$peer" | awk -v p=$part '$1 == p {print $2}')
  [ -n "$o" ] && [ -n "$q" ] && echo "$part ratio (ours / peer): $(awk -v a="$o" -v b="$q" 'BEGIN {printf "%.2f", a / b}')"
done
