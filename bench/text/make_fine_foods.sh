#!/usr/bin/env bash
# The free-text yardstick set: the 5,000 Amazon fine-food reviews of R's
# modeldata package (small_fine_foods, its training and testing parts put
# together), one free-text column "review" and the two-class target "score"
# ("great", "other"), split 75/25 stratified by class with a fixed seed into
# DIR/fine_foods_train.csv and DIR/fine_foods_test.csv, laid out for
# `DATA=DIR bash bench/accuracy.sh` with its tasks.tsv and peers.tsv (the
# TF-IDF + logistic-regression baseline of peer_tfidf_logreg.py beside the
# XGBoost peers on category codes).
#
#   bash bench/text/make_fine_foods.sh DIR
#
# Needs r-cran-modeldata, python3-sklearn, python3-pandas and python3-xgboost.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_fine_foods.sh DIR}
mkdir -p "$out"
all=$(mktemp)
trap 'rm -f "$all"' EXIT
Rscript -e 'suppressMessages(library(modeldata)); data(small_fine_foods);
  d <- rbind(training_data, testing_data);
  write.csv(d[, c("review", "score")], commandArgs(TRUE)[1], row.names = FALSE)' "$all"
/usr/bin/python3 - "$all" "$out" <<'PY'
import sys
import pandas as pd
from sklearn.model_selection import train_test_split
d = pd.read_csv(sys.argv[1], keep_default_na=False)
train, test = train_test_split(d, test_size=0.25, stratify=d["score"], random_state=1234)
train.to_csv(sys.argv[2] + "/fine_foods_train.csv", index=False)
test.to_csv(sys.argv[2] + "/fine_foods_test.csv", index=False)
PY
printf 'name\ttarget\tproblem\tscorer\nfine_foods\tscore\tbinary\tAUC\n' >"$out/tasks.tsv"
{
  printf 'dataset\tproblem\tpeer\tscorer\tscore\tseconds\n'
  /usr/bin/python3 "$here/peer_tfidf_logreg.py" "$out/fine_foods_train.csv" "$out/fine_foods_test.csv" score
} >"$out/peers.tsv"
cat "$out/peers.tsv"
