#!/usr/bin/env bash
# The text transformer's scoring pipeline run by the vexo-runtime program
# against the transformer's own transform of the same rows: tf-idf of 1- to
# 3-grams, no max_features, SVD to 100 components, on DOCS generated
# documents (text_bench gen). Prints the engine's transform time, the
# program's wall time and peak resident memory, the time ratio (program /
# engine) and the largest difference between the two outputs.
#
#   bench/vexo_runtime/text_pipeline.sh
#   DOCS=20000 BATCH=2000 bench/vexo_runtime/text_pipeline.sh
#
# Settings (environment): DOCS (8000), THREADS (4, the engine's), BATCH (the
# program's --batch-rows; default its own), WORK (/tmp/vexo_text_pipeline),
# BUILD (build directory, default build/release; configured and built here
# in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
DOCS="${DOCS:-8000}"
THREADS="${THREADS:-4}"
WORK="${WORK:-/tmp/vexo_text_pipeline}"
BUILD="${BUILD:-$repo/build/release}"

echo "== building (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target text_bench vexo_text_pipeline_bench vexo-runtime -- -j 4 >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
"$BUILD/bench/text_bench" gen "$WORK" "$DOCS"
read -r _ engine terms < <("$BUILD/bench/vexo_text_pipeline_bench" "$WORK" "$THREADS" | tail -n 1)
batch=()
[ -n "${BATCH:-}" ] && batch=(--batch-rows "$BATCH")
/usr/bin/time -f "%e %M" -o "$WORK/time.txt" \
  "$BUILD/vexo-runtime" "${batch[@]}" "$WORK/text.vexo" "$WORK/in.csv" "$WORK/out.csv"
read -r wall rss_kb <"$WORK/time.txt"
diff=$(/usr/bin/python3 - "$WORK/engine.csv" "$WORK/out.csv" <<'EOF'
import csv, sys
a = list(csv.reader(open(sys.argv[1])))[1:]
b = list(csv.reader(open(sys.argv[2])))[1:]
assert len(a) == len(b) and all(len(x) == len(y) for x, y in zip(a, b)), "the outputs differ in shape"
print(max((abs(float(x) - float(y)) for ra, rb in zip(a, b) for x, y in zip(ra, rb)), default=0.0))
EOF
)
printf 'rows %s, terms %s, load %s\n' "$DOCS" "$terms" "$(cut -d' ' -f1 /proc/loadavg)"
printf 'engine transform %8.3f s\n' "$engine"
printf 'vexo-runtime     %8.3f s, peak resident %.0f MB\n' "$wall" "$(echo "$rss_kb / 1024" | bc -l)"
awk -v o="$wall" -v e="$engine" 'BEGIN { printf "ratio (runtime / engine) %.2f\n", o / e }'
echo "largest difference $diff"
