#!/usr/bin/env bash
# The main job of `make run`: a whole experiment on the bundled example data.
# The first 3,800 loan applicants train, the other 654 are held out as a test
# set; results go to ./results/. The two data files go into the data
# directory (./results/tmp/), where `vennel report` may read them again.
set -euo pipefail
vennel=$(realpath "${1:-build/release/vennel}")
mkdir -p results/tmp
data=examples/credit_data.csv
head -n 3801 "$data" > results/tmp/credit_train.csv
{ head -n 1 "$data"; tail -n +3802 "$data"; } > results/tmp/credit_test.csv
cd results
# These knobs keep the run to about a minute on a 15-core machine.
"$vennel" experiment --train tmp/credit_train.csv --test tmp/credit_test.csv --target Status \
  --accuracy 6 --time 2 --interpretability 6 --seed 42
