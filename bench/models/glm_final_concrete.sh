#!/usr/bin/env bash
# The GLM's final pipeline on concrete (../shared/data/accuracy), GLM the only
# family, at accuracy 5, time 1, interpretability 5: the final pipeline's
# training time as the experiment reports it, the whole run's wall time, the
# bytes the run and its workers wrote, and the test predictions' file (to set
# beside another build's: bench/frames/compare_csv.sh).
#
#   bash bench/models/glm_final_concrete.sh [path/to/vennel]    (default build/release/vennel)
#
# SEED (default 1234) fixes the run; DATA points elsewhere; KEEP=dir keeps the
# run's directory there.
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "${1:-build/release/vennel}")
data=$(realpath "${DATA:-../shared/data/accuracy}")
seed=${SEED:-1234}
work=${KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cp "$data/concrete_train.csv" "$data/concrete_test.csv" "$work/"
# %e wall seconds; %O file-system outputs, in 512-byte blocks, of the run and
# of the workers it waited for.
(cd "$work" && TORVANE_ENABLE_XGBOOST=off TORVANE_ENABLE_GLM=on TORVANE_ENABLE_LIGHTGBM=off \
  TORVANE_ENABLE_RULEFIT=off TORVANE_ENABLE_FTRL=off TORVANE_ENABLE_TENSORFLOW=off \
  /usr/bin/time -f "%e %O" -o time.txt "$vennel" experiment --train concrete_train.csv \
  --test concrete_test.csv --target compressive_strength --regression --scorer RMSE --seed "$seed" \
  --accuracy 5 --time 1 --interpretability 5) >"$work/console.log" 2>&1
read -r wall blocks <"$work/time.txt"
sed -n 's/^ *Final pipeline training: /final pipeline training: /p' "$work/console.log"
grep -E "validation score|test score" "$work/console.log" || true
printf 'wall time: %s s\nwritten: %.1f MB\n' "$wall" "$(awk -v b="$blocks" 'BEGIN {print b * 512 / 1e6}')"
sed -n 's/^test predictions: /test predictions: /p' "$work/console.log"
