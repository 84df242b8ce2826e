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
(umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$W/forkwell/token")
# It runs in a folder of its own, as a user starts it elsewhere than the
# experiment's folder: its scorers must make nothing there.
(cd "$W/forkwell" && exec "$B/forkwell" --token-file "$W/forkwell/token" --address 127.0.0.1:0 \
  --port-file "$W/forkwell/port" --data-dir "$R/tmp") >"$W/forkwell/log" 2>&1 &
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
read -r left_out kept < <("$PY" -c '
import csv, sys
kept = {int(float(r["qiroframe_idx"])) for r in csv.DictReader(open(sys.argv[1]))}
print(min(i for i in range(len(kept) + 1) if i not in kept), min(kept))' "$L/klime_frame.csv")
frame=shapley.bin
[ -s "$L/shapley.bin" ] || frame=shapley.multiclass.bin
"$B/vennel" lumex-frame --key "e2e_$key" --frame $frame --offset "$left_out" --rows 1 >"$W/ondemand.log" 2>&1 ||
  { tail -n 20 "$W/ondemand.log"; fail "the on-demand row"; }
[[ $(tail -n 1 "$W/ondemand.log") == *index*'[0]'* ]] || { tail -n 5 "$W/ondemand.log"; fail "the on-demand row's answer"; }
echo "on-demand Shapley row $left_out (left out of the sample) answered"
"$B/vennel" lumex-frame --key "e2e_$key" --frame $frame --offset "$kept" --rows 1 >"$W/stored.log" 2>&1 ||
  { tail -n 20 "$W/stored.log"; fail "the stored row"; }
"$B/vennel" run-ice --key "e2e_$key" --row "$left_out" >"$W/ice.log" 2>&1 || { tail -n 20 "$W/ice.log"; fail "run-ice"; }
[[ $(tail -n 1 "$W/ice.log") == *column_name* ]] || { tail -n 5 "$W/ice.log"; fail "run-ice's answer"; }
echo "ICE of row $left_out answered"
[ ! -e "$W/forkwell/tmp" ] || fail "the on-demand scorers made a folder tmp where forkwell runs"
# Their values: the on-demand row and a stored one (row $kept of the sample)
# each as the scoring package's contributions of its training row, under
# the stored frame's columns (but its bias); the ICE over the partial dependence's own
# bins, each value as the package scores the row with the feature set to
# the bin.
if [ $frame = shapley.bin ]; then
  tail -n 1 "$W/ondemand.log" >"$W/ondemand.json"
  tail -n 1 "$W/stored.log" >"$W/stored.json"
  tail -n 1 "$W/ice.log" >"$W/ice.json"
  (cd "$P" && source env/bin/activate && PYTHONPATH=. python - "$module" "$TRAIN_CSV" "$TARGET" "$W" "$left_out" "$kept" \
    "$L/pdp.json" <<'PY'
import importlib, json, sys
import numpy as np
import pandas as pd
module, train, target, w, left_out, kept, pdp = sys.argv[1:]
scorer = importlib.import_module(module).Scorer()
rows = pd.read_csv(train).drop(columns=[target])

def row_as_package(answer_file, i, what):
    answer = json.load(open(answer_file))
    contribs = scorer.score_batch(rows.iloc[[i]], pred_contribs=True)
    names = ["contrib_" + c for c in answer["columns"]]
    missing = [n for n in names if n not in contribs.columns]
    if missing:
        sys.exit("%s: columns %s not among the package's contributions" % (what, missing[:5]))
    d = float(np.abs(np.array(answer["data"][0], dtype=float) - contribs[names].values[0].astype(float)).max())
    if not d <= 1e-6:
        sys.exit("%s: Shapley values differ from the package's contributions of row %d by %g" % (what, i, d))
    print("%s: %d Shapley values of row %d as the package's contributions" % (what, len(names), i))
    return answer["columns"]

ondemand = row_as_package(w + "/ondemand.json", int(left_out), "on-demand row")
stored = row_as_package(w + "/stored.json", int(kept), "stored row")
# The on-demand row of a two-class or regression model leaves out the bias.
if ondemand != [c for c in stored if c != "bias"]:
    sys.exit("the on-demand row's columns %s differ from the stored frame's %s" % (ondemand[:5], stored[:5]))

ice = json.load(open(w + "/ice.json"))
pdp = json.load(open(pdp))
pd_bins = {c: d["data"][0] for c, d in zip(pdp["cols"], pdp["partial_dependence_data"])}
row = rows.iloc[[int(left_out)]]
worst = 0.0
for entry in ice:
    f = entry["column_name"]
    bins, preds = entry["data"]
    if bins != pd_bins.get(f):
        sys.exit("ICE of %s: bins %s are not the partial dependence's %s" % (f, bins[:5], (pd_bins.get(f) or [])[:5]))
    scored = pd.concat([row] * len(bins), ignore_index=True)
    # A bin of a numeric column is the number its text names, as the ICE
    # scores it (a whole one in an integer column).
    values = bins if rows[f].dtype == object else [np.nan if b is None else float(b) for b in bins]
    if rows[f].dtype.kind in "iu" and all(float(v).is_integer() for v in values):
        values = [int(v) for v in values]
    scored[f] = values
    want = scorer.score_batch(scored).values[:, -1].astype(float)
    worst = max(worst, float(np.abs(np.array(preds, dtype=float) - want).max()))
if not worst <= 1e-6:
    sys.exit("ICE of row %s differs from the package's scores by %g" % (left_out, worst))
print("ICE of row %s: %d features over the partial dependence's bins, as the package scores them"
      % (left_out, len(ice)))
PY
  ) >"$W/ondemand_values.log" 2>&1 || { tail -n 20 "$W/ondemand_values.log"; fail "the on-demand row, the stored row and the ICE against the package"; }
  # The package's own log lines stay in the file.
  grep -E "^(on-demand row|stored row|ICE of row)" "$W/ondemand_values.log"
fi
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
# Its tables against the experiment's files and data, and the DOCX's tables
# (read back by pandoc) against the Markdown's.
[ -s "$E/report/report.docx" ] || fail "no report.docx"
pandoc -t html "$E/report/report.docx" -o "$W/report_docx.html" || fail "pandoc could not read report.docx"
"$PY" "$S/tests/e2e/report_tables.py" "$E" "$TRAIN_CSV" "$TEST_CSV" "$TARGET" "$W/report_docx.html" ||
  fail "the report's tables"

echo "after the experiment: every step passed"
