#!/usr/bin/env bash
# The interpretation scoring package end to end, for scoring_package_test.cpp:
#   lumex_package_run.sh VENNEL TEMPLATE_DIR WORK_DIR
# An experiment with its scoring package and vexo pipeline; an
# interpretation directory whose K-LIME stand-in ("klime_vexo.zip": the
# experiment's pipeline.vexo and a model.ini naming its columns) gets the
# interpretation package, merged with the experiment's; unpacked elsewhere,
# its HTTP server answers score_reason_codes on 127.0.0.1:9090.
set -euo pipefail
V=$1 T=$2 W=$3
cd "$W"
export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data VENNEL_SCORER_TEMPLATE_DIR=$T
echo a,b,c,y >train.csv
for i in $(seq 1 300); do echo "$i,$((i % 7)),c$((i % 3)),$(((i % 7 + i % 3) > 4 ? 1 : 0))" >>train.csv; done
TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true TORVANE_MAKE_VEXO_SCORING_PIPELINE=true "$V" experiment \
  --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 --experiment-id lx >experiment.log 2>&1
L=data/lumex_run.1
mkdir -p $L/fixture
unzip -q -j data/vennel_experiment_lx/vexo_pipeline/vexo.zip vexo-pipeline/pipeline.vexo -d $L/fixture
printf '[columns]\na\nb\nc\nmodel_pred\n' >$L/fixture/model.ini
(cd $L/fixture && zip -q ../klime_vexo.zip model.ini pipeline.vexo)
cp train.csv $L/train.csv
"$V" build-lumex-scoring-package --lumex-dir $L --train $L/train.csv --target y --classes 2 \
  --model-dir vennel_experiment_lx 2>build.log | tee build.out | tail -n 1
# The build's steps show; the training frame's values do not.
echo "data lines $(grep -c ' DATA ' build.out || true)"
"$V" build-lumex-scoring-package --lumex-dir $L --train $L/train.csv --classes 3 2>>build.log | tail -n 1
# The training frame must lie in the data directory, as the interpretation does.
{ "$V" build-lumex-scoring-package --lumex-dir $L --train train.csv --force 2>&1 || true; } | tail -n 1 |
  sed 's/^/outside train: /'
unzip -Z1 $L/scoring_pipeline_lumex/scorer.zip | sort | uniq -d | sed 's/^/repeated /'
unzip -Z1 $L/scoring_pipeline_lumex/scorer.zip | cut -d/ -f1 | sort | uniq -c | awk '{ print "top", $2 }'
mkdir unpacked && cd unpacked && (umask 022 && unzip -q "../$L/scoring_pipeline_lumex/scorer.zip")
# The interpretation package's files unpack with the modes they were built
# with (models and wheels the owner's alone, scripts runnable); the merged
# experiment package's as entries written anew (files the owner's alone).
modes() { stat -c %a "$@" | sort -u | paste -sd ' '; }
echo "lumex modes: folders $(modes scoring-pipeline-lumex scoring-pipeline scoring-pipeline-lumex/scoring_*/)" \
  "scripts $(modes scoring-pipeline-lumex/run_example.sh scoring-pipeline/run_example.sh)" \
  "models $(modes scoring-pipeline-lumex/scoring_*/{klime_vexo.zip,pipeline.vexo,schema.pickle} \
    scoring-pipeline/scoring_vennel_experiment_lx/*.pickle)" \
  "wheels $(modes scoring-pipeline-lumex/scoring_*.whl scoring-pipeline/scoring_vennel_experiment_lx-*.whl)"
cd scoring-pipeline-lumex
bash run_example.sh >example.out 2>&1 && echo "lumex example ran"
# A row given as a mapping names its columns, in any order, as the server's
# row does; keys of no input column are not read.
PYTHONPATH=. env/bin/python - "$(basename "$(ls -d scoring_*/ | head -n 1)")" <<'PY' 2>&1 | sed 's/^/lumex /'
import importlib, sys
import pandas as pd
s = importlib.import_module(sys.argv[1]).LumexScorer()
values = {"a": 3, "b": 2, "c": "c1", "model_pred": 0.4}
cols = s.get_column_names()
mapped = {n: values[n] for n in reversed(cols)}
print("mapping row codes equal list row codes:",
      s.score_reason_codes(dict(mapped, zz=0)) == s.score_reason_codes([values[n] for n in cols]))
# So does a pandas Series, by its index (a frame's row in another order).
print("series row codes equal list row codes:",
      s.score_reason_codes(pd.Series(mapped)) == s.score_reason_codes([values[n] for n in cols]))
try:
    s.score_reason_codes({n: values[n] for n in cols[1:]})
except ValueError as e:
    print("mapping row refused:", e)
PY
wait_port() { for _ in $(seq 1 120); do (echo >/dev/tcp/127.0.0.1/9090) 2>/dev/null && return 0; sleep 0.5; done; return 1; }
port_free() { for _ in $(seq 1 120); do (echo >/dev/tcp/127.0.0.1/9090) 2>/dev/null || return 0; sleep 0.5; done; return 1; }
# The servers' port is one for the whole host: runs of these tests take turns there.
exec 9>"${TMPDIR:-/tmp}/vennel_scoring_port_9090.lock"
flock 9
port_free
setsid bash run_http_server.sh 9>&- >http_server.out 2>&1 &
http=$!
trap 'kill -- -$http 2>/dev/null || true' EXIT
wait_port && echo "lumex http server up"
curl -s http://127.0.0.1:9090/rpc --data '{"id": 1, "method": "score_reason_codes", "params": {"row": {"a": 3, "b": 2, "c": "c1"}}}' | sed 's/^/lumex reason codes /'
echo
bash run_http_client.sh 2>/dev/null | grep -o '"result"' | wc -l | sed 's/^/lumex client results /'
kill -- -$http 2>/dev/null || true
wait $http 2>/dev/null || true
port_free
