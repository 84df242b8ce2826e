#!/usr/bin/env bash
# The scoring package's batch scoring against the model library's own:
# Scorer.score_batch on 1M rows of the `make run` example (credit_data.csv
# replicated) against python3-xgboost's Booster.predict of the same booster
# on the transformed matrix. The experiment uses low knobs so that its final
# model is one XGBoost model. Prints both times and the ratio (target <= 2).
#   bench/scoring_package/run.sh [BUILD_DIR] [ROWS] [THREADS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/test}")
rows=${2:-1000000}
threads=${3:-4}
work=$(mktemp -d /tmp/vennel_scoring_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$work/data VENNEL_SCORER_TEMPLATE_DIR=$build/templates/vennel_scorer
export OMP_NUM_THREADS=$threads TORVANE_MAX_CORES=$threads
data=$root/examples/credit_data.csv
head -n 3801 "$data" >train.csv
"$build/vennel" experiment --train train.csv --target Status --accuracy 1 --time 1 --interpretability 8 \
  --seed 42 --experiment-id bench >experiment.log 2>&1
"$build/vennel" build-scoring-pipeline --model data/vennel_experiment_bench/fitted_model.pickle >build.log 2>&1
unzip -q data/vennel_experiment_bench/scoring_pipeline/scorer.zip
cd scoring-pipeline
source ./env_setup.sh
make_env env >/dev/null
PYTHONPATH=. python - "$data" "$rows" "$threads" <<'PY'
import sys
import time

import numpy as np
import pandas as pd
import xgboost as xgb

from scoring_vennel_experiment_bench import Scorer

data, rows, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
scorer = Scorer()
base = pd.read_csv(data).drop(columns=["Status"])
frame = pd.concat([base] * (rows // len(base) + 1), ignore_index=True).iloc[:rows]
scorer.score_batch(frame.iloc[:1000])
t0 = time.perf_counter()
ours = scorer.score_batch(frame)
t_ours = time.perf_counter() - t0
t0 = time.perf_counter()
columns = scorer._columns(frame)
t_convert = time.perf_counter() - t0
t0 = time.perf_counter()
transformed = scorer.transform_batch(frame)
t_transform = time.perf_counter() - t0
booster = xgb.Booster()
booster.load_model(bytearray(scorer._native._library_model_bytes()))
booster.set_param({"nthread": threads})
matrix = xgb.DMatrix(transformed.values.astype(np.float32), missing=np.nan)
t0 = time.perf_counter()
theirs = booster.predict(matrix, validate_features=False)
t_theirs = time.perf_counter() - t0
print("rows %d, threads %d" % (rows, threads))
print("Scorer.score_batch      %.3f s" % t_ours)
print("  of which: input columns from pandas %.3f s; the feature pipeline alone (with that) %.3f s"
      % (t_convert, t_transform))
print("Booster.predict         %.3f s (matrix built beforehand)" % t_theirs)
print("largest difference      %.3g" % np.abs(ours.values[:, -1] - theirs.reshape(len(frame), -1)[:, -1]).max())
print("ratio                   %.2f (target <= 2)" % (t_ours / t_theirs))
PY
