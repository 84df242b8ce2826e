#!/usr/bin/env bash
# Where a default-knob experiment's minutes go, phase by phase. Runs the
# experiment on lending_club, digits and concrete (../shared/data/accuracy)
# and on a synthetic 26-class set of 15,000 x 16 (make_classification, seed
# fixed), each with every XGBoost fit timed (debug_model_fit_records_dir,
# without the matrices) while the run's process tree is sampled every 50 ms
# (titles and CPU ticks), then prints per phase: wall, the sum of its fits'
# own times, the time in which no fit ran, the number of fits, the fits run
# at once, threads per fit, and the CPU used as a share of the allowed cores
# (bench/experiment_phases.py), and from the experiment's log every model the
# search's phases trained, custom-objective fits included: per phase and
# family the models, their fit time, the features a fit saw and the rounds.
#
#   bash bench/experiment_phases.sh [path/to/vennel]     (default build/release/vennel)
#
# Environment: DATASETS (default "lending_club digits concrete classes26"),
# CORES (TORVANE_MAX_CORES, default 4), SEED (1234), DATA (the accuracy
# data), LIMIT (seconds a run may take before it is stopped and reported as
# it stands; default 0, no limit), WORK (keep the runs there; default a
# temporary directory, removed at the end), PEER (1: after each run, the
# 20-candidate XGBoost random search of bench/peer_random_search.py on the
# same split and cores, and the experiment's wall against it). Fits outside
# XGBoost (FTRL, RuleFit, networks) are not timed; their time counts as time
# between fits.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
if [ -n "${1:-}" ]; then
  vennel=$(realpath "$1")
else
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build build/release --target vennel -j 4 >/dev/null
  vennel=$repo/build/release/vennel
fi
data=$(realpath "${DATA:-../shared/data/accuracy}")
cores=${CORES:-4}
seed=${SEED:-1234}
limit=${LIMIT:-0}
datasets=${DATASETS:-lending_club digits concrete classes26}
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# The synthetic set: 20,000 rows of make_classification, the first 15,000
# to train on. Debian's python3-sklearn makes it; without it, a NumPy
# stand-in of the same shape (clusters on hypercube vertices) does, and the
# run says so.
make_classes26() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
import numpy as np
out = sys.argv[1]
n, d, k = 20000, 16, 26
try:
    from sklearn.datasets import make_classification
    X, y = make_classification(n_samples=n, n_features=d, n_informative=10, n_redundant=3,
                               n_classes=k, n_clusters_per_class=1, class_sep=1.5, random_state=42)
    how = "sklearn make_classification"
except ImportError:
    rng = np.random.RandomState(42)
    centres = (2 * rng.randint(0, 2, size=(k, 10)) - 1) * 1.5
    y = np.arange(n) % k
    rng.shuffle(y)
    inf = centres[y] + rng.normal(size=(n, 10))
    red = inf @ rng.uniform(-1, 1, size=(10, 3))
    X = np.hstack([inf, red, rng.normal(size=(n, d - 13))])[:, rng.permutation(d)]
    how = "NumPy stand-in of make_classification"
cols = [f"f{i}" for i in range(d)]
for name, rows in (("train", slice(0, 15000)), ("test", slice(15000, n))):
    with open(f"{out}/classes26_{name}.csv", "w") as f:
        f.write(",".join(cols + ["target"]) + "\n")
        for x, t in zip(X[rows], y[rows]):
            f.write(",".join(f"{v:.6g}" for v in x) + f",c{t}\n")
print(how)
EOF
}

# Samples the process tree under $1 into $2 until $1 ends: time, pid, CPU
# ticks (own and reaped children's), parent pid, title.
sample_tree() {
  /usr/bin/python3 bench/sample_process_tree.py "$1" "$2" --every 0.05 --with-root --with-children-ticks
}

printf 'vennel %s; cores %s; host load %s (15 min %s); %s CPUs\n' "$vennel" "$cores" \
  "$(cut -d' ' -f1 /proc/loadavg)" "$(cut -d' ' -f3 /proc/loadavg)" "$(nproc)"
for name in $datasets; do
  run=$work/$name
  rm -rf "$run"
  mkdir -p "$run/records"
  if [ "$name" = classes26 ]; then
    how=$(make_classes26 "$run")
    target=target kind=--classification scorer=LOGLOSS problem=multiclass
    echo "classes26: $how" >&2
  else
    read -r target problem scorer < <(awk -F'\t' -v d="$name" '$1 == d {print $2, $3, $4}' "$data/tasks.tsv")
    kind=--classification
    [ "$problem" = regression ] && kind=--regression
    cp "$data/${name}_train.csv" "$data/${name}_test.csv" "$run/"
  fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  (cd "$run" && exec env TORVANE_MAX_CORES="$cores" TORVANE_DEBUG_MODEL_FIT_RECORDS_DIR="$run/records" \
    TORVANE_DEBUG_MODEL_FIT_RECORDS_MATRICES=false \
    "$vennel" experiment --train "${name}_train.csv" --test "${name}_test.csv" --target "$target" "$kind" \
    --scorer "$scorer" --seed "$seed" >console.log 2>&1) &
  runner=$!
  sample_tree "$runner" "$run/tree.tsv" &
  sampler=$!
  if [ "$limit" -gt 0 ]; then
    (sleep "$limit" && kill -TERM "$runner" 2>/dev/null) &
    timer=$!
  fi
  status=0
  wait "$runner" || status=$?
  [ "$limit" -gt 0 ] && kill "$timer" 2>/dev/null || true
  wait "$sampler" || true
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
  echo
  printf '== %s: exit %s, wall %.0f s, host load %s at start, %s at end\n' "$name" "$status" "$wall" "$load" \
    "$(cut -d' ' -f1 /proc/loadavg)"
  explog=$(ls "$run"/tmp/vennel_experiment_*.log 2>/dev/null | grep -v anonymized | head -n 1 || true)
  /usr/bin/python3 bench/experiment_phases.py "$run/records" "$run/tree.tsv" "$cores" $explog
  sed -n '/^Timing:/,/^[^ T]/p' "$run/console.log" | grep -v '^[^ T]' || true
  if [ "${PEER:-0}" = 1 ]; then
    read -r _ peer_s peer_score < <(/usr/bin/python3 bench/peer_random_search.py "$run/${name}_train.csv" \
      "$run/${name}_test.csv" "$target" "$problem" "$cores" | tail -n 1)
    awk -v w="$wall" -v p="$peer_s" -v s="$peer_score" \
      'BEGIN { printf "random search: %.1f s (test score %s); experiment / random search %.2f\n", p, s, w / p }'
  fi
done
