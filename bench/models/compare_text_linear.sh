#!/usr/bin/env bash
# The text linear models through ours and through scikit-learn on one
# generated corpus (ROWS short documents over a WORDS-word list), single
# threaded: the tf-idf vectoriser over 1- to 3-grams, liblinear logistic
# regression on tf-idf features, and the text linear-model features over 5
# folds against an NB-SVM pipeline doing the same folds. Prints both timings,
# the ratio (ours / peer) and both check values.
#
#   bench/models/compare_text_linear.sh
#   ROWS=100000 BUILD=build/test bench/models/compare_text_linear.sh
#
# Settings (environment): ROWS (1000000), WORDS (50000), WORK
# (/tmp/text_linear_bench), BUILD (build directory, default build/bench;
# configured and built here in Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-1000000}"
WORDS="${WORDS:-50000}"
WORK="${WORK:-/tmp/text_linear_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/text_linear_bench"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

if [ ! -x "$bench" ]; then
  echo "== building text_linear_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target text_linear_bench -- -j 3 >/dev/null
fi
mkdir -p "$WORK"
"$bench" gen "$WORK" "$ROWS" "$WORDS"
for mode in tfidf:0.5 logistic:1.1 textlin:0.7; do
  name=${mode%%:*}
  target=${mode##*:}
  ours=$("$bench" "$name" "$WORK" | tail -n 1)
  peer=$("$PYTHON" "$here/peer_text_linear.py" "$WORK" "$name")
  echo "ours: $ours"
  echo "peer: $peer"
  echo "$ours $peer" | awk -v t="$target" -v n="$ROWS" '{ h = NF / 2; printf "%s of %d documents: ours %.3fs, peer %.3fs, ratio %.3f (target <= %s), check ours %s, peer %s\n", $1, n, $2, $(h + 2), $2 / $(h + 2), t, $h, $NF }'
done
