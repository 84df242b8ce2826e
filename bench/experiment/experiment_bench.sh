#!/usr/bin/env bash
# A whole experiment on the bundled example (the run of `make run`): wall
# time, peak memory of the largest process, and the share of CPU samples
# spent inside XGBoost (libxgboost), in the transformers' own code and in the
# kernel; the rest is the engine's own overhead (pools, scoring, bookkeeping).
#
#   bash bench/experiment/experiment_bench.sh [path/to/vennel]     (needs perf)
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "${1:-build/release/vennel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/time -f "%e %M" -o "$work/time.txt" \
  perf record -q -F 499 -g -o "$work/perf.data" -- bash scripts/run-example.sh "$vennel" >"$work/run.log" 2>&1
read -r wall peak_kb <"$work/time.txt"
total=$(perf report -i "$work/perf.data" --stdio --no-children --sort dso 2>/dev/null |
  awk '/^ *[0-9.]+%/ {gsub("%","",$1); s+=$1} END {print s+0}')
xgb=$(perf report -i "$work/perf.data" --stdio --no-children --sort dso 2>/dev/null |
  awk '/libxgboost/ {gsub("%","",$1); s+=$1} END {print s+0}')
trans=$(perf report -i "$work/perf.data" --stdio --no-children -g none --sort sym 2>/dev/null |
  awk '/^ *[0-9.]+%/ && /transformers::|learnkit::/ {gsub("%","",$1); s+=$1} END {print s+0}')
kernel=$(perf report -i "$work/perf.data" --stdio --no-children -g none --sort dso 2>/dev/null |
  awk '/kernel/ {gsub("%","",$1); s+=$1} END {print s+0}')
grep -E "validation score|test score" "$work/run.log" || true
printf 'wall time: %s s\npeak memory (largest process): %.0f MB\n' "$wall" "$((peak_kb / 1024))"
printf 'CPU samples inside XGBoost: %.1f %% of %.0f %%\n' "$xgb" "$total"
printf 'CPU samples in the transformers'"'"' and toolkit code itself: %.1f %%\n' "$trans"
printf 'CPU samples in the kernel (files, processes): %.1f %%\n' "$kernel"
