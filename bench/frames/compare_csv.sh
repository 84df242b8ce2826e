#!/usr/bin/env bash
# framekit's CSV reader and writer against data.table's fread / fwrite and
# pandas, on the numeric, mixed and text-heavy files framekit_bench
# generates, at several thread counts, in one run:
#
#   bench/frames/compare_csv.sh
#   ROWS=1000000 THREADS="1 2 8 15" REPS=7 bench/frames/compare_csv.sh
#
# Each repetition runs, per file and thread count, cat, framekit, data.table
# and pandas one right after the other on the same warm file (paired runs,
# so that a busy spell of the machine hits all of them); every figure is the
# median over the repetitions. Beside each time: MB/s (bytes of the file
# read, or written) and "x cat", the time over that of `cat FILE >/dev/null`
# of the same warm file in the same repetition. The 1-minute load average,
# sampled at every run, is printed beside each row: figures taken on a busy
# machine are not comparable with those of a quiet one. A second table gives
# each tool's CPU seconds (user + system, all threads), which a busy machine
# disturbs far less than wall times: on one thread they are what an idle
# machine's wall time would be.
#
# Settings (environment): ROWS (3000000; the text file has half as many),
# THREADS ("1 2 8"), REPS (5), WORK (data directory, default
# /tmp/framekit_csv_bench), BUILD (build directory, default build/bench),
# PYTHON (/usr/bin/python3), BENCH (a framekit_bench program to use instead
# of building one), BEFORE (another framekit_bench, e.g. a build of an
# older commit: run paired with the others, printed as "before" with the
# ratio new / before), PANDAS_WRITE (1: pandas writes in the first
# repetition only, as it is by far the slowest; 0: never).
#
# The peers are for this comparison only and are not build dependencies:
#   sudo apt-get install r-cran-data.table python3-pandas
# A missing peer is reported and left out; framekit's own figures still print.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROWS="${ROWS:-3000000}"
THREADS="${THREADS:-1 2 8}"
REPS="${REPS:-5}"
WORK="${WORK:-/tmp/framekit_csv_bench}"
BUILD="${BUILD:-$repo/build/bench}"
PYTHON="${PYTHON:-/usr/bin/python3}"
PANDAS_WRITE="${PANDAS_WRITE:-1}"

mkdir -p "$WORK"

have_dt=1
if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'suppressPackageStartupMessages(library(data.table))' >/dev/null 2>&1; then
  have_dt=0
  echo "compare_csv: R data.table not found; install it with: sudo apt-get install r-cran-data.table" >&2
fi
have_pd=1
if ! "$PYTHON" -c 'import pandas' >/dev/null 2>&1; then
  have_pd=0
  echo "compare_csv: pandas not found for $PYTHON; install it with: sudo apt-get install python3-pandas" >&2
fi

if [ "${SUMMARY_ONLY:-0}" = 1 ]; then
  bench=""
elif [ -n "${BENCH:-}" ]; then
  bench="$BENCH"
else
  echo "== building framekit_bench (Release) in $BUILD" >&2
  cmake -S "$repo" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target framekit_bench >/dev/null
  bench="$BUILD/bench/framekit_bench"
fi

if [ -n "$bench" ] && { [ "$(cat "$WORK/rows" 2>/dev/null || true)" != "$ROWS" ] || [ ! -f "$WORK/text.csv" ]; }; then
  echo "== generating $ROWS rows in $WORK" >&2
  rm -f "$WORK/rows"
  "$bench" generate --rows "$ROWS" --dir "$WORK"
  echo "$ROWS" >"$WORK/rows"
fi
sync

results="$WORK/csv_results.tsv"
first_threads="${THREADS%% *}"
# SUMMARY_ONLY=1 prints the table of the runs already in $results (for
# instance of a run stopped early) without running anything.
if [ "${SUMMARY_ONLY:-0}" != 1 ]; then
: >"$results"

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# Appends the "op<TAB>seconds<TAB>bytes[<TAB>cpu seconds]" lines of a
# tool's run to the results, with the file, threads, tool, repetition and
# load.
record() {
  local tool="$1" op sec bytes cpu
  while IFS=$'\t' read -r op sec bytes cpu; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$t" "$tool" "$op" "$rep" "$sec" "$bytes" "$(load)" "${cpu:--}" >>"$results"
  done
}
# The best of three back-to-back cats of the warm file.
cat_seconds() {
  local best="" s e d
  for _ in 1 2 3; do
    s=$(now)
    cat "$1" >/dev/null
    e=$(now)
    d=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f", e - s }')
    if [ -z "$best" ] || awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }'; then best="$d"; fi
  done
  echo "$best"
}

for rep in $(seq 1 "$REPS"); do
  for name in numeric mixed text; do
    file="$WORK/$name.csv"
    bytes=$(stat -c %s "$file")
    for t in $THREADS; do
      echo "== repetition $rep/$REPS: $name.csv, $t threads (load $(load))" >&2
      printf 'read\t%s\t%s\n' "$(cat_seconds "$file")" "$bytes" | record cat
      # With a build to compare against, the two take turns going first:
      # the first run after cat pays for memory the others find ready.
      if [ -n "${BEFORE:-}" ] && [ $((rep % 2)) = 0 ]; then
        "$BEFORE" csv --file "$file" --threads "$t" | record before
        "$bench" csv --file "$file" --threads "$t" | record framekit
      else
        "$bench" csv --file "$file" --threads "$t" | record framekit
        if [ -n "${BEFORE:-}" ]; then
          "$BEFORE" csv --file "$file" --threads "$t" | record before
        fi
      fi
      if [ "$have_dt" = 1 ]; then
        Rscript "$here/peer_datatable_csv.R" "$file" "$t" | record datatable
      fi
      if [ "$have_pd" = 1 ] && [ "$t" = "$first_threads" ]; then
        mode=""
        if [ "$PANDAS_WRITE" = 1 ] && [ "$rep" = 1 ]; then mode=write; fi
        "$PYTHON" "$here/peer_pandas_csv.py" "$file" $mode | record pandas
      fi
    done
  done
done

fi

"$PYTHON" - "$results" "$ROWS" "$REPS" <<'EOF'
import statistics
import sys
from collections import defaultdict

path, rows, reps = sys.argv[1], sys.argv[2], sys.argv[3]
times = defaultdict(list)   # (file, threads, tool, op) -> seconds
cpus = defaultdict(list)    # (file, threads, tool, op) -> CPU seconds
sizes = {}                  # (file, tool, op) -> bytes
loads = defaultdict(list)   # (file, threads) -> load averages
cats = defaultdict(list)    # file -> cat seconds
for line in open(path):
    f, t, tool, op, rep, sec, nbytes, load, *cpu = line.rstrip("\n").split("\t")
    loads[(f, t)].append(float(load))
    if tool == "cat":
        cats[f].append(float(sec))
        sizes[(f, "cat", "read")] = float(nbytes)
        continue
    times[(f, t, tool, op)].append(float(sec))
    if cpu and cpu[0] not in ("", "-"):
        cpus[(f, t, tool, op)].append(float(cpu[0]))
    sizes[(f, tool, op)] = float(nbytes)

files = [f for f in ("numeric", "mixed", "text") if f in cats]
threads = sorted({k[1] for k in times}, key=int)


def med(v):
    return statistics.median(v) if v else None


def figure(f, t, tool, op):
    """seconds, MB/s, x cat; pandas has one figure for every thread count."""
    v = times.get((f, t, tool, op)) or (times.get((f, threads[0], tool, op)) if tool == "pandas" else None)
    s = med(v or [])
    if s is None:
        return None
    return s, sizes[(f, tool, op)] / 1e6 / s, s / med(cats[f])


def cell(x):
    return "%8.3f %6.0f %6.1f" % x if x else "%8s %6s %6s" % ("-", "-", "-")


def ratio(a, b):
    return "%6.2f" % (a[0] / b[0]) if a and b else "%6s" % "-"


print()
print("CSV read and write: %s rows (text: half), medians of %s paired runs; MB/s of the file read or written;" % (rows, reps))
print("x cat = time / time of cat of the same warm file; fk/dt and fk/pd = framekit time / peer time (below 1: framekit faster);")
print("pandas runs on one thread (its figure repeats on every row); load = 1-minute load average during the runs (median, max)")
for op, peer in (("read", "fread"), ("write", "fwrite")):
    print()
    print("%-8s %5s %4s | %-22s | %-22s | %-22s | %6s %6s | %s" % ("", "", "", "framekit", peer, "pandas", "", "", ""))
    print("%-8s %5s %4s | %s | %s | %s | %6s %6s | %s" % (
        op, "MB", "thr", *(["%8s %6s %6s" % ("s", "MB/s", "x cat")] * 3), "fk/dt", "fk/pd", "load"))
    for f in files:
        for t in threads:
            fk, dt, pd, bf = (figure(f, t, tool, op) for tool in ("framekit", "datatable", "pandas", "before"))
            lv = loads.get((f, t))
            if not fk or not lv:
                continue
            extra = " | before %s  new/before %s" % (cell(bf), ratio(fk, bf)) if bf else ""
            print("%-8s %5.0f %4s | %s | %s | %s | %s %s | %.1f, %.1f%s" % (
                f, sizes[(f, "cat", "read")] / 1e6, t, cell(fk), cell(dt), cell(pd), ratio(fk, dt), ratio(fk, pd),
                statistics.median(lv), max(lv), extra))

print()
print("CPU seconds (user + system, all threads of the process; medians): what each tool spends, whatever share of a")
print("busy machine it was given; fk/dt and fk/pd = framekit CPU / peer CPU")


def cpu_of(f, t, tool, op):
    v = cpus.get((f, t, tool, op)) or (cpus.get((f, threads[0], tool, op)) if tool == "pandas" else None)
    return med(v or [])


def cs(x):
    return "%8.3f" % x if x is not None else "%8s" % "-"


def cr(a, b):
    return "%6.2f" % (a / b) if a is not None and b else "%6s" % "-"


for op, peer in (("read", "fread"), ("write", "fwrite")):
    print()
    print("%-8s %4s | %8s %8s %8s %8s | %6s %6s" % (op, "thr", "framekit", peer, "pandas", "before", "fk/dt", "fk/pd"))
    for f in files:
        for t in threads:
            fk, dt, pd, bf = (cpu_of(f, t, tool, op) for tool in ("framekit", "datatable", "pandas", "before"))
            if fk is None:
                continue
            print("%-8s %4s | %s %s %s %s | %s %s" % (f, t, cs(fk), cs(dt), cs(pd), cs(bf), cr(fk, dt), cr(fk, pd)))

print()


def target(label, value, limit):
    if value is None:
        print("%-62s %8s   target <= %.2f" % (label, "-", limit))
    else:
        print("%-62s %8.2f   target <= %.2f %s" % (label, value, limit, "met" if value <= limit else "MISSED"))


def fkdt(f, t, op):
    a, b = figure(f, t, "framekit", op), figure(f, t, "datatable", op)
    return a[0] / b[0] if a and b else None


def fkdt_cpu(f, t, op):
    a, b = cpu_of(f, t, "framekit", op), cpu_of(f, t, "datatable", op)
    return a / b if a is not None and b else None


if "1" in threads:
    target("one-core read, mixed: framekit / fread (1 thread)", fkdt("mixed", "1", "read"), 0.8)
    target("  the same in CPU seconds", fkdt_cpu("mixed", "1", "read"), 0.8)
if "8" in threads:
    for f in ("numeric", "mixed"):
        target("8-thread read, %s: framekit / fread (8 threads)" % f, fkdt(f, "8", "read"), 0.25)
top = threads[-1]
for f in files:
    x = figure(f, top, "framekit", "read")
    target("read at %s threads, %s: framekit time / cat time" % (top, f), x[2] if x else None, 2.0)
for t in threads:
    target("write, mixed, %s threads: framekit / fwrite" % t, fkdt("mixed", t, "write"), 1 / 1.5)
if "1" in threads:
    target("  1 thread in CPU seconds", fkdt_cpu("mixed", "1", "write"), 1 / 1.5)
EOF
