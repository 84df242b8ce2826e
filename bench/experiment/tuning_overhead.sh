#!/usr/bin/env bash
# What the model and feature tuning costs beside its fits. Runs an experiment
# on a generated 200,000 x 20 binary table at accuracy 7 (the tuning scores 24
# individuals on 3 folds), genes of the original columns only
# (debug_original_columns_genes_only), with every XGBoost fit recorded
# (debug_model_fit_records_dir), then fits the tuning phase's recorded maps
# again with python3-xgboost in one loop (peer_tuning_refit.py: same learner
# parameters, threads, rounds, matrices and evaluation sets) and prints the
# tuning phase's wall time, the loop's, and their ratio (target <= 1.3).
#
#   bash bench/experiment/tuning_overhead.sh [build dir]      (default build/release)
#
# ROWS (200000) and COLS (20) size the table; VENNEL (default: the build's)
# names the program to run; the run's directory is kept
# under $TUNING_WORK when that is set (default: a temporary one, removed).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/release}")
rows=${ROWS:-200000}
cols=${COLS:-20}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target vennel >/dev/null
vennel=${VENNEL:-$build/vennel}
work=${TUNING_WORK:-$(mktemp -d)}
[ -n "${TUNING_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
rm -rf "$work/records" "$work/run"
mkdir -p "$work/run"
/usr/bin/python3 - "$work/train.csv" "$rows" "$cols" <<'PY'
import sys
import numpy as np
path, n, k = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.RandomState(11)
X = rng.normal(size=(n, k))
logit = X[:, :4] @ np.array([1.0, -0.7, 0.5, 0.3]) + 0.4 * X[:, 4] * X[:, 5]
y = (rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(int)
with open(path, "w") as f:
    f.write(",".join([f"x{i}" for i in range(k)] + ["y"]) + "\n")
    for row, label in zip(X, y):
        f.write(",".join(f"{v:.6g}" for v in row) + f",{label}\n")
PY
(cd "$work/run" && TORVANE_DEBUG_MODEL_FIT_RECORDS_DIR="$work/records" TORVANE_DEBUG_ORIGINAL_COLUMNS_GENES_ONLY=true \
  "$vennel" experiment \
  --train ../train.csv --target y --classification --accuracy 7 --time 1 --interpretability 5 --seed 42 \
  >console.log 2>&1)
tuning=$(sed -n 's/^  Model and feature tuning: \([0-9.]*\) secs$/\1/p' "$work/run/console.log")
if [ -z "$tuning" ]; then
  echo "the experiment printed no tuning time; its console:" >&2
  tail -n 20 "$work/run/console.log" >&2
  exit 1
fi
# The engine's workers run OpenMP with idle threads spinning briefly (the
# pools set GOMP_SPINCOUNT=1000 unless the caller chose a policy or a spin
# count): the peer loop runs under the same wait, so that both sides do the
# same fits the same way. PEER_OMP_WAIT_POLICY chooses a policy for the peer.
if [ -n "${PEER_OMP_WAIT_POLICY:-}" ]; then
  peer_wait=(OMP_WAIT_POLICY="$PEER_OMP_WAIT_POLICY")
elif [ -n "${OMP_WAIT_POLICY:-}${GOMP_SPINCOUNT:-}" ]; then
  peer_wait=()
else
  peer_wait=(GOMP_SPINCOUNT=1000)
fi
peer=$(env "${peer_wait[@]}" /usr/bin/python3 bench/experiment/peer_tuning_refit.py "$work/records" "$tuning")
refit=$(echo "$peer" | awk '/^refit /{print $2}')
fits=$(echo "$peer" | awk '/^fits /{print $2}')
recorded=$(echo "$peer" | awk '/^recorded /{print $2}')
printf 'tuning phase %.2f s; %d fits, %.2f s inside the fits as recorded; peer loop %.2f s\n' \
  "$tuning" "$fits" "$recorded" "$refit"
awk -v a="$tuning" -v b="$refit" 'BEGIN { printf "ratio tuning / peer loop %.3f (target <= 1.3)\n", a / b }'
