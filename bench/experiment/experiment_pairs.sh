#!/usr/bin/env bash
# The bundled example's experiment (the run of `make run`) with two builds,
# run in pairs that take turns going first, so that both see the same host
# load. Prints each run and then, per build, the medians of the wall time,
# the CPU seconds (user + system, the run's processes together) and the
# search iterations' times from the log (munge + train + score of each
# iteration; the first iteration, which computes every gene, apart).
#
#   bash bench/experiment/experiment_pairs.sh path/to/vennel_a path/to/vennel_b [pairs]
#
# A copied build keeps finding its own engine library when the runpath of
# the copied program names the copy's folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
a=$(realpath "$1")
b=$(realpath "$2")
pairs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$PWD/examples/credit_data.csv
head -n 3801 "$data" >"$work/credit_train.csv"
{ head -n 1 "$data"; tail -n +3802 "$data"; } >"$work/credit_test.csv"

run_one() { # label program index
  local dir="$work/$1-$3"
  mkdir -p "$dir"
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o time.txt "$2" experiment --train ../credit_train.csv \
    --test ../credit_test.csv --target Status --accuracy 6 --time 2 --interpretability 6 --seed 42 \
    >run.out 2>&1)
  local log
  log=$(find "$dir" -name 'vennel_experiment_*.log' ! -name '*_anonymized.log' | head -n 1)
  read -r wall user sys <"$dir/time.txt"
  # "Iteration: N : Munge time: m, Train time: t, Score time: s"
  local iters
  iters=$(sed -nE 's/.*Iteration: ([0-9]+) : Munge time: *([0-9.e-]+), Train time: *([0-9.e-]+), Score time: *([0-9.e-]+).*/\1 \2 \3 \4/p' "$log" |
    awk '{printf "%s%.3f", (NR > 1 ? "," : ""), $2 + $3 + $4}')
  local scores
  scores=$(grep -E "validation score|test score" "$dir/run.out" | sed 's/.*: //' | paste -sd'|')
  printf '%s %s wall %s cpu %.2f iterations %s scores %s\n' "$1" "$3" "$wall" "$(echo "$user + $sys" | bc)" \
    "$iters" "$scores" | tee -a "$work/runs.txt"
  rm -rf "$dir/tmp"
}

for i in $(seq 1 "$pairs"); do
  if ((i % 2)); then
    run_one A "$a" "$i"
    run_one B "$b" "$i"
  else
    run_one B "$b" "$i"
    run_one A "$a" "$i"
  fi
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for label in A B; do
  wall=$(awk -v l="$label" '$1 == l {print $4}' "$work/runs.txt" | median)
  cpu=$(awk -v l="$label" '$1 == l {print $6}' "$work/runs.txt" | median)
  first=$(awk -v l="$label" '$1 == l {split($8, t, ","); print t[1]}' "$work/runs.txt" | median)
  rest=$(awk -v l="$label" '$1 == l {n = split($8, t, ","); for (k = 2; k <= n; ++k) print t[k]}' "$work/runs.txt" | median)
  printf '%s: median wall %s s, CPU %s s, first iteration %s s, later iterations %s s each\n' \
    "$label" "$wall" "$cpu" "$first" "$rest"
done
