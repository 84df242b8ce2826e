#!/usr/bin/env bash
# The report's figure catalogue drawn by our plotting layer and, in the same
# run, by python3-matplotlib (Agg, savefig) on the same data; prints each
# figure's seconds (best of REPS), the ratio ours / matplotlib and the totals
# (target: total <= 0.5x matplotlib's). Without matplotlib, prints our own
# times only and says so.
#
#   bench/interpretation/report_plots.sh
#   REPS=5 bench/interpretation/report_plots.sh
#
# Settings (environment): REPS (3), WORK (/tmp/report_plots_bench), BUILD
# (build directory, default build/bench; configured and built here in Release).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
REPS="${REPS:-3}"
WORK="${WORK:-/tmp/report_plots_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== building report_plots_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target report_plots_bench -- -j 3 >/dev/null
mkdir -p "$WORK/ours" "$WORK/peer"
ours=$(OMP_NUM_THREADS=1 "$BUILD/bench/report_plots_bench" "$WORK/ours" "$REPS")
if ! "$PYTHON" -c "import matplotlib" 2>/dev/null; then
  echo "python3-matplotlib is not installed: our times only"
  echo "$ours"
  exit 0
fi
peer=$(OMP_NUM_THREADS=1 "$PYTHON" "$here/peer_report_plots.py" "$WORK/peer" "$REPS")
join <(echo "$ours" | sort) <(echo "$peer" | sort) | awk '
  BEGIN { printf "%-16s %10s %12s %8s\n", "figure", "ours (s)", "matplotlib", "ratio" }
  { printf "%-16s %10.4f %12.4f %8.2f\n", $1, $2, $3, $2 / $3; a += $2; b += $3 }
  END { printf "%-16s %10.4f %12.4f %8.2f  (target <= 0.5)\n", "total", a, b, a / b }'
