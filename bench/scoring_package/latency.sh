#!/usr/bin/env bash
# A scoring package's single-row latency and batch throughput beside
# python3-xgboost's predict of the same boosters:
#   bench/scoring_package/latency.sh [BUILD_DIR] [FITTED_MODEL] [ROWS] [THREADS]
# Without FITTED_MODEL, `make run`'s experiment (the bundled example at its
# knobs, TORVANE_MAX_CORES=4) is run first and its stacked ensemble used.
# Prints the median of 200 Scorer.score calls against the median of 200
# single-row predictions of every booster of the model (their sum), then
# rows per second of Scorer.score_batch, of the vexo-runtime program and of
# the boosters' batch predictions on ROWS rows (default 20,000, the example
# data repeated), at THREADS processors (default 4, the first ones, by
# taskset), each line with the host's load (/proc/loadavg) at its start.
# CALLS=N times N single-row calls in place of 200; DATA=CSV takes the rows
# from another file than the example (a FITTED_MODEL of that data's);
# CPUS=LIST pins the measurements to those processors (taskset's list) in
# place of the first THREADS. SAVE=DIR keeps the predictions of score_batch
# and of vexo-runtime there (for comparisons between builds and threads).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
model=${2:-}
rows=${3:-20000}
threads=${4:-4}
work=$(mktemp -d /tmp/vennel_latency_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TORVANE_DISK_LIMIT_GB=0 VENNEL_SCORER_TEMPLATE_DIR=$build/templates/vennel_scorer
data=$(realpath "${DATA:-$root/examples/credit_data.csv}")
if [ -z "$model" ]; then
  mkdir -p results/tmp
  example=$root/examples/credit_data.csv
  head -n 3801 "$example" >results/tmp/credit_train.csv
  { head -n 1 "$example"; tail -n +3802 "$example"; } >results/tmp/credit_test.csv
  (cd results && TORVANE_MAX_CORES=4 "$build/vennel" experiment --train tmp/credit_train.csv \
    --test tmp/credit_test.csv --target Status --accuracy 6 --time 2 --interpretability 6 --seed 42 \
    --experiment-id bench >"$work/experiment.log" 2>&1)
  model=$work/results/tmp/vennel_experiment_bench/fitted_model.pickle
fi
model=$(realpath "$model")
exp_dir=$(dirname "$model")
"$build/vennel" build-scoring-pipeline --model "$model" --force >build.log 2>&1
"$build/vennel" build-vexo --model "$model" --force >vexo.log 2>&1
mkdir pkg vexo
(cd pkg && unzip -q "$exp_dir/scoring_pipeline/scorer.zip")
(cd vexo && unzip -q "$exp_dir/vexo_pipeline/vexo.zip")
pipeline=$(find "$work/vexo" -name pipeline.vexo | head -n 1)
cd pkg/scoring-pipeline
source ./env_setup.sh
make_env env >/dev/null
module=$(find . -maxdepth 2 -name fitted_model.pickle -path './*/*' ! -path './env/*' | head -n 1 | cut -d/ -f2)
cpus=${CPUS:-0-$((threads - 1))}
PYTHONPATH=. taskset -c "$cpus" python "$root/bench/scoring_package/latency.py" "$module" "$data" "$rows" \
  "$threads" "$build/vexo-runtime" "$pipeline" "$work"
