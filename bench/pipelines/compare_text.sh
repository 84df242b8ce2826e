#!/usr/bin/env bash
# The per-column text transformer (tf-idf of 1- to 3-grams, no
# max_features, truncated SVD to 100 components) against scikit-learn's
# Pipeline([TfidfVectorizer(ngram_range=(1, 3)), TruncatedSVD(100,
# algorithm="arpack")]) on the same generated corpus, both on THREADS
# threads; prints both timings and the ratio (ours / peer; target <= 0.7).
# Then the word tokenizer with padding to 128 on the same corpus: its
# throughput alone (no peer).
#
#   bench/pipelines/compare_text.sh
#   DOCS=50000 THREADS=2 BUILD=build/release bench/pipelines/compare_text.sh
#
# Settings (environment): DOCS (1000000), THREADS (8), WORK (/tmp/text_bench),
# BUILD (build directory, default build/bench; configured and built here in
# Release unless it already holds the program).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
DOCS="${DOCS:-1000000}"
THREADS="${THREADS:-8}"
WORK="${WORK:-/tmp/text_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
bench="$BUILD/bench/text_bench"

if [ ! -x "$bench" ]; then
  echo "== building text_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target text_bench -- -j 3 >/dev/null
fi
dir="$WORK/$DOCS"
[ -f "$dir/docs.txt" ] || "$bench" gen "$dir" "$DOCS"
export OMP_NUM_THREADS="$THREADS" OPENBLAS_NUM_THREADS="$THREADS" MKL_NUM_THREADS="$THREADS"
ours=$("$bench" text "$dir" "$THREADS" | tail -n 1)  # start-up may log to standard output first
peer=$("$PYTHON" "$here/peer_text.py" "$dir")
echo "$ours $peer" | awk -v n="$DOCS" -v t="$THREADS" '{ printf "TextTransformer fit_transform on %d documents, %d threads: ours %.3fs, peer %.3fs, ratio %.3f (target <= 0.7); checks %s / %s\n", n, t, $2, $5, $2 / $5, $3, $6 }'
"$bench" tokenizer "$dir" | grep throughput
