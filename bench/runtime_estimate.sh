#!/usr/bin/env bash
# The preview's runtime estimate against the real wall of default-knob
# experiments. Runs an experiment on each dataset (keeping its console log,
# preview, experiment log and XGBoost fit records under WORK/<name>), then
# prints per dataset the estimate's seconds and text beside the wall, their
# ratio and the phases' walls (bench/runtime_estimate.py). With RUN=0 it only
# reads the runs already under WORK, so the cost constants can be re-fitted
# and checked against old runs without running them again (rebuild
# runtime_estimate_bench after changing them).
#
#   bash bench/runtime_estimate.sh [build dir]          (default build/release)
#
# Environment: DATASETS ("name ..." of DATA's tasks.tsv; default all of them),
# DATA (default ../shared/data/accuracy; also ../shared/data/accuracy_mid),
# CORES (TORVANE_MAX_CORES, default 4), SEED (1234), LIMIT (seconds a run may
# take before it is stopped; its wall then counts as at least LIMIT; default
# 0, no limit), WORK (default /tmp/runtime_estimate), RUN (1: run, 0: read only),
# VENNEL (the program to run, e.g. a copy kept apart from the build; default
# the build's, built first), ANALYZE (0: only run; default 1), FIT (1: also
# print the least-squares lines the per-model cost constants are fitted from),
# FITS (1: also print per run the search's fit records by phase and family:
# rounds run, features seen, seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/release}")
data=$(realpath "${DATA:-../shared/data/accuracy}")
cores=${CORES:-4}
seed=${SEED:-1234}
limit=${LIMIT:-0}
work=${WORK:-/tmp/runtime_estimate}
datasets=${DATASETS:-$(awk -F'\t' 'NR > 1 {print $1}' "$data/tasks.tsv")}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
fi
cmake -S . -B "$build" -DVENNEL_BENCH=ON >/dev/null
if [ -n "${VENNEL:-}" ]; then
  vennel=$(realpath "$VENNEL")
else
  vennel=$build/vennel
  cmake --build "$build" --target vennel >/dev/null
fi
mkdir -p "$work"

if [ "${RUN:-1}" = 1 ]; then
  for name in $datasets; do
    read -r target problem scorer < <(awk -F'\t' -v d="$name" '$1 == d {print $2, $3, $4}' "$data/tasks.tsv")
    kind=--classification
    [ "$problem" = regression ] && kind=--regression
    run=$work/$name
    rm -rf "$run"
    mkdir -p "$run/records"
    cp "$data/${name}_train.csv" "$data/${name}_test.csv" "$run/"
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    (cd "$run" && exec env TORVANE_MAX_CORES="$cores" TORVANE_DEBUG_MODEL_FIT_RECORDS_DIR="$run/records" \
      TORVANE_DEBUG_MODEL_FIT_RECORDS_MATRICES=false \
      "$vennel" experiment --train "${name}_train.csv" --test "${name}_test.csv" --target "$target" \
      "$kind" --scorer "$scorer" --seed "$seed" >console.log 2>&1) &
    runner=$!
    if [ "$limit" -gt 0 ]; then
      (sleep "$limit" && kill -TERM "$runner" 2>/dev/null) &
      timer=$!
    fi
    status=0
    wait "$runner" || status=$?
    [ "$limit" -gt 0 ] && { kill "$timer" 2>/dev/null || true; }
    wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
    # "wall status load_at_start load_at_end cores problem target", read by runtime_estimate.py.
    printf '%s %s %s %s %s %s %s\n' "$wall" "$status" "$load" "$(cut -d' ' -f1 /proc/loadavg)" "$cores" \
      "$problem" "$target" >"$run/wall.txt"
    printf '%s: exit %s, wall %.0f s\n' "$name" "$status" "$wall" >&2
  done
fi

[ "${ANALYZE:-1}" = 1 ] || exit 0
cmake --build "$build" --target runtime_estimate_bench >/dev/null
runs=()
for name in $datasets; do [ -f "$work/$name/wall.txt" ] && runs+=("$work/$name"); done
fit=()
[ "${FIT:-0}" = 1 ] && fit=(--fit)
[ "${FITS:-0}" = 1 ] && fit+=(--fits)
/usr/bin/python3 bench/runtime_estimate.py "${fit[@]}" "$build/bench/runtime_estimate_bench" "${runs[@]}"
