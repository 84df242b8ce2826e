#!/usr/bin/env bash
# Times framekit against R's data.table and pandas on the same generated
# input with the same thread count, and prints each ratio.
#
#   bench/frames/compare_framekit.sh                 # 10 million rows, 8 threads
#   ROWS=1000000 THREADS=4 bench/frames/compare_framekit.sh
#
# Settings (environment): ROWS (default 10000000), THREADS (8), REPS (1; each
# figure is the best of REPS runs, for framekit and the peers alike), WORK (data and output directory,
# default /tmp/framekit_bench), BUILD (build directory, default
# build/bench), PANDAS_WRITE=0 skips the slow pandas CSV write.
#
# The peers are for this comparison only and are not build dependencies:
#   sudo apt-get install r-cran-data.table python3-pandas
# A missing peer is reported and left out; framekit's own figures still print.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-10000000}"
THREADS="${THREADS:-8}"
REPS="${REPS:-1}"
WORK="${WORK:-/tmp/framekit_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"

mkdir -p "$WORK"

have_dt=1
if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'suppressPackageStartupMessages(library(data.table))' >/dev/null 2>&1; then
  have_dt=0
  echo "compare_framekit: R data.table not found; install it with: sudo apt-get install r-cran-data.table" >&2
fi
have_pd=1
if ! "$PYTHON" -c 'import pandas' >/dev/null 2>&1; then
  have_pd=0
  echo "compare_framekit: pandas not found for $PYTHON; install it with: sudo apt-get install python3-pandas" >&2
fi

echo "== building framekit_bench (Release) in $BUILD" >&2
cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
cmake --build "$BUILD" --target framekit_bench >/dev/null
bench="$BUILD/bench/framekit_bench"

if [ "$(cat "$WORK/rows" 2>/dev/null || true)" != "$ROWS" ]; then
  echo "== generating $ROWS rows in $WORK" >&2
  rm -f "$WORK/rows"
  "$bench" generate --rows "$ROWS" --dir "$WORK"
  echo "$ROWS" >"$WORK/rows"
fi
ls -l "$WORK"/mixed.csv "$WORK"/numeric.csv >&2

# Drop what the generator left in the page cache dirty, so that the first
# reader does not pay for the others' write-back.
sync

echo "== framekit ($THREADS threads)" >&2
"$bench" run --dir "$WORK" --threads "$THREADS" --reps "$REPS" | tee "$WORK/framekit.tsv" >&2
: >"$WORK/datatable.tsv"
: >"$WORK/pandas.tsv"
if [ "$have_dt" = 1 ]; then
  echo "== data.table ($THREADS threads)" >&2
  Rscript "$here/peer_datatable.R" "$WORK" "$THREADS" "$REPS" | tee "$WORK/datatable.tsv" >&2
fi
if [ "$have_pd" = 1 ]; then
  echo "== pandas (single-threaded by design)" >&2
  PANDAS_WRITE="${PANDAS_WRITE:-1}" "$PYTHON" "$here/peer_pandas.py" "$WORK" "$REPS" | tee "$WORK/pandas.tsv" >&2
fi

echo
echo "framekit vs data.table and pandas: $ROWS rows, $THREADS threads (ratio = framekit time / peer time; below 1 is faster)"
awk -F'\t' '
  FILENAME ~ /framekit.tsv$/ { fk[$1] = $2; next }
  FILENAME ~ /datatable.tsv$/ { dt[$1] = $2; next }
  FILENAME ~ /pandas.tsv$/ { pd[$1] = $2; next }
  function cell(v) { return v == "" ? "-" : sprintf("%.3f", v) }
  function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b) }
  function ok(cond) { return cond ? "met" : "MISSED" }
  END {
    n = split("read_csv_numeric read_csv_mixed write_csv_mixed groupby_sum join_keyed sort_2keys", ops, " ")
    dtmax["read_csv_numeric"] = 1.5; dtmax["read_csv_mixed"] = 2; dtmax["write_csv_mixed"] = 2
    dtmax["groupby_sum"] = 2; dtmax["join_keyed"] = 2; dtmax["sort_2keys"] = 2
    pdmax["read_csv_numeric"] = 1 / 3; pdmax["read_csv_mixed"] = 1 / 3
    pdmax["groupby_sum"] = 1; pdmax["join_keyed"] = 1; pdmax["sort_2keys"] = 1
    printf "%-18s %10s %10s %8s %10s %8s   %s\n", "operation", "framekit", "data.table", "fk/dt", "pandas", "fk/pd", "target"
    for (i = 1; i <= n; i++) {
      op = ops[i]; f = fk[op]; d = dt[op]; p = pd[op]
      target = sprintf("fk/dt <= %.1f", dtmax[op])
      verdict = (f != "" && d != "") ? ok(f / d <= dtmax[op]) : ""
      if (op in pdmax) {
        target = target sprintf(", fk/pd <= %.2f", pdmax[op])
        if (f != "" && p != "") verdict = verdict (verdict == "" ? "" : "/") ok(f / p <= pdmax[op])
      }
      printf "%-18s %10s %10s %8s %10s %8s   %s %s\n", op, cell(f), cell(d), ratio(f, d), cell(p), ratio(f, p), target, verdict
    }
    print ""
    save = fk["binary_save_mixed"]; bytes = fk["binary_save_mixed_bytes"]; disk = fk["disk_write_same_bytes"]
    printf "binary save      %.3f s for %.0f MB (%.0f MB/s); raw write+fsync of the same bytes %.3f s (%.0f MB/s): save/disk %.2f   target <= 1.0 %s\n",
      save, bytes / 1e6, bytes / 1e6 / save, disk, bytes / 1e6 / disk, save / disk, ok(save <= disk * 1.0)
    printf "binary open      %.2f ms for %.0f cells (median of 21); 2 of 10 columns %.2f ms   target < 50 ms %s\n",
      fk["binary_open_numeric"] * 1000, fk["binary_open_cells"], fk["binary_open_2_columns"] * 1000, ok(fk["binary_open_numeric"] < 0.05)
    printf "to_matrix<float> %.3f s for %.0f cells   target < 0.5 s (for 1e8 cells) %s\n",
      fk["to_matrix_float"], fk["to_matrix_float_cells"], ok(fk["to_matrix_float"] * 1e8 / fk["to_matrix_float_cells"] < 0.5)
  }
' "$WORK/framekit.tsv" "$WORK/datatable.tsv" "$WORK/pandas.tsv"
