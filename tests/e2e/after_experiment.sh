#!/usr/bin/env bash
# The commands a user runs on a finished experiment, each checked against the
# experiment's own test predictions:
#   after_experiment.sh BUILD_DIR RESULTS_DIR EXPERIMENT_DIR TRAIN_CSV TEST_CSV TARGET WORK_DIR
# RESULTS_DIR is the folder the experiment ran in (its ./tmp the data
# directory), EXPERIMENT_DIR the experiment's folder, TRAIN_CSV the file it
# trained on, TEST_CSV the test file it scored into test_preds.csv. Run by default_path.sh on make run's
# experiment; by hand on any other.
set -euo pipefail
B=$(realpath "$1")
S=$(realpath "$(dirname "$0")/../..")
R=$(realpath "$2")
E=$(realpath "$3")
TRAIN_CSV=$(realpath "$4")
TEST_CSV=$(realpath "$5")
TARGET=$6
W=$7
mkdir -p "$W"
W=$(realpath "$W")
# shellcheck source=tests/e2e/steps.sh
source "$S/tests/e2e/steps.sh"
# shellcheck source=tests/e2e/checks.sh
source "$S/tests/e2e/checks.sh"

cd "$R"
rm -rf "$E/report" "$E/report.zip" "$E/scoring_pipeline" "$E/vexo_pipeline" "$W/package" "$W/vexo" "$W/forkwell"
TEST_PREDS=$E/test_preds.csv
echo "test predictions: $(head -n 1 "$TEST_PREDS")"

# --- the standalone scoring package -----------------------------------------
check_package "$TEST_CSV" "$TARGET"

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
# Stopping the script stops the server: nothing is left listening on its port.
"$PY" - "$port" <<'PY' || fail "the HTTP server outlived its script"
import socket, sys, time
for _ in range(50):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
    except OSError:
        print("HTTP server stopped with its script")
        sys.exit(0)
    time.sleep(0.1)
sys.exit("the HTTP server still answers on port %s after its script was killed" % sys.argv[1])
PY

# --- the vexo pipeline, away from the build tree ----------------------------
check_vexo "$TEST_CSV"

# --- the interpretation ---------------------------------------------------
check_lumex_test "$TEST_CSV" "$TARGET"

# The on-demand rows are scored through forkwell with the experiment's
# scoring package (built above), as a user's interpretation server does.
key=$(basename "$E")
key=${key#vennel_experiment_}
rm -rf "$R/tmp/lumex_experiment_e2e_$key"
step "vennel lumex on the training file, sampled, with on-demand rows"
mkdir -p "$W/forkwell"
head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$W/forkwell/token"
"$B/forkwell" --token-file "$W/forkwell/token" --address 127.0.0.1:0 --port-file "$W/forkwell/port" \
  --data-dir "$R/tmp" >"$W/forkwell/log" 2>&1 &
forkwell=$!
trap 'kill $forkwell 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$W/forkwell/port" ] && break; sleep 0.1; done
[ -s "$W/forkwell/port" ] || { cat "$W/forkwell/log"; fail "forkwell did not start"; }
train=$TRAIN_CSV
rows=$(($(wc -l <"$train") - 1))
sample=$((rows / 2 < 1000 ? rows / 2 : 1000))
# The interpretation and the frame services reach forkwell through these.
TORVANE_FORKWELL_PORT=$(cat "$W/forkwell/port")
TORVANE_FORKWELL_TOKEN=$(cat "$W/forkwell/token")
export TORVANE_FORKWELL_PORT TORVANE_FORKWELL_TOKEN
TORVANE_LUMEX_SAMPLE_SIZE=$sample TORVANE_LUMEX_SAMPLE_ABOVE_FOR_TRAINING=$sample TORVANE_LUMEX_SAMPLE_ABOVE_FOR_SCORING=$sample \
  "$B/vennel" lumex --model "$E/fitted_model.pickle" --train "$train" --target "$TARGET" --experiment-key "$key" \
  --id "e2e_$key" --seed 1 >"$W/lumex_train.log" 2>&1 || { tail -n 30 "$W/lumex_train.log"; fail "lumex on the training file"; }
L=$R/tmp/lumex_experiment_e2e_$key
for f in klimeData.json pdp.json dtSurrogate.json klime_frame.bin; do [ -s "$L/$f" ] || fail "lumex wrote no $f"; done
[ -s "$L/shapley.bin" ] || [ -s "$L/shapley.multiclass.bin" ] || fail "lumex wrote no Shapley values"
echo "K-LIME, Shapley values, partial dependence and the surrogate tree written"
left_out=$("$PY" -c '
import csv, sys
kept = {int(float(r["qiroframe_idx"])) for r in csv.DictReader(open(sys.argv[1]))}
print(min(i for i in range(len(kept) + 1) if i not in kept))' "$L/klime_frame.csv")
frame=shapley.bin
[ -s "$L/shapley.bin" ] || frame=shapley.multiclass.bin
"$B/vennel" lumex-frame --key "e2e_$key" --frame $frame --offset "$left_out" --rows 1 >"$W/ondemand.log" 2>&1 ||
  { tail -n 20 "$W/ondemand.log"; fail "the on-demand row"; }
[[ $(tail -n 1 "$W/ondemand.log") == *index*'[0]'* ]] || { tail -n 5 "$W/ondemand.log"; fail "the on-demand row's answer"; }
echo "on-demand Shapley row $left_out (left out of the sample) answered"
"$B/vennel" run-ice --key "e2e_$key" --row "$left_out" >"$W/ice.log" 2>&1 || { tail -n 20 "$W/ice.log"; fail "run-ice"; }
[[ $(tail -n 1 "$W/ice.log") == *column_name* ]] || { tail -n 5 "$W/ice.log"; fail "run-ice's answer"; }
echo "ICE of row $left_out answered"
kill $forkwell 2>/dev/null || true

# --- the report -------------------------------------------------------------
for kind in md docx; do
  step "report --output $kind"
  "$B/vennel" report "$E" --output $kind --lumex-key "e2e_$key" >"$W/report_$kind.log" 2>&1 || { tail -n 20 "$W/report_$kind.log"; fail "report $kind"; }
done
[ -s "$E/report.zip" ] || fail "no report.zip"
# A multinomial experiment's report has no interpretability section.
if [ "$(head -n 1 "$TEST_PREDS" | tr ',' '\n' | wc -l)" -le 2 ]; then
  grep -q "^## Interpretability" "$E/report/report.md" || fail "the report has no interpretability section"
fi
echo "report: $(grep -c '^#' "$E/report/report.md") headings, $(ls "$E/report/images" | wc -l) images"

echo "after the experiment: every step passed"
