#!/usr/bin/env bash
# A full DOCX report of the binary fixture experiment with an interpretation
# of FEATURES features (default 10), split into the sections with their
# figures, the interpretability figures, the template rendering and pandoc.
#
#   bench/interpretation/report_docx.sh
#   FEATURES=40 bench/interpretation/report_docx.sh
#
# Settings (environment): FEATURES (10), BUILD (build directory, default
# build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
FEATURES="${FEATURES:-10}"
BUILD="${BUILD:-$repo/build/bench}"

echo "== building report_docx_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target report_docx_bench -- -j 3 >/dev/null
OMP_NUM_THREADS=1 "$BUILD/bench/report_docx_bench" \
  "$repo/tests/data/report/binary_test/vennel_experiment_bin2" "$FEATURES"
