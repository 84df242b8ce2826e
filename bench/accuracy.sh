#!/usr/bin/env bash
# The accuracy yardstick: a whole experiment at default knobs on each dataset
# of ../shared/data/accuracy/ (its train file, scored on its test file), beside
# the test scores of three reference models on the same splits (peers.tsv).
#
#   bash bench/accuracy.sh [build dir]         (default build/release)
#
# The build dir must hold `vennel` and `bench/accuracy_score_bench` (configure with
# -DVENNEL_BENCH=ON; the script builds both). DATASETS="cells digits" runs a
# subset; TABLES="default" runs one of the two tables (default knobs, and
# interpretability5: the same with --interpretability 5); SEED (default 1234)
# fixes each run's seed; DATA points elsewhere.
# Prints a table per knob setting: dataset, scorer, vennel's test score and
# wall time, the three peers' scores with their seconds, and whether vennel
# beats the best of them; then "wins N of M".
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
data=$(realpath "${DATA:-../shared/data/accuracy}")
seed=${SEED:-1234}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
fi
cmake -S . -B "$build" -DVENNEL_BENCH=ON >/dev/null
cmake --build "$build" --target vennel accuracy_score_bench >/dev/null
vennel="$build/vennel"
score_bin="$build/bench/accuracy_score_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
datasets=${DATASETS:-$(awk -F'\t' 'NR > 1 {print $1}' "$data/tasks.tsv")}
tables=${TABLES:-default interpretability5}

peer() {  # dataset peer -> score
  awk -F'\t' -v d="$1" -v p="$2" '$1 == d && $3 == p {print $5}' "$data/peers.tsv"
}

peer_seconds() {  # dataset peer -> seconds
  awk -F'\t' -v d="$1" -v p="$2" '$1 == d && $3 == p {print $6}' "$data/peers.tsv"
}

# One table: every dataset at the knobs given, then "wins N of M".
table() {  # label, extra experiment arguments...
  local label=$1
  shift
  echo "== $label"
  printf '%-13s %-8s %11s %8s %19s %19s %19s  %s\n' dataset scorer vennel seconds \
    "xgb_default (s)" "hgb_default (s)" "xgb_random20 (s)" "beats best"
  local wins=0 count=0
  for name in $datasets; do
    read -r target problem scorer < <(awk -F'\t' -v d="$name" '$1 == d {print $2, $3, $4}' "$data/tasks.tsv")
    local kind=--classification
    [ "$problem" = regression ] && kind=--regression
    local run="$work/$label/$name"
    mkdir -p "$run"
    cp "$data/${name}_train.csv" "$data/${name}_test.csv" "$run/"
    local start status=ok
    start=$(date +%s.%N)
    (cd "$run" && "$vennel" experiment --train "${name}_train.csv" --test "${name}_test.csv" \
      --target "$target" "$kind" --scorer "$scorer" --seed "$seed" "$@") >"$run/console.log" 2>&1 || status=failed
    local seconds score=NA preds
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
    preds=$(sed -n 's/^test predictions: //p' "$run/console.log" | tail -n 1)
    if [ "$status" = ok ] && [ -n "$preds" ]; then
      score=$("$score_bin" "$run/${name}_test.csv" "$target" "$preds" "$scorer" 2>>"$run/console.log") || score=NA
    fi
    local a b c verdict
    a=$(peer "$name" xgb_default) b=$(peer "$name" hgb_default) c=$(peer "$name" xgb_random20)
    verdict=$(awk -v s="$score" -v a="$a" -v b="$b" -v c="$c" -v m="$scorer" 'BEGIN {
      if (s == "NA") { print "failed"; exit }
      hi = (m == "AUC");
      best = a; if (hi ? b > best : b < best) best = b; if (hi ? c > best : c < best) best = c;
      print ((hi ? s > best : s < best) ? "yes" : "no") }')
    printf '%-13s %-8s %11s %8.1f %19s %19s %19s  %s\n' "$name" "$scorer" "$score" "$seconds" \
      "$a ($(peer_seconds "$name" xgb_default))" "$b ($(peer_seconds "$name" hgb_default))" \
      "$c ($(peer_seconds "$name" xgb_random20))" "$verdict"
    if [ "$score" = NA ]; then tail -n 5 "$run/console.log" | sed 's/^/    /' >&2; fi
    count=$((count + 1))
    [ "$verdict" = yes ] && wins=$((wins + 1))
  done
  echo "wins $wins of $count"
}

for knobs in $tables; do
  case $knobs in
    default) table "default knobs" ;;
    interpretability5) table "interpretability 5" --interpretability 5 ;;
    *) echo "unknown table $knobs (default, interpretability5)" >&2; exit 2 ;;
  esac
done
