#!/usr/bin/env bash
# A whole experiment on wide data: ROWS rows of COLS random columns and a
# binary target, at the lowest accuracy and time and the highest
# interpretability, where the original-column limit ranks every column by
# permutation (the step whose cost grows with the width). Prints the wall
# time, the peak memory of the largest process and the time of each stage
# as the run reports it.
#
#   bash bench/experiment/wide_experiment.sh [path/to/vennel]     # 20 x 10,000 on 4 cores
#   COLS=2500 CORES=8 bash bench/experiment/wide_experiment.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "${1:-build/release/vennel}")
ROWS="${ROWS:-20}"
COLS="${COLS:-10000}"
CORES="${CORES:-4}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
python3 - "$ROWS" "$COLS" "$work/tmp/wide.csv" <<'PY'
import random, sys
rows, cols, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(1)
with open(path, "w") as f:
    f.write(",".join(["c%d" % i for i in range(cols)] + ["y"]) + "\n")
    for _ in range(rows):
        x = [random.random() for _ in range(cols)]
        f.write(",".join("%.4f" % v for v in x) + ",%d\n" % (x[0] + x[1] > 1))
PY
cd "$work"
TORVANE_MAX_CORES="$CORES" /usr/bin/time -f "%e %M" -o time.txt \
  "$vennel" experiment --train tmp/wide.csv -y y --accuracy 1 --time 1 --interpretability 10 \
  --config-overrides 'min_num_rows = 1' >run.log 2>&1 || { tail -20 run.log; exit 1; }
read -r wall peak_kb <time.txt
grep -E "^\s+(Data preparation|Model and feature tuning|Feature evolution|Final pipeline training):" run.log || true
printf '%d x %d on %d cores: wall time %s s, peak memory (largest process) %.0f MB\n' \
  "$ROWS" "$COLS" "$CORES" "$wall" "$((peak_kb / 1024))"
