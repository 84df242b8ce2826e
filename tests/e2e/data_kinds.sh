#!/usr/bin/env bash
# The kinds of data users bring (tests/e2e/data_kinds.py, one row each), end
# to end: the experiment on the row's files and its test score against a
# trivial model's, then the vexo pipeline from an unpacked copy, the scoring
# package's batch scores and `vennel lumex` on the test file where it
# applies, each held against the experiment's own test_preds.csv.
#   data_kinds.sh BUILD_DIR ROW [WORK_DIR]    one row (ctest runs each so)
#   data_kinds.sh BUILD_DIR --all [JOBS]      every row, JOBS side by side
#                                             (default 6), with a line of
#                                             status and seconds per row
# Each experiment runs on at most TORVANE_MAX_CORES cores (default 2). A row
# marked with a known engine fault passes when it fails, printing the fault.
set -euo pipefail
B=$(realpath "$1")
S=$(realpath "$(dirname "$0")/../..")
# shellcheck source=tests/e2e/steps.sh
source "$S/tests/e2e/steps.sh"
export TORVANE_MAX_CORES=${TORVANE_MAX_CORES:-2}

if [ "${2:-}" = "--all" ]; then
  jobs=${3:-6}
  W=$(mktemp -d "${TMPDIR:-/tmp}/vennel_data_kinds_XXXXXX")
  start=$(date +%s)
  for row in $("$PY" "$S/tests/e2e/data_kinds.py" list); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
      t0=$(date +%s)
      if bash "$0" "$B" "$row" "$W/$row" >"$W/$row.log" 2>&1; then
        status=$(grep -q "^expected failure" "$W/$row.log" && echo "expected failure" || echo passed)
      else
        status="FAILED ($(grep -m 1 '^FAILED' "$W/$row.log" || tail -n 1 "$W/$row.log"))"
      fi
      printf '%-28s %4ds  %s\n' "$row" $(($(date +%s) - t0)) "$status" | tee -a "$W/summary"
    ) &
  done
  wait
  echo "every row in $(($(date +%s) - start))s, logs in $W"
  ! grep -q FAILED "$W/summary"
  exit
fi

ROW=$2
# Without WORK_DIR, a fresh folder that goes once the row has passed.
if [ -n "${3:-}" ]; then
  R=$3
  rm -rf "$R"
else
  R=$(mktemp -d "${TMPDIR:-/tmp}/vennel_data_kind_XXXXXX")
  trap '[ $? = 0 ] && rm -rf "$R"' EXIT
fi
mkdir -p "$R/tmp"
R=$(realpath "$R")
"$PY" "$S/tests/e2e/data_kinds.py" make "$ROW" "$R/tmp"
# shellcheck source=/dev/null
source "$R/tmp/row.sh"
cd "$R"

checks() {
  # shellcheck source=tests/e2e/checks.sh
  source "$S/tests/e2e/checks.sh"
  step "experiment ($ROW: ${FLAGS[*]})"
  local valid=()
  [ "$VALID" = 1 ] && valid=(--valid tmp/valid.csv)
  "$B/vennel" experiment --train tmp/train.csv --test tmp/test.csv "${valid[@]}" --target "$TARGET" --seed 1 \
    --experiment-id "e2e_$ROW" "${FLAGS[@]}" >"$R/experiment.log" 2>&1 ||
    { tail -n 30 "$R/experiment.log"; fail "the experiment"; }
  E=$R/tmp/vennel_experiment_e2e_$ROW
  [ -f "$E/FINISHED" ] || fail "the experiment did not finish"
  [ -s "$E/test_preds.csv" ] || fail "the experiment wrote no test predictions"
  echo "test predictions: $(head -n 1 "$E/test_preds.csv")"
  check_baseline "$R/tmp/train.csv" "$R/tmp/test.csv" "$TARGET"
  W=$R/checks
  mkdir -p "$W"
  check_vexo "$R/tmp/test.csv"
  local package_flags=()
  [ "$TIME_SERIES" = 1 ] && package_flags=(--time-series)
  check_package "$R/tmp/test.csv" "$TARGET" "${package_flags[@]}"
  if [ "$LUMEX" = 1 ]; then check_lumex_test "$R/tmp/test.csv" "$TARGET"; fi
}

if [ -z "$XFAIL" ]; then
  checks
  echo "$ROW: every step passed"
  exit 0
fi
# A plain command (not a condition), so that the checks stop at their first
# failing step.
set +e
(
  set -e
  checks
) 2>&1 | tee "$R/checks.log"
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" = 0 ]; then
  echo "$ROW: every step passed, though marked with a known fault ($XFAIL): the mark can go"
elif grep -qx "FAILED: $XFAIL_STEP" "$R/checks.log"; then
  echo "expected failure of $ROW at \"$XFAIL_STEP\": $XFAIL"
else
  fail "$ROW failed before the step of its known fault (\"$XFAIL_STEP\")"
fi
