#!/usr/bin/env bash
# Where the bundled example's experiment (the run of `make run`) spends the
# time in which no model fit runs. Runs the experiment with every XGBoost fit
# recorded (debug_model_fit_records_dir) while the titles of its processes
# are sampled every 20 ms, then prints the no-fit time of the fit span by
# phase and by what the driver was doing, and per batch the train stage's
# start before its first fit, the score and munge stages and the driver's
# time between stages (bench/experiment/fit_gaps.py).
#
#   bash bench/experiment/fit_gaps.sh path/to/vennel [work_dir]
#
# The run's directory, records and samples are kept in work_dir (default: a
# temporary one, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "$1")
work=${2:-$(mktemp -d)}
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
rm -rf "$work/run" "$work/records"
mkdir -p "$work/run"
data=$PWD/examples/credit_data.csv
head -n 3801 "$data" >"$work/train.csv"
{ head -n 1 "$data"; tail -n +3802 "$data"; } >"$work/test.csv"

# Samples the process tree under $1 into $2 until $1 ends.
sample_titles() {
  /usr/bin/python3 bench/sample_process_tree.py "$1" "$2" --every 0.02
}

(cd "$work/run" && TORVANE_DEBUG_MODEL_FIT_RECORDS_DIR=$work/records /usr/bin/time -f "%e %U %S" -o ../time.txt \
  "$vennel" experiment --train ../train.csv --test ../test.csv --target Status --accuracy 6 --time 2 \
  --interpretability 6 --seed 42 >run.out 2>&1) &
runner=$!
sample_titles "$runner" "$work/titles.tsv" &
sampler=$!
wait "$runner"
wait "$sampler"
read -r wall user sys <"$work/time.txt"
printf 'experiment wall %s s (CPU %s s), load %s\n' "$wall" "$(echo "$user + $sys" | bc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 bench/experiment/fit_gaps.py "$work/records" "$work/titles.tsv"
