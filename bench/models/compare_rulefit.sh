#!/usr/bin/env bash
# The RuleFit model's rule matrix and sparse L1 fits against NumPy and
# scikit-learn on the same rules (100 trees of depth 5 grown by the peer)
# and the same alpha: time ratios (ours / peer), the matrices' true cells
# and how far the coefficients and their supports differ.
#
#   bench/models/compare_rulefit.sh                    # 200k x 40, 4 threads
#   ROWS=50000 THREADS=2 bench/models/compare_rulefit.sh
#
# Settings (environment): ROWS (200000), THREADS (4), WORK (/tmp/rulefit_bench),
# BUILD (build directory, default build/bench; configured and built here in
# Release).
#
# The peer is for this comparison only and is not a build dependency:
#   sudo apt-get install python3-xgboost python3-sklearn python3-numpy python3-scipy
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-200000}"
THREADS="${THREADS:-4}"
WORK="${WORK:-/tmp/rulefit_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/rulefit_bench"

echo "== building rulefit_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target rulefit_bench -- -j 3 >/dev/null
# The data and trees are seeded: a WORK made for the same ROWS is reused.
if [ "$(cat "$WORK/shape.txt" 2>/dev/null)" != "$ROWS 40" ] || [ ! -s "$WORK/model.json" ]; then
  echo "generating ROWS=$ROWS and the trees in $WORK"
  OMP_NUM_THREADS="$THREADS" "$PYTHON" "$here/peer_rulefit.py" gen "$WORK" "$ROWS"
fi
ours="$("$bench" run "$WORK" "$THREADS")"
echo "ours: $ours"
peer="$(OMP_NUM_THREADS="$THREADS" "$PYTHON" "$here/peer_rulefit.py" run "$WORK")"
echo "peer: $peer"

"$PYTHON" - "$WORK" "$ours" "$peer" <<'PY'
import os, sys
import numpy as np
d, ours, peer = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
o = dict(zip(ours[::2], ours[1::2])); p = dict(zip(peer[::2], peer[1::2]))
for what in ("reg", "bin"):
    a = np.fromfile(os.path.join(d, f"coef_{what}_ours.f64"))
    b = np.fromfile(os.path.join(d, f"coef_{what}_peer.f64"))
    same = int(np.sum((np.abs(a) > 1e-8) == (np.abs(b) > 1e-8)))
    print(f"{what}: non-zero ours {int(np.sum(np.abs(a) > 1e-8))} peer {int(np.sum(np.abs(b) > 1e-8))}"
          f"  same support on {same}/{a.size}  max |coef diff| {float(np.max(np.abs(a - b))):.3g}")
print(f"lasso objective ours {float(p['lasso_obj_ours']):.10g} (worst optimality violation {p['lasso_kkt_ours']})"
      f"  peer {float(p['lasso_obj_peer']):.10g} ({p['lasso_kkt_peer']})")
print(f"rules {o['rules']}  true cells ours {o['nnz']} peer {p['nnz']}")
for key in ("matrix_s", "lasso_s", "logistic_s"):
    print(f"{key[:-2]:9s} ours {float(o[key]):.3f}s  peer {float(p[key]):.3f}s  ratio {float(o[key]) / float(p[key]):.3f}")
PY
