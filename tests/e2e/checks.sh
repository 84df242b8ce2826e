# Sourced by the end-to-end scripts after steps.sh: the checks of a finished
# experiment's scorers, each against the experiment's own test_preds.csv.
# B is the build directory, E the experiment's folder, W the work folder.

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

# The standalone scoring package, built, unpacked into $W/package and its
# example run in a fresh environment; its batch scores of TEST_CSV (the
# target left out) held against the experiment's. Leaves P, the package's
# folder, and module, its scorer's module. Extra arguments go to build-scoring-pipeline.
check_package() {
  local test_csv=$1 target=$2
  shift 2
  step "build-scoring-pipeline"
  rm -rf "$E/scoring_pipeline" "$W/package"
  "$B/vennel" build-scoring-pipeline --model "$E/fitted_model.pickle" "$@" >"$W/package.log" 2>&1 ||
    { tail -n 20 "$W/package.log"; fail "build-scoring-pipeline"; }
  mkdir "$W/package" && (cd "$W/package" && unzip -q "$E/scoring_pipeline/scorer.zip")
  P=$W/package/scoring-pipeline
  step "run_example.sh in a fresh environment"
  (cd "$P" && VENNEL_PYTHON=$PY bash run_example.sh) >"$W/package_example.log" 2>&1 ||
    { tail -n 20 "$W/package_example.log"; fail "the package's example"; }
  module=$(basename "$(ls -d "$P"/scoring_*/ | head -n 1)")
  local time_series=0
  [[ " $* " == *" --time-series "* ]] && time_series=1
  (cd "$P" && source env/bin/activate && PYTHONPATH=. python - "$module" "$test_csv" "$W/package_preds.csv" "$target" \
    "$time_series" <<'PY'
import importlib, sys
import pandas as pd
scorer = importlib.import_module(sys.argv[1]).Scorer()
full = pd.read_csv(sys.argv[2])
test = full.drop(columns=[sys.argv[4]], errors="ignore")
scorer.score_batch(test).to_csv(sys.argv[3], index=False)
# The munged frames: the model's transformed features, then the target
# where the frame holds it (a single model's and a stacked ensemble's alike).
if sys.argv[5] == "0":
    with_target, without = scorer.fit_transform_batch(full, test)[:2]
    names = scorer.get_transformed_column_names()
    for got, want in ((with_target, names + ([sys.argv[4]] if sys.argv[4] in full.columns else [])),
                      (without, names)):
        if list(got.columns) != want or len(got) != len(full):
            sys.exit("munged frame %s %s, not %s" % (list(got.columns)[:5], got.shape, want[:5]))
    print("munged frames: %d transformed features and the target" % len(names))
PY
  ) >"$W/package_batch.log" 2>&1 || { tail -n 20 "$W/package_batch.log"; fail "the package's batch scores"; }
  grep "^munged frames" "$W/package_batch.log" || true
  same_preds "$W/package_preds.csv" "$E/test_preds.csv" "package batch scores" || fail "package batch scores"
}

# The vexo pipeline unpacked into an empty folder, run with no path into
# the build tree (S, the source tree) on TEST_CSV.
check_vexo() {
  local test_csv=$1
  step "build-vexo"
  rm -rf "$E/vexo_pipeline" "$W/vexo"
  "$B/vennel" build-vexo --model "$E/fitted_model.pickle" >"$W/vexo.log" 2>&1 || { tail -n 20 "$W/vexo.log"; fail "build-vexo"; }
  mkdir "$W/vexo" && (cd "$W/vexo" && unzip -q "$E/vexo_pipeline/vexo.zip")
  local x=$W/vexo/vexo-pipeline
  if ldd "$x/vexo-runtime" | grep -e "not found" -e "$B" -e "$S"; then fail "vexo-runtime needs the build tree"; fi
  (cd "$x" && env -u LD_LIBRARY_PATH ./vexo-runtime pipeline.vexo "$test_csv" "$W/vexo_preds.csv") \
    >"$W/vexo_run.log" 2>&1 || { cat "$W/vexo_run.log"; fail "vexo-runtime"; }
  same_preds "$W/vexo_preds.csv" "$E/test_preds.csv" "vexo-runtime" || fail "vexo-runtime's predictions"
}

# `vennel lumex` on TEST_CSV (which holds the target), run in the data
# directory's parent R: its model predictions against the experiment's.
check_lumex_test() {
  local test_csv=$1 target=$2 key
  step "vennel lumex on the test file"
  key=$(basename "$E")
  key=${key#vennel_experiment_}
  # An interpretation id whose directory holds files is refused: a second
  # check of the same results starts from fresh interpretation directories.
  rm -rf "$R/tmp/lumex_experiment_e2e_test_$key"
  (cd "$R" && "$B/vennel" lumex --model "$E/fitted_model.pickle" --train "$test_csv" --target "$target" \
    --id "e2e_test_$key" --no-loco) >"$W/lumex_test.log" 2>&1 || { tail -n 30 "$W/lumex_test.log"; fail "lumex on the test file"; }
  "$PY" - "$R/tmp/lumex_experiment_e2e_test_$key/klime_frame.csv" "$E/test_preds.csv" <<'PY' || fail "lumex's predictions"
import sys
import numpy as np
import pandas as pd
got, want = pd.read_csv(sys.argv[1]), pd.read_csv(sys.argv[2])
pred = got["model_pred"]
if want.shape[1] > 2:
    # The class of the highest probability per row, by its label (as a
    # number where the labels are numbers).
    names = np.array([c.split(".", 1)[1] for c in want.columns])[want.values.argmax(axis=1)]
    if pd.api.types.is_numeric_dtype(pred):
        same = (pred.values.astype(float) == names.astype(float)).all()
    else:
        same = (pred.astype(str).values == names).all()
    d = 0.0 if same else 1.0
else:
    w = want.values[:, -1].astype(float)
    d = float((np.abs(pred.values.astype(float) - w) / np.maximum(1.0, np.abs(w))).max())
if len(got) != len(want) or not d <= 1e-6:
    sys.exit("lumex's model predictions differ from the experiment's: %g" % d)
print("lumex: %d model predictions as the experiment's, within 1e-6" % len(got))
PY
}

# The experiment's test predictions against a trivial model's: the training
# target's mean for a regression (by RMSE), its class shares for a
# classification (by log loss). A model that learnt nothing fails.
check_baseline() {
  local train_csv=$1 test_csv=$2 target=$3
  step "test score against a trivial model"
  "$PY" - "$train_csv" "$test_csv" "$E/test_preds.csv" "$target" <<'PY' || fail "test score against a trivial model"
import sys
import numpy as np
import pandas as pd
target = sys.argv[4]
# The labels as written, as the prediction columns name them.
train = pd.read_csv(sys.argv[1], dtype={target: str})
test = pd.read_csv(sys.argv[2], dtype={target: str})
preds = pd.read_csv(sys.argv[3])
if preds.shape[1] >= 2:
    labels = [c.split(".", 1)[1] for c in preds.columns]
    # A target of "true" and "false" reads as booleans: columns y.True, y.False.
    position = {label: i for i, label in enumerate(labels)}
    position.update({label.lower(): i for i, label in enumerate(labels) if label in ("True", "False")})
    rows = [position[v] for v in test[target]]
    p = np.clip(preds.values.astype(float), 1e-15, 1.0)
    p = p / p.sum(axis=1, keepdims=True)
    model = -np.log(p[np.arange(len(rows)), rows]).mean()
    shares = train[target].value_counts(normalize=True)
    q = np.zeros(len(labels))
    for label, share in shares.items():
        q[position[label]] += share
    q = np.clip(q, 1e-15, 1.0)
    trivial = -np.log(q[rows]).mean()
    name, what = "log loss", "the training class shares"
else:
    y = test[target].astype(float).values
    pred = preds.values[:, 0].astype(float)
    model = np.sqrt(((pred - y) ** 2).mean())
    trivial = np.sqrt(((train[target].astype(float).mean() - y) ** 2).mean())
    name, what = "RMSE", "the training mean"
line = "test %s %.6g, %s's %.6g" % (name, model, what, trivial)
if not model < trivial:
    sys.exit(line + ": the model is no better than a constant")
print(line)
PY
}
