#!/usr/bin/env bash
# The commands a user runs on a finished experiment, each checked against the
# experiment's own test predictions:
#   after_experiment.sh BUILD_DIR RESULTS_DIR EXPERIMENT_DIR TEST_CSV TARGET WORK_DIR
# RESULTS_DIR is the folder the experiment ran in (its ./tmp the data
# directory), EXPERIMENT_DIR the experiment's folder, TEST_CSV the test file
# it scored into test_preds.csv. Run by default_path.sh on make run's
# experiment; by hand on any other.
set -euo pipefail
B=$(realpath "$1")
S=$(realpath "$(dirname "$0")/../..")
R=$(realpath "$2")
E=$(realpath "$3")
TEST_CSV=$(realpath "$4")
TARGET=$5
W=$6
mkdir -p "$W"
W=$(realpath "$W")
PY=/usr/bin/python3
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# Predictions against the experiment's: same columns, every value within 1e-6.
same_preds() {
  "$PY" - "$1" "$2" "$3" <<'PY'
import sys
import numpy as np
import pandas as pd
got, want, what = pd.read_csv(sys.argv[1]), pd.read_csv(sys.argv[2]), sys.argv[3]
if list(got.columns) != list(want.columns) or got.shape != want.shape:
    sys.exit("%s: columns %s %s differ from %s %s" % (what, list(got.columns), got.shape, list(want.columns), want.shape))
g, w = got.values.astype(float), want.values.astype(float)
# Within 1e-6, relative to the value where it is above 1 (a runtime that
# computes in single precision is as close as its precision allows).
d = float((np.abs(g - w) / np.maximum(1.0, np.abs(w))).max())
if not d <= 1e-6:
    sys.exit("%s: largest difference %g" % (what, d))
print("%s: %d rows as the experiment's, within 1e-6" % (what, len(got)))
PY
}

cd "$R"
rm -rf "$E/report" "$E/report.zip" "$E/scoring_pipeline" "$E/vexo_pipeline" "$W/package" "$W/vexo"
TEST_PREDS=$E/test_preds.csv
echo "test predictions: $(head -n 1 "$TEST_PREDS")"

# --- the report -------------------------------------------------------------
for kind in md docx; do
  step "report --output $kind"
  "$B/vennel" report "$E" --output $kind >"$W/report_$kind.log" 2>&1 || { tail -n 20 "$W/report_$kind.log"; fail "report $kind"; }
done
[ -s "$E/report.zip" ] || fail "no report.zip"
ls "$E/report"

# --- the standalone scoring package -----------------------------------------
step "build-scoring-pipeline"
"$B/vennel" build-scoring-pipeline --model "$E/fitted_model.pickle" >"$W/package.log" 2>&1 ||
  { tail -n 20 "$W/package.log"; fail "build-scoring-pipeline"; }
mkdir "$W/package" && (cd "$W/package" && unzip -q "$E/scoring_pipeline/scorer.zip")
P=$W/package/scoring-pipeline
step "run_example.sh in a fresh environment"
(cd "$P" && VENNEL_PYTHON=$PY bash run_example.sh) >"$W/package_example.log" 2>&1 ||
  { tail -n 20 "$W/package_example.log"; fail "the package's example"; }
module=$(basename "$(ls -d "$P"/scoring_*/ | head -n 1)")
(cd "$P" && source env/bin/activate && PYTHONPATH=. python - "$module" "$TEST_CSV" "$W/package_preds.csv" "$TARGET" <<'PY'
import importlib, sys
import pandas as pd
scorer = importlib.import_module(sys.argv[1]).Scorer()
test = pd.read_csv(sys.argv[2]).drop(columns=[sys.argv[4]], errors="ignore")
scorer.score_batch(test).to_csv(sys.argv[3], index=False)
PY
) >"$W/package_batch.log" 2>&1 || { tail -n 20 "$W/package_batch.log"; fail "the package's batch scores"; }
same_preds "$W/package_preds.csv" "$TEST_PREDS" "package batch scores" || fail "package batch scores"

step "the package's HTTP server"
port=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$P" && exec bash run_http_server.sh "$port") >"$W/http_server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  grep -q "Serving" "$W/http_server.log" 2>/dev/null && break
  kill -0 $server 2>/dev/null || { cat "$W/http_server.log"; fail "the HTTP server did not start"; }
  sleep 0.2
done
"$PY" - "$port" "$TEST_CSV" "$TEST_PREDS" "$TARGET" <<'PY' || fail "the HTTP server's answer"
import json, math, sys, time, urllib.request
import pandas as pd
port, test, want = sys.argv[1], pd.read_csv(sys.argv[2]), pd.read_csv(sys.argv[3])
row = {k: (None if isinstance(v, float) and math.isnan(v) else v.item() if hasattr(v, "item") else v)
       for k, v in test.drop(columns=[sys.argv[4]], errors="ignore").iloc[0].items()}
body = json.dumps({"id": 1, "method": "score", "params": {"row": row}}).encode()
for attempt in range(100):
    try:
        with urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%s/rpc" % port, body, {"Content-Type": "application/json"}), timeout=60) as r:
            answer = json.loads(r.read())
        break
    except OSError:
        time.sleep(0.2)
got = [float(x) for x in answer["result"]]
if max(abs(a - b) for a, b in zip(got, want.iloc[0].tolist())) > 1e-6:
    sys.exit("HTTP answer %s differs from %s" % (got, want.iloc[0].tolist()))
print("HTTP server answers row 0 as the experiment:", got)
PY
kill $server 2>/dev/null || true

# --- the vexo pipeline, away from the build tree ----------------------------
step "build-vexo"
"$B/vennel" build-vexo --model "$E/fitted_model.pickle" >"$W/vexo.log" 2>&1 || { tail -n 20 "$W/vexo.log"; fail "build-vexo"; }
mkdir "$W/vexo" && (cd "$W/vexo" && unzip -q "$E/vexo_pipeline/vexo.zip")
X=$W/vexo/vexo-pipeline
if ldd "$X/vexo-runtime" | grep -e "not found" -e "$B" -e "$S"; then fail "vexo-runtime needs the build tree"; fi
(cd "$X" && env -u LD_LIBRARY_PATH ./vexo-runtime pipeline.vexo "$TEST_CSV" "$W/vexo_preds.csv") \
  >"$W/vexo_run.log" 2>&1 || { cat "$W/vexo_run.log"; fail "vexo-runtime"; }
same_preds "$W/vexo_preds.csv" "$TEST_PREDS" "vexo-runtime" || fail "vexo-runtime's predictions"

echo "after the experiment: every step passed"
