#!/usr/bin/env bash
# Fits and predicts the same generated data with the same parameters through
# our XGBoost estimator and through the library's own Python wrapper, and
# prints the time ratios (ours / wrapper) and how far the predictions differ.
#
#   bench/compare_xgboost.sh                  # binary 1M x 50, 8 threads
#   ROWS=200000 THREADS=4 bench/compare_xgboost.sh
#
# Settings (environment): ROWS (1000000: the binary task; multi-class uses
# ROWS/5, regression ROWS/2), THREADS (8), REPS (1; each time is the best of
# REPS runs), WORK (/tmp/xgb_bench), BUILD (build directory, default
# build/bench; configured and built here in Release).
#
# The peer is for this comparison only and is not a build dependency:
#   sudo apt-get install python3-xgboost python3-sklearn python3-numpy
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
ROWS="${ROWS:-1000000}"
THREADS="${THREADS:-8}"
REPS="${REPS:-1}"
WORK="${WORK:-/tmp/xgb_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/xgb_bench"

echo "== building xgb_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target xgb_bench -- -j 6 >/dev/null
mkdir -p "$WORK"
echo "generating ROWS=$ROWS in $WORK"
"$bench" gen "$WORK" "$ROWS"

best_of() {  # best_of OUTFILE CMD...: the per-task minimum of fit and predict over REPS runs
  local out="$1"; shift
  : > "$out.all"
  for _ in $(seq "$REPS"); do "$@" >> "$out.all"; done
  awk '{ if (!($1 in f) || $2 < f[$1]) f[$1] = $2; if (!($1 in p) || $3 < p[$1]) p[$1] = $3; b[$1] = $4; o[NR] = $1 }
       END { for (i = 1; i <= NR; i++) if (!(o[i] in done)) { done[o[i]] = 1; print o[i], f[o[i]], p[o[i]], b[o[i]] } }' \
      "$out.all" > "$out"
}

echo "ours (THREADS=$THREADS, REPS=$REPS)"
best_of "$WORK/ours.txt" "$bench" run "$WORK" "$THREADS"
echo "wrapper"
if ! "$PYTHON" -c 'import xgboost, sklearn' 2>/dev/null; then
  echo "python3-xgboost (with python3-sklearn) is missing; our figures only:"
  cat "$WORK/ours.txt"
  exit 0
fi
best_of "$WORK/peer.txt" "$PYTHON" "$here/peer_xgboost.py" "$WORK" "$THREADS"

"$PYTHON" - "$WORK" <<'PY'
import os, sys
import numpy as np
d = sys.argv[1]
def table(name):
    return {l.split()[0]: l.split()[1:] for l in open(os.path.join(d, name))}
ours, peer = table("ours.txt"), table("peer.txt")
print(f"{'task':<11} {'fit ours':>9} {'fit wrap':>9} {'ratio':>6}  {'pred ours':>9} {'pred wrap':>9} {'ratio':>6}  best it  max |diff|")
for task in ours:
    fo, po, bo = float(ours[task][0]), float(ours[task][1]), ours[task][2]
    fp, pp, bp = float(peer[task][0]), float(peer[task][1]), peer[task][2]
    a = np.fromfile(os.path.join(d, task + "_pred_ours.f32"), dtype=np.float32)
    b = np.fromfile(os.path.join(d, task + "_pred_peer.f32"), dtype=np.float32)
    diff = float(np.max(np.abs(a - b))) if a.shape == b.shape else float("nan")
    print(f"{task:<11} {fo:9.3f} {fp:9.3f} {fo / fp:6.3f}  {po:9.3f} {pp:9.3f} {po / pp:6.3f}  {bo}/{bp}  {diff:.3g}")
PY
