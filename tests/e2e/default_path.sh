#!/usr/bin/env bash
# What a new user runs after `make run`, end to end, on make run's own
# experiment (the bundled example, its knobs and seed, the training file in
# the data directory):
#   default_path.sh BUILD_DIR [WORK_DIR]
# the experiment; its report as Markdown and DOCX; the standalone scoring
# package unpacked elsewhere (its example in a fresh environment, its batch
# scores, its HTTP server answering one request); the vexo pipeline unpacked
# into an empty folder and run with no path into the build tree; the
# interpretation (K-LIME, Shapley, partial dependence, surrogate tree) and one
# on-demand row. Every step's predictions are held against the experiment's
# own test_preds.csv. Prints one line per step; exits non-zero on the first
# step that fails, naming it.
set -euo pipefail
B=$(realpath "$1")
S=$(realpath "$(dirname "$0")/../..")
# Without WORK_DIR, a fresh folder that goes once every step has passed.
# shellcheck source=tests/e2e/steps.sh
source "$S/tests/e2e/steps.sh"
work_dir default_path "${2:-}"

# --- the experiment, exactly as make run starts it --------------------------
step "experiment"
# A work folder that already holds the finished experiment (a rerun by hand)
# keeps it; every later step starts afresh.
if ! ls "$W"/run/results/tmp/vennel_experiment_*/FINISHED >/dev/null 2>&1; then
  rm -rf "$W/run"
  mkdir -p "$W/run"
  ln -sfn "$S/examples" "$W/run/examples"
  (cd "$W/run" && bash "$S/scripts/run-example.sh" "$B/vennel") >"$W/experiment.log" 2>&1 ||
    { tail -n 30 "$W/experiment.log"; fail "the experiment"; }
fi
cd "$W/run/results"
E=$(find tmp -maxdepth 1 -type d -name 'vennel_experiment_*' | head -n 1)
[ -n "$E" ] || { ls -la tmp; tail -n 30 "$W/experiment.log"; fail "the experiment left no experiment directory"; }
[ -f "$E/FINISHED" ] || fail "the experiment did not finish"
"$PY" - "$E" <<'PY' || fail "the experiment's final model"
import json, sys
d = json.load(open(sys.argv[1] + "/ensemble_model_description.json"))
print("final model: a stacked ensemble of", ", ".join(d["Type"].values()))
PY

bash "$S/tests/e2e/after_experiment.sh" "$B" "$W/run/results" "$E" tmp/credit_train.csv tmp/credit_test.csv Status \
  "$W/after"
cd /
[ "$keep" = 1 ] || rm -rf "$W"
echo "default path: every step passed"
