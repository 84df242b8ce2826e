#!/usr/bin/env bash
# A mid-size wide set of mixed text and numeric columns: the 2,930 Ames house
# sales of R's modeldata package (ames: 40 categorical columns of 2-28 levels,
# 33 numeric ones, 13 of them with under 15 distinct values, and the sale
# price), split 75/25 with a fixed seed into DIR/ames_train.csv and
# DIR/ames_test.csv, laid out for `DATA=DIR bash bench/accuracy.sh` with its
# tasks.tsv and peers.tsv (the 20-candidate XGBoost random search of
# bench/peer_random_search.py, on category codes, at 4 threads).
#
#   bash bench/make_ames.sh DIR
#
# Needs r-cran-modeldata, python3-sklearn, python3-pandas, python3-scipy and
# python3-xgboost.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_ames.sh DIR}
mkdir -p "$out"
all=$(mktemp)
trap 'rm -f "$all"' EXIT
Rscript -e 'suppressMessages(library(modeldata)); data(ames);
  write.csv(ames, commandArgs(TRUE)[1], row.names = FALSE)' "$all"
/usr/bin/python3 - "$all" "$out" <<'PY'
import sys
import pandas as pd
from sklearn.model_selection import train_test_split
d = pd.read_csv(sys.argv[1], keep_default_na=False)
train, test = train_test_split(d, test_size=0.25, random_state=1234)
train.to_csv(sys.argv[2] + "/ames_train.csv", index=False)
test.to_csv(sys.argv[2] + "/ames_test.csv", index=False)
PY
printf 'name\ttarget\tproblem\tscorer\names\tSale_Price\tregression\tRMSE\n' >"$out/tasks.tsv"
read -r _ seconds score < <(/usr/bin/python3 "$here/peer_random_search.py" \
  "$out/ames_train.csv" "$out/ames_test.csv" Sale_Price regression 4 | tail -1)
{
  printf 'dataset\tproblem\tpeer\tscorer\tscore\tseconds\n'
  printf 'ames\tregression\txgb_random20\tRMSE\t%s\t%s\n' "$score" "$seconds"
} >"$out/peers.tsv"
cat "$out/peers.tsv"
