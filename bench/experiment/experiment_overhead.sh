#!/usr/bin/env bash
# How much of an experiment is its model fits. Runs one experiment with every
# XGBoost fit recorded (debug_model_fit_records_dir), then refits the recorded
# maps on the recorded matrices in one process through the library's C API
# (fit_refit_bench), one after another and as many at a time as the
# experiment ran, and prints:
#
#   experiment wall time, the sum of the refits' wall times, the wall time of
#   the refits run with the experiment's parallelism, the experiment's wall
#   time over the latter, the wall time of the refits replayed in the
#   experiment's order (each starts once every fit that had ended before it
#   started has ended: the phases' own concurrency, without the work around
#   the fits), the experiment's wall time over that, and the share of the experiment's CPU (user +
#   system of every process of the run) that the refits account for.
#
#   bash bench/experiment/experiment_overhead.sh VENNEL FIT_REFIT_BENCH [example|synthetic] [perf]
#
# example: the run of `make run` (examples/credit_data.csv, target "Status").
# synthetic: a generated 100,000 x 30 binary table at default knobs.
# perf: the experiment runs under `perf record --call-graph dwarf` as well, and
# the shares of the CPU samples are printed (the recording's writes included):
# by library of the sampled instruction, and by the code that asked for the
# work (bench/experiment/perf_shares.py: a sample inside the C library or the kernel
# that a fit called counts as the fit's).
# The run's own directory is kept under $OVERHEAD_WORK (default: a temporary
# one, removed at the end). OVERHEAD_ORDERED_ONLY=1 replays the refits only in
# the experiment's order (the synthetic table's refits one after another take
# hours): the refit share is then the replay's CPU, and the sequential and
# parallel lines are left out. OVERHEAD_PERF_HZ sets perf's sampling rate
# (default 199; each sample carries 8 KiB of stack, so a long run wants less).
set -euo pipefail
cd "$(dirname "$0")/../.."
vennel=$(realpath "$1")
refit=$(realpath "$2")  # build/.../bench/fit_refit_bench
input=${3:-example}
use_perf=${4:-}
work=${OVERHEAD_WORK:-$(mktemp -d)}
[ -n "${OVERHEAD_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
records=$work/records
rm -rf "$records" "$work/run"
mkdir -p "$work/run"

case $input in
  example)
    data=$PWD/examples/credit_data.csv
    head -n 3801 "$data" >"$work/train.csv"
    { head -n 1 "$data"; tail -n +3802 "$data"; } >"$work/test.csv"
    args=(--train ../train.csv --test ../test.csv --target Status --accuracy 6 --time 2 --interpretability 6
      --seed 42)
    ;;
  synthetic)
    /usr/bin/python3 - "$work/train.csv" <<'EOF'
import sys
import numpy as np
rng = np.random.RandomState(7)
n, k = 100_000, 30
X = rng.normal(size=(n, k))
logit = X[:, :5] @ np.array([1.0, -0.8, 0.6, 0.4, -0.3]) + 0.5 * X[:, 5] * X[:, 6] + 0.3 * np.sin(3 * X[:, 7])
y = (rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(int)
with open(sys.argv[1], "w") as f:
    f.write(",".join([f"x{i}" for i in range(k)] + ["y"]) + "\n")
    for row, label in zip(X, y):
        f.write(",".join(f"{v:.6g}" for v in row) + f",{label}\n")
EOF
    args=(--train ../train.csv --target y --seed 42)
    ;;
  *)
    echo "unknown input $input (example or synthetic)" >&2
    exit 2
    ;;
esac

run=("$vennel" experiment "${args[@]}")
if [ "$use_perf" = perf ]; then
  run=(perf record -F "${OVERHEAD_PERF_HZ:-199}" --call-graph dwarf,8192 -o "$work/perf.data" -- "${run[@]}")
fi
(cd "$work/run" && TORVANE_DEBUG_MODEL_FIT_RECORDS_DIR=$records /usr/bin/time -f "%e %U %S" -o ../time.txt \
  "${run[@]}" >run.out 2>&1)
read -r wall user sys <"$work/time.txt"
cpu=$(echo "$user + $sys" | bc)

# The refits wait for work the way the experiment's workers do (a short spin,
# or the caller's own policy or spin count, which the experiment inherited
# too): at the OpenMP runtime's default, the idle threads of each concurrent
# fit spin for milliseconds and take cores from the others, and the parallel
# figure swings by 2x from run to run.
openmp_wait=(GOMP_SPINCOUNT=1000)
[ -n "${OMP_WAIT_POLICY:-}${GOMP_SPINCOUNT:-}" ] && openmp_wait=()
ordered_only=${OVERHEAD_ORDERED_ONLY:-0}
refit_args=("$records")
[ "$ordered_only" = 1 ] && refit_args+=(--ordered-only)
declare -A r
while read -r key value; do r[$key]=$value; done < <(env "${openmp_wait[@]}" "$refit" "${refit_args[@]}")

printf 'experiment wall %s s (CPU %s s)\n' "$wall" "$cpu"
printf 'refits: %s fits, %s at most at once\n' "${r[fits]}" "${r[max_concurrent]}"
if [ "$ordered_only" != 1 ]; then
  printf 'sum of refit wall times %s s (CPU %s s)\n' "${r[sequential_wall]}" "${r[sequential_cpu]}"
  printf 'refits with the experiment parallelism %s s\n' "${r[parallel_wall]}"
  printf 'experiment wall / parallel refits %.2f\n' "$(echo "$wall / ${r[parallel_wall]}" | bc -l)"
fi
printf 'refits in the experiment order %s s\n' "${r[ordered_wall]}"
printf 'experiment wall / ordered refits %.2f\n' "$(echo "$wall / ${r[ordered_wall]}" | bc -l)"
printf 'sum of the fits own wall times: experiment %s s, ordered refits %s s\n' "${r[experiment_fit_sum]}" \
  "${r[ordered_fit_sum]}"
printf 'refit share of the experiment CPU %.1f %%\n' "$(echo "100 * ${r[sequential_cpu]} / $cpu" | bc -l)"

if [ "$use_perf" = perf ]; then
  # Shares of the CPU samples: by object, then grouped (the library with its
  # OpenMP runtime; the transformers and framekit; the kernel; the engine's
  # pools, processes, storage and logging; the rest, which holds the C and
  # C++ runtimes' share of every group).
  perf report -i "$work/perf.data" --no-children --sort dso --stdio -g none 2>/dev/null |
    awk '/^ +[0-9.]+%/ {print "  " $1, $2}' | head -n 12
  perf report -i "$work/perf.data" --no-children --sort dso,sym --stdio -g none 2>/dev/null |
    awk '/^ +[0-9.]+%/ {
      p = $1; sub("%", "", p); dso = $2
      if (dso ~ /kernel/) k += p
      else if (dso ~ /libxgboost|libgomp/) x += p
      else if (dso ~ /libframekit/) f += p
      else if ($0 ~ /vennelcore::transformers/) t += p
      else if ($0 ~ /vennelcore::(pools|process|storage|system|logging|health|config)/) m += p
      else o += p
    } END {printf "  shares: kernel %.1f %%, xgboost %.1f %%, transformers %.1f %%, framekit %.1f %%, machinery %.1f %%, other %.1f %%\n", k, x, t, f, m, o}'
  perf script -i "$work/perf.data" -F comm,ip,sym,dso --no-inline 2>/dev/null | /usr/bin/python3 bench/experiment/perf_shares.py
fi
