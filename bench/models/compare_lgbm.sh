#!/usr/bin/env bash
# Fits and predicts the same generated data through the "lightgbm" family's
# estimator (leaf-wise on the hist booster) and through python3-xgboost's
# wrapper given the booster parameters our mapping chose, and prints the time
# ratios (ours / wrapper; the goal is 1.05 or less) and how far the
# predictions differ.
#
#   bench/models/compare_lgbm.sh                  # binary and 5-class, 1M x 50, 8 threads
#   ROWS=200000 THREADS=4 bench/models/compare_lgbm.sh
#
# Settings (environment): ROWS (1000000, both tasks), THREADS (8), REPS (1; each time is the best of
# REPS runs), WORK (/tmp/lgbm_bench), BUILD (build directory, default
# build/bench; configured and built here in Release).
#
# The peer is for this comparison only and is not a build dependency:
#   sudo apt-get install python3-xgboost python3-sklearn python3-numpy
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
THREADS="${THREADS:-8}"
REPS="${REPS:-1}"
WORK="${WORK:-/tmp/lgbm_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/lgbm_bench"

echo "== building lgbm_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lgbm_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
echo "generating ROWS=$ROWS in $WORK"
"$bench" gen "$WORK" "$ROWS"

have_peer=1
if ! "$PYTHON" -c 'import xgboost, sklearn' 2>/dev/null; then
  echo "python3-xgboost (with python3-sklearn) is missing: our figures only"
  have_peer=0
fi

# Ours and the wrapper take turns task by task, so that a change in the
# machine's load between runs hits both sides alike.
: > "$WORK/ours.all"
: > "$WORK/peer.all"
for rep in $(seq "$REPS"); do
  for task in binary multi; do
    echo "run $rep/$REPS $task: ours (THREADS=$THREADS)"
    "$bench" run "$WORK" "$THREADS" "$task" | tee -a "$WORK/ours.all"
    if [ "$have_peer" = 1 ]; then
      echo "run $rep/$REPS $task: wrapper"
      "$PYTHON" "$here/peer_lgbm.py" "$WORK" "$THREADS" "$task" | tee -a "$WORK/peer.all"
    fi
  done
done
[ "$have_peer" = 1 ] || exit 0

"$PYTHON" - "$WORK" <<'PY'
import os, sys
import numpy as np
d = sys.argv[1]
def best(name):  # per task: the least fit and predict times over the runs
    out = {}
    for line in open(os.path.join(d, name)):
        task, fit, pred, it = line.split()
        f, p, _ = out.get(task, (float("inf"), float("inf"), it))
        out[task] = (min(f, float(fit)), min(p, float(pred)), it)
    return out
ours, peer = best("ours.all"), best("peer.all")
print(f"{'task':<11} {'fit ours':>9} {'fit wrap':>9} {'ratio':>6}  {'pred ours':>9} {'pred wrap':>9} {'ratio':>6}  best it  max |diff|")
for task in ours:
    fo, po, bo = ours[task]
    fp, pp, bp = peer[task]
    a = np.fromfile(os.path.join(d, task + "_pred_ours.f32"), dtype=np.float32)
    b = np.fromfile(os.path.join(d, task + "_pred_peer.f32"), dtype=np.float32)
    diff = float(np.max(np.abs(a - b))) if a.shape == b.shape else float("nan")
    print(f"{task:<11} {fo:9.3f} {fp:9.3f} {fo / fp:6.3f}  {po:9.3f} {pp:9.3f} {po / pp:6.3f}  {bo}/{bp}  {diff:.3g}")
PY
