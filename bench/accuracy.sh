#!/usr/bin/env bash
# The accuracy yardstick: a whole experiment at default knobs on each dataset
# of ../shared/data/accuracy/ (its train file, scored on its test file), at
# several seeds, beside the test scores of three reference models on the same
# splits (peers.tsv) and a 20-candidate XGBoost random search timed in the
# same run, at the same cores, beside the dataset's own experiments.
#
#   bash bench/accuracy.sh [build dir]         (default build/release)
#
# The build dir must hold `vennel` and `bench/accuracy_score_bench` (configure with
# -DVENNEL_BENCH=ON; the script builds both). Settings, from the environment:
#   DATASETS="cells digits"  a subset of tasks.tsv's datasets
#   TABLES="default"         one of the two tables (default knobs, and
#                            interpretability5: the same with --interpretability 5)
#   SEEDS="1234 1235 1236"   the experiments' seeds (SEED=N: that one alone)
#   CORES=4                  cores of each experiment (TORVANE_MAX_CORES) and
#                            threads of the random search
#   SLOTS=1                  experiments (and searches) run side by side
#   RANDOM_SEARCH=1          time bench/peer_random_search.py on each dataset
#                            (needs python3-xgboost, -sklearn, -pandas, -scipy); 0: leave it out
#   RESULTS=FILE             also keep the per-run rows in FILE (TSV with a header:
#                            table, dataset, seed, test score, wall s, the
#                            random search's wall s and test score, the
#                            ratio wall / search wall, the host's 1-minute
#                            load when the run started; the searches' own
#                            rows have table "random" and seed "-")
#   DATA=DIR                 other datasets, laid out as ../shared/data/accuracy/
#                            (tasks.tsv, peers.tsv, <name>_train.csv and
#                            <name>_test.csv), e.g. ../shared/data/accuracy_mid
#   KEEP=DIR                 keep each experiment's folder as DIR/<table>/<seed>/<dataset>
#                            with a wall.txt, as bench/runtime_estimate.sh leaves
#                            its runs, so the preview's estimate can be checked
#                            against these walls (RUN=0 WORK=DIR/default/1234
#                            bash bench/runtime_estimate.sh)
# Any TORVANE_<KEY> in the environment reaches every experiment, so a
# candidate default is measured as TORVANE_NUM_FOLDS=4 bash bench/accuracy.sh.
# Prints a table per knob setting: per dataset the mean test score over the
# seeds and its spread (largest minus smallest), each seed's score, the mean
# wall of an experiment, the random search's wall and the ratio of the two,
# the best peer's score and whether the mean beats it, each seed's score and
# wall; then "wins N of M".
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build/release}")
data=$(realpath "${DATA:-../shared/data/accuracy}")
seeds=${SEEDS:-${SEED:-1234 1235 1236}}
cores=${CORES:-4}
slots=${SLOTS:-1}
random_search=${RANDOM_SEARCH:-1}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENNEL_BENCH=ON >/dev/null
fi
cmake -S . -B "$build" -DVENNEL_BENCH=ON >/dev/null
cmake --build "$build" --target vennel accuracy_score_bench >/dev/null
vennel="$build/vennel"
score_bin="$build/bench/accuracy_score_bench"
here=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${KEEP:+$(mkdir -p "$KEEP" && realpath "$KEEP")}
datasets=${DATASETS:-$(awk -F'\t' 'NR > 1 {print $1}' "$data/tasks.tsv")}
tables=${TABLES:-default interpretability5}

task_of() {  # dataset -> target problem scorer
  awk -F'\t' -v d="$1" '$1 == d {print $2, $3, $4}' "$data/tasks.tsv"
}

# One experiment: appends "table dataset seed score seconds load" to rows.tsv.
experiment() {  # table dataset seed extra experiment arguments...
  local label=$1 name=$2 seed=$3
  shift 3
  local target problem scorer
  read -r target problem scorer < <(task_of "$name")
  local kind=--classification
  [ "$problem" = regression ] && kind=--regression
  local run="$work/$label/$name/$seed"
  [ -n "$keep" ] && run="$keep/$label/$seed/$name" && rm -rf "$run"
  mkdir -p "$run"
  cp "$data/${name}_train.csv" "$data/${name}_test.csv" "$run/"
  local start status=ok score=NA preds seconds load
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  (cd "$run" && TORVANE_MAX_CORES=$cores "$vennel" experiment --train "${name}_train.csv" \
    --test "${name}_test.csv" --target "$target" "$kind" --scorer "$scorer" --seed "$seed" "$@") \
    >"$run/console.log" 2>&1 || status=failed
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
  # "wall status load_at_start load_at_end cores problem target", as runtime_estimate.py reads it.
  printf '%s %s %s %s %s %s %s\n' "$seconds" "$([ "$status" = ok ] && echo 0 || echo 1)" "$load" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$cores" "$problem" "$target" >"$run/wall.txt"
  preds=$(sed -n 's/^test predictions: //p' "$run/console.log" | tail -n 1)
  if [ "$status" = ok ] && [ -n "$preds" ]; then
    score=$("$score_bin" "$run/${name}_test.csv" "$target" "$preds" "$scorer" 2>>"$run/console.log") || score=NA
  fi
  if [ "$score" = NA ]; then
    { echo "$label $name seed $seed failed:"; tail -n 5 "$run/console.log" | sed 's/^/    /'; } >&2
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$name" "$seed" "$score" "$seconds" "$load" >>"$work/rows.tsv"
}

# One random search: appends "random dataset - score seconds load" to rows.tsv.
search() {  # dataset
  local name=$1 target problem scorer out load
  read -r target problem scorer < <(task_of "$name")
  load=$(cut -d' ' -f1 /proc/loadavg)
  # The engine's workers let idle OpenMP threads spin briefly (GOMP_SPINCOUNT
  # 1000, unless the caller chose a wait policy): the search waits the same way.
  local wait=(GOMP_SPINCOUNT=1000)
  [ -n "${OMP_WAIT_POLICY:-}${GOMP_SPINCOUNT:-}" ] && wait=()
  out=$(env "${wait[@]}" /usr/bin/python3 "$here/bench/peer_random_search.py" "$data/${name}_train.csv" \
    "$data/${name}_test.csv" "$target" "$problem" "$cores" 2>"$work/search_$name.err" | tail -n 1) || out=""
  # "random_search <seconds> <test score>"
  read -r _ seconds score <<<"${out:-x NA NA}"
  printf 'random\t%s\t-\t%s\t%s\t%s\n' "$name" "$score" "$seconds" "$load" >>"$work/rows.tsv"
}

# Runs a job in the background once fewer than $slots are running.
running=0
slot() {
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  "$@" &
  running=$((running + 1))
}

: >"$work/rows.tsv"
for knobs in $tables; do
  case $knobs in
    default) args=() ;;
    interpretability5) args=(--interpretability 5) ;;
    *) echo "unknown table $knobs (default, interpretability5)" >&2; exit 2 ;;
  esac
  for name in $datasets; do
    # Each dataset's search goes in the queue just before its first
    # experiment, so it is timed beside that dataset's experiments at the
    # same load rather than after every experiment has finished.
    if [ "$random_search" = 1 ] && [ ! -e "$work/searched_$name" ]; then
      : >"$work/searched_$name"
      slot search "$name"
    fi
    for seed in $seeds; do slot experiment "$knobs" "$name" "$seed" "${args[@]}"; done
  done
done
wait

/usr/bin/python3 - "$work/rows.tsv" "$data/tasks.tsv" "$data/peers.tsv" "$tables" "$datasets" \
  "${RESULTS:-}" <<'EOF'
import csv, os, sys

rows_path, tasks_path, peers_path, tables, datasets, results_path = sys.argv[1:]
scorer = {r["name"]: r["scorer"] for r in csv.DictReader(open(tasks_path), delimiter="\t")}
peers = {}
for r in csv.DictReader(open(peers_path), delimiter="\t"):
    peers.setdefault(r["dataset"], {})[r["peer"]] = float(r["score"])
runs, search, loads = {}, {}, {}
for table, name, seed, score, seconds, load in csv.reader(open(rows_path), delimiter="\t"):
    if table == "random":
        search[name] = (score, seconds)
    else:
        runs.setdefault((table, name), []).append((int(seed), score, float(seconds)))
    loads[(table, name, seed)] = load


def ratio_of(wall, s_secs):
    try:
        return f"{wall / float(s_secs):.1f}"
    except (ValueError, ZeroDivisionError):
        return "NA"


if results_path:
    # Each run beside the search timed in the same run, written whole then
    # renamed; a target that is no regular file (a device, a pipe) is written
    # in place, never replaced; a link is followed (the file it names is
    # replaced, the link kept), as the engine's writers do.
    def replaced(path):
        # The file a link names, hop by hop; None for a descriptor named
        # through /proc (/dev/stdout), which is written in place.
        for _ in range(40):
            if not os.path.islink(path):
                return path
            where = os.path.dirname(path) or "."
            if os.path.realpath(where).startswith("/proc/"):
                return None
            path = os.path.join(where, os.readlink(path))
        return None

    target = replaced(results_path)
    in_place = target is None or (os.path.exists(target) and not os.path.isfile(target))
    tmp = results_path if in_place else target + ".tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.writer(f, delimiter="\t", lineterminator="\n")
        w.writerow(["table", "dataset", "seed", "score", "seconds", "search_seconds", "search_score",
                    "ratio", "load"])
        for table in tables.split():
            for name in datasets.split():
                s_score, s_secs = search.get(name, ("NA", "NA"))
                for seed, score, secs in sorted(runs.get((table, name), [])):
                    w.writerow([table, name, seed, score, f"{secs:.1f}", s_secs, s_score, ratio_of(secs, s_secs),
                                loads[(table, name, str(seed))]])
        for name in datasets.split():
            if name in search:
                s_score, s_secs = search[name]
                w.writerow(["random", name, "-", s_score, s_secs, s_secs, s_score, "1.0",
                            loads[("random", name, "-")]])
    if not in_place:
        os.replace(tmp, target)
titles = {"default": "default knobs", "interpretability5": "interpretability 5"}
for table in tables.split():
    print(f"== {titles[table]}")
    print(f"{'dataset':<13} {'scorer':<8} {'mean':>11} {'spread':>9} {'seconds':>8} "
          f"{'search s':>8} {'ratio':>6} {'best peer':>11}  beats  per seed")
    wins = count = 0
    for name in datasets.split():
        got = sorted(runs.get((table, name), []))
        scores = [float(s) for _, s, _ in got if s != "NA"]
        hi = scorer[name] == "AUC"
        best = max(peers[name].values()) if hi else min(peers[name].values())
        wall = sum(t for _, _, t in got) / len(got) if got else float("nan")
        s_score, s_secs = search.get(name, ("NA", "NA"))
        ratio = ratio_of(wall, s_secs)
        if scores and len(scores) == len(got):
            mean = sum(scores) / len(scores)
            spread = max(scores) - min(scores)
            verdict = "yes" if (mean > best if hi else mean < best) else "no"
            mean_s, spread_s = f"{mean:.6g}", f"{spread:.4g}"
        else:
            verdict, mean_s, spread_s = "failed", "NA", "NA"
        per_seed = " ".join(f"{seed}:{s} ({t:.0f} s)" for seed, s, t in got)
        print(f"{name:<13} {scorer[name]:<8} {mean_s:>11} {spread_s:>9} {wall:>8.1f} "
              f"{s_secs:>8} {ratio:>6} {best:>11.6g}  {verdict:<5}  {per_seed}")
        count += 1
        wins += verdict == "yes"
    print(f"wins {wins} of {count}")
EOF
