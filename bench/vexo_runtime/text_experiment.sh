#!/usr/bin/env bash
# An experiment's own text pipeline, run by the vexo-runtime program, against
# the engine's scoring of the same rows: ROWS generated reviews
# (reviews_gen.py), an experiment whose features come from the text linear
# model (the tf-idf transformer left out, accuracy 5 for three fold models),
# its vexo pipeline built, then on one CPU (taskset) the engine's scoring of
# every row (vexo_text_experiment_bench, loading excluded) and the program's
# whole run (loading included). Prints the pipeline's size (entries, terms),
# the engine's time, the program's wall time and peak resident memory, their
# ratio and the largest difference between the two predictions. The host is
# shared: time the two in the same run, as here, when the ratio matters.
#
#   bench/vexo_runtime/text_experiment.sh
#   ROWS=20000 BUILD=build/test bench/vexo_runtime/text_experiment.sh
#
# Settings (environment): ROWS (8000), CPU (the core to run on, 0), BATCH
# (the program's --batch-rows; default its own), WORK
# (/tmp/vexo_text_experiment), BUILD (build directory, default build/release;
# configured and built here in Release, with the benchmarks).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-8000}"
CPU="${CPU:-0}"
WORK="${WORK:-/tmp/vexo_text_experiment}"
BUILD="$(realpath -m "${BUILD:-$repo/build/release}")"

echo "== building in $BUILD" >&2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target vennel vexo-runtime vexo_text_experiment_bench -- -j 3 >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
export TORVANE_DATA_DIRECTORY="$WORK/data" VENNEL_WORKER_PROGRAM="$BUILD/vennel" TORVANE_MAX_CORES=2
/usr/bin/python3 "$here/reviews_gen.py" reviews.csv "$ROWS"
echo "== experiment" >&2
"$BUILD/vennel" experiment --train reviews.csv -y target --classification --accuracy 5 --time 1 \
  --interpretability 5 --seed 1 --experiment-id textbench \
  --config-overrides 'black_list_transformers = "TextTransformer"' >experiment.log 2>&1
exp="$WORK/data/vennel_experiment_textbench"
"$BUILD/vennel" build-vexo --model "$exp/fitted_model.pickle" >build.log 2>&1
unzip -q -o "$exp/vexo_pipeline/vexo.zip" vexo-pipeline/pipeline.vexo
entries=$(unzip -l vexo-pipeline/pipeline.vexo | tail -n 1 | awk '{print $2}')
terms=$(unzip -l vexo-pipeline/pipeline.vexo | grep -c 'replace-key-' || true)
read -r _ engine _ < <(taskset -c "$CPU" "$BUILD/bench/vexo_text_experiment_bench" "$exp" reviews.csv engine.csv | tail -n 1)
batch=()
[ -n "${BATCH:-}" ] && batch=(--batch-rows "$BATCH")
/usr/bin/time -f "%e %M" -o time.txt \
  taskset -c "$CPU" "$BUILD/vexo-runtime" "${batch[@]}" vexo-pipeline/pipeline.vexo reviews.csv out.csv
read -r wall rss_kb <time.txt
diff=$(/usr/bin/python3 - engine.csv out.csv <<'PY'
import csv, sys
a = list(csv.reader(open(sys.argv[1])))
b = list(csv.reader(open(sys.argv[2])))
assert a[0] == b[0], "the outputs are named differently: %r, %r" % (a[0], b[0])
assert len(a) == len(b) and all(len(x) == len(y) for x, y in zip(a, b)), "the outputs differ in shape"
print(max((abs(float(x) - float(y)) for ra, rb in zip(a[1:], b[1:]) for x, y in zip(ra, rb)), default=0.0))
PY
)
printf 'rows %s, archive entries %s, terms over all fold models %s, load %s\n' "$ROWS" "$entries" "$terms" \
  "$(cut -d' ' -f1 /proc/loadavg)"
printf 'engine scoring   %8.3f s\n' "$engine"
printf 'vexo-runtime     %8.3f s, peak resident %.0f MB\n' "$wall" "$(echo "$rss_kb / 1024" | bc -l)"
awk -v o="$wall" -v e="$engine" 'BEGIN { printf "ratio (runtime / engine) %.2f (target <= 3)\n", o / e }'
echo "largest difference $diff"
