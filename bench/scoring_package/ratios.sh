#!/usr/bin/env bash
# One row's cost in a scoring package beside the boosters' own one-row
# predict, in one run, for three models, and its servers' throughput under
# concurrent clients:
#   bench/scoring_package/ratios.sh [BUILD_DIR]
# The models: `make run`'s experiment ("makerun", a stacked ensemble of the
# XGBoost family), the same data with only the "lightgbm" family
# ("lightgbm", a stacked ensemble of LightGBM models) and with only the
# GLM at ensemble level 0 ("glm", one model); MODELS="NAME=FITTED_MODEL ..."
# takes kept experiments in their place (all of the bundled example's
# data, or DATA=CSV). Experiments run at TORVANE_MAX_CORES=4.
# For each model its package is built and unpacked, and ratios.py prints,
# pinned to CPUS (taskset's list, default 0-1): the median of CALLS (200)
# one-row calls of Scorer.score, of the package's HTTP server
# (run_http_server.sh, a kept connection and a fresh one per call) and of
# its TCP server (run_tcp_server.sh, a kept connection), each beside the
# median of the same rows' one-row predict of every booster of the model on
# one thread (their sum: what the libraries themselves spend), taken call by
# call in turn with it (a virtual host's speed moves within minutes), and
# each with its ratio to that figure; then calls per second answered at 1, 10 and 50 concurrent
# clients of each server (PER_CLIENT calls each, default 20), with the calls
# refused (HTTP 503) and failed. The servers run on CPUS, the clients on
# CLIENT_CPUS (default 2-3). Each line has the host load at its start.
# WORK=DIR keeps the experiments and packages there (rerun with MODELS).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
if [ -n "${WORK:-}" ]; then
  mkdir -p "$WORK"
  work=$(realpath "$WORK")
else
  work=$(mktemp -d /tmp/vennel_ratios_bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
export TORVANE_DISK_LIMIT_GB=0 VENNEL_SCORER_TEMPLATE_DIR=$build/templates/vennel_scorer
export CPUS=${CPUS:-0-1} CLIENT_CPUS=${CLIENT_CPUS:-2-3}
data=$(realpath "${DATA:-$root/examples/credit_data.csv}")

experiment() {  # NAME [OVERRIDES]
  local name=$1 overrides=${2:-}
  mkdir -p results/tmp
  example=$root/examples/credit_data.csv
  head -n 3801 "$example" >results/tmp/credit_train.csv
  { head -n 1 "$example"; tail -n +3802 "$example"; } >results/tmp/credit_test.csv
  (cd results && TORVANE_MAX_CORES=4 "$build/vennel" experiment --train tmp/credit_train.csv \
    --test tmp/credit_test.csv --target Status --accuracy 6 --time 2 --interpretability 6 --seed 42 \
    --experiment-id "ratios_$name" ${overrides:+--config-overrides "$overrides"} >"$work/experiment_$name.log" 2>&1)
  echo "$name=$work/results/tmp/vennel_experiment_ratios_$name/fitted_model.pickle"
}

if [ -z "${MODELS:-}" ]; then
  MODELS="$(experiment makerun)
$(experiment lightgbm 'enable_xgboost = "off"
enable_glm = "off"
enable_ftrl = "off"
enable_lightgbm = "on"')
$(experiment glm 'enable_xgboost = "off"
enable_lightgbm = "off"
enable_ftrl = "off"
enable_glm = "on"
fixed_ensemble_level = 0')"
fi

for entry in $MODELS; do
  name=${entry%%=*}
  model=$(realpath "${entry#*=}")
  exp_dir=$(dirname "$model")
  "$build/vennel" build-scoring-pipeline --model "$model" --force >"build_$name.log" 2>&1
  rm -rf "pkg_$name"
  mkdir "pkg_$name"
  (cd "pkg_$name" && unzip -q "$exp_dir/scoring_pipeline/scorer.zip")
  (
    cd "pkg_$name/scoring-pipeline"
    source ./env_setup.sh
    # The servers' environments are made here, outside the timings.
    make_env http_server_env >/dev/null
    make_env tcp_server_env >/dev/null
    make_env env >/dev/null
    module=$(find . -maxdepth 2 -name fitted_model.pickle -path './*/*' ! -path './*env/*' | head -n 1 | cut -d/ -f2)
    echo "== $name: $model"
    PYTHONPATH=. taskset -c "$CPUS" python "$root/bench/scoring_package/ratios.py" "$module" "$data" "$name" \
      "$work/summary.tsv"
  )
done
echo
echo "== summary (ms; x = the ratio to the boosters' one-row predict taken beside each figure)"
column -t -s $'\t' "$work/summary.tsv"
