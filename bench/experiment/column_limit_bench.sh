#!/usr/bin/env bash
# The original-column limit before the search ("Selecting Original
# Features..."), on a generated wide set: the step's wall time (from the
# experiment log's first and last line of the step), the CPU time and cores
# it used (the CPU time moves less with the host's load than the wall) and
# the peak resident memory of the experiment's process tree while it ran
# (sampled every 0.2 s), beside the whole run's wall time and the peak of
# its largest process.
#
#   bash bench/experiment/column_limit_bench.sh [path/to/vennel]
#   DATA=binary bash bench/experiment/column_limit_bench.sh      # 2,400 x 1,558 sparse 0/1
#   KNOBS="" DATA=dense bash bench/experiment/column_limit_bench.sh   # default knobs
#   TARGET=regression bash bench/experiment/column_limit_bench.sh     # numeric target
#
# Environment: DATA ("dense": ROWS x COLS uniform numbers, default 20 x
# 10,000, where the overall and the non-numeric limits both apply;
# "binary": ROWS x COLS 0/1 columns of density 0.05, default 2,400 x 1,558,
# typed numeric and categorical, so the non-numeric limit applies), TARGET
# ("binary", default: a 0/1 label; "regression": the same signal as a
# number with noise, so the run is a regression), ROWS,
# COLS, CORES (TORVANE_MAX_CORES, default 4), SEED (the experiment's, default
# 1234), KNOBS (default "--accuracy 1 --time 1 --interpretability 10"; empty
# for the packaged defaults), WORK (keep the run there; default a temporary
# directory, removed at the end). On a shared host the figures move with
# the load: compare runs made side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "${1:-build/release/vennel}")
DATA="${DATA:-dense}"
case "$DATA" in
  dense) ROWS="${ROWS:-20}" COLS="${COLS:-10000}" ;;
  binary) ROWS="${ROWS:-2400}" COLS="${COLS:-1558}" ;;
  *) echo "DATA must be dense or binary" >&2; exit 2 ;;
esac
CORES="${CORES:-4}"
SEED="${SEED:-1234}"
TARGET="${TARGET:-binary}"
case "$TARGET" in binary|regression) ;; *) echo "TARGET must be binary or regression" >&2; exit 2 ;; esac
KNOBS="${KNOBS---accuracy 1 --time 1 --interpretability 10}"
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
python3 - "$DATA" "$ROWS" "$COLS" "$work/tmp/wide.csv" "$TARGET" <<'PY'
import random, sys
kind, rows, cols, path, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
random.seed(1)
weights = [random.choice((-1.5, 1.5)) if j < 40 else 0.0 for j in range(cols)]
with open(path, "w") as f:
    f.write(",".join(["c%d" % i for i in range(cols)] + ["y"]) + "\n")
    for _ in range(rows):
        if kind == "dense":
            x = [random.random() for _ in range(cols)]
            y = x[0] + x[1] + random.gauss(0, 0.1)
            f.write(",".join("%.4f" % v for v in x)
                    + (",%.4f\n" % y if target == "regression" else ",%d\n" % (y > 1)))
        else:
            x = [1 if random.random() < 0.05 else 0 for _ in range(cols)]
            s = sum(w for w, v in zip(weights, x) if v) + random.gauss(0, 0.5)
            f.write(",".join(map(str, x)) + (",%.4f\n" % s if target == "regression" else ",%d\n" % (s > 0)))
PY
cd "$work"
TORVANE_MAX_CORES="$CORES" /usr/bin/time -f "%e %M" -o time.txt \
  "$vennel" experiment --train tmp/wide.csv -y y $KNOBS --seed "$SEED" \
  --config-overrides 'min_num_rows = 1' >run.log 2>&1 &
runner=$!
# Time, summed CPU ticks and summed resident kB of the runner's process tree.
python3 - "$runner" samples.tsv <<'PY' &
import os, sys, time
root, out = int(sys.argv[1]), sys.argv[2]
page_kb = os.sysconf("SC_PAGE_SIZE") // 1024
with open(out, "w") as f:
    while os.path.exists(f"/proc/{root}"):
        t, procs = time.time(), {}
        for p in filter(str.isdigit, os.listdir("/proc")):
            try:
                s = open(f"/proc/{p}/stat").read().rsplit(")", 1)[1].split()
                procs[int(p)] = (int(s[1]), int(s[11]) + int(s[12]), int(s[21]) * page_kb)
            except (OSError, IndexError):
                pass
        tree, grew = {root}, True
        while grew:
            grew = False
            for p, (pp, _, _) in procs.items():
                if pp in tree and p not in tree:
                    tree.add(p)
                    grew = True
        ticks = sum(procs[p][1] for p in tree if p in procs)
        rss = sum(procs[p][2] for p in tree if p in procs)
        f.write(f"{t:.3f}\t{ticks}\t{rss}\n")
        f.flush()
        time.sleep(0.2)
PY
sampler=$!
wait "$runner" || { tail -20 run.log; exit 1; }
wait "$sampler" || true
log=$(find tmp -name 'vennel_experiment_*.log' ! -name '*anonymized*' | head -1)
if [ -z "$log" ]; then
  zip=$(find tmp -name 'vennel_experiment_logs_*.zip' | head -1)
  mkdir -p logs && unzip -o -q "$zip" -d logs
  log=$(find logs -name 'vennel_experiment_*.log' ! -name '*anonymized*' | head -1)
fi
read -r wall peak_kb <time.txt
python3 - "$log" samples.tsv "$DATA" "$ROWS" "$COLS" "$CORES" "${KNOBS:-default knobs}" "$wall" "$peak_kb" "$TARGET" <<'PY'
import datetime, sys
log, samples, data, rows, cols, cores, knobs, wall, peak_kb, target = sys.argv[1:]
def stamp(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f").timestamp()
start = end = None
for line in open(log, errors="replace"):
    if "Finding statistically relevant original features (FS scheme)" in line and start is None:
        start = stamp(line)
    elif start is not None and end is None and (
            "Found statistically relevant original features (FS scheme)" in line
            or "Could not drop original columns" in line):
        end = stamp(line)
if start is None or end is None:
    print(f"{data} {rows} x {cols} ({target}): the column-limit step did not run")
    sys.exit(0)
rows_in = [tuple(map(float, l.split("\t"))) for l in open(samples)]
inside = [r for r in rows_in if start <= r[0] <= end]
hz = 100.0
cpu_s = (inside[-1][1] - inside[0][1]) / hz if len(inside) > 1 else 0.0
cpu = cpu_s / max(inside[-1][0] - inside[0][0], 1e-9) if len(inside) > 1 else 0.0
peak = max((r[2] for r in inside), default=0) / 1024
print(f"{data} {rows} x {cols} {target} on {cores} cores ({knobs}): column-limit step {end - start:.1f} s, "
      f"{cpu_s:.0f} CPU s ({cpu:.2f} cores), peak memory of the process tree {peak:.0f} MB; "
      f"whole run {float(wall):.1f} s, peak memory (largest process) {int(peak_kb) / 1024:.0f} MB, "
      f"(process tree) {max((r[2] for r in rows_in), default=0) / 1024:.0f} MB")
PY
