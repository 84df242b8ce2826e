#!/usr/bin/env bash
# Walks the same 10-step regularisation path on the same generated data
# through our GLM and through the library's own Python wrapper, and prints
# the time ratio (ours / wrapper), the chosen steps and how far the
# coefficients differ.
#
#   bench/models/compare_glm_path.sh                  # 1M x 50, 8 threads
#   ROWS=200000 THREADS=4 bench/models/compare_glm_path.sh
#
# Settings (environment): ROWS (1000000), THREADS (8), WORK (/tmp/glm_bench),
# BUILD (build directory, default build/bench; configured and built here in
# Release).
#
# The peer is for this comparison only and is not a build dependency:
#   sudo apt-get install python3-xgboost python3-sklearn python3-numpy
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
THREADS="${THREADS:-8}"
WORK="${WORK:-/tmp/glm_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/glm_path_bench"

echo "== building glm_path_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target glm_path_bench -- -j 4 >/dev/null
mkdir -p "$WORK"
echo "generating ROWS=$ROWS in $WORK"
"$bench" gen "$WORK" "$ROWS"

ours="$("$bench" run "$WORK" "$THREADS")"
echo "ours:    $ours"
if ! "$PYTHON" -c 'import xgboost, sklearn' 2>/dev/null; then
  echo "python3-xgboost (with python3-sklearn) is missing: our figures only"
  exit 0
fi
peer="$("$PYTHON" "$here/peer_glm_path.py" "$WORK" "$THREADS")"
echo "wrapper: $peer"

"$PYTHON" - "$WORK" "$ours" "$peer" <<'PY'
import os, sys
import numpy as np
d, ours, peer = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
a = np.fromfile(os.path.join(d, "coef_ours.f64"))
b = np.fromfile(os.path.join(d, "coef_peer.f64"))
diff = float(np.max(np.abs(a - b))) if a.shape == b.shape else float("nan")
print(f"fit ours {float(ours[1]):.3f}s  wrapper {float(peer[1]):.3f}s  ratio {float(ours[1]) / float(peer[1]):.3f}"
      f"  chosen step {ours[2]}/{peer[2]}  max |coef diff| {diff:.3g}")
PY
