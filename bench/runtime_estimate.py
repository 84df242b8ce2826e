#!/usr/bin/python3
"""The preview's runtime estimate against the real wall of experiment runs.

    /usr/bin/python3 bench/runtime_estimate.py ESTIMATE_BENCH RUN_DIR ...

Each RUN_DIR is one experiment as bench/runtime_estimate.sh leaves it: its
wall.txt ("wall exit load_at_start load_at_end cores problem target"), the
training file, the experiment's log (tmp/vennel_experiment_<id>.log, whose
preview line gives the shape and knobs) and its folder (timing.json). The experiment's facts (rows and columns as the preview shows
them, the knobs, the classes of the training file's target, and the columns'
facts the preview gives the estimate, counted here on the training file as
the experiment counts them: its categorical columns and their mean distinct
values up to the histogram bins, the target left out) go to
ESTIMATE_BENCH (runtime_estimate_bench) under the run's cores, with the
mean of the host's load at the run's start and end; its estimate
is printed beside the wall, with their ratio, and phase by phase beside the
phases' walls of timing.json (tuning: target transform and model tuning with
the pre-pruning; final: the final pipeline with the scorers' building).

A run stopped by a time limit (exit status not 0) counts its wall as a lower
bound: its ratio reads ">=" when the estimate is below the wall.

With --fit first, also prints what the cost constants of
src/vennelcore/evolution/search/runtime_costs.h are fitted from: per run the
search phases' wall per model and the final pipeline's (divided by the
contention the estimate reckons from the run's load), against the work of
one such model as the estimate reckons it (rows, with a tree family's node
work beside them, times the features a fit sees times the trees, weighed by
the families' factors), and for each the least-squares line
through the finished runs (wall per model = a + b x work), turned into the
constants by the runs' busy threads: model_seconds and tree_ns_per_cell,
final_model_seconds and final_ns_per_cell.

With --fits first (after --fit, if both), also prints per run the search's
fit records of the experiment log, by phase (transform: a regression's
target-transform tuning; tuning; evolution) and family: the fits, and the
geometric means of the rounds each ran, the features it saw and its
seconds: what the costs' exponents and factors are read from.
"""
import csv
import glob
import json
import math
import os
import re
import subprocess
import sys


def preview_facts(path):
    # The experiment log holds the preview's lines as one list.
    text = next(line for line in open(path, errors="replace") if "'ACCURACY [" in line)
    knob = lambda name: int(re.search(name + r" \[(\d+)/10\]", text).group(1))
    m = re.search(r"Training data size: \*([\d,]+) rows, ([\d,]+) cols\*", text)
    est = re.search(r"Estimated runtime: \*([^*]*)\*", text)
    return {
        "rows": int(m.group(1).replace(",", "")),
        "cols": int(m.group(2).replace(",", "")),
        "accuracy": knob("ACCURACY"),
        "time": knob("TIME"),
        "interpretability": knob("INTERPRETABILITY"),
        "preview_text": est.group(1) if est else "-",
    }


def classes_of(train_path, target, problem):
    if problem == "regression":
        return 1
    with open(train_path, newline="") as f:
        return len({r[target] for r in csv.DictReader(f)})


HISTOGRAM_BINS = 256  # kHistogramBins of runtime_estimate.h


def column_facts(train_path, target):
    """(categorical columns, mean bins) of the training file's columns but the target: a column is
    categorical when a value of it is not a number; its bins are its distinct non-empty values, counted
    on the rows the experiment's preview counts them on (preview_columns), at most HISTOGRAM_BINS."""
    with open(train_path, newline="") as f:
        rows = list(csv.DictReader(f))
    cols = [c for c in (rows[0].keys() if rows else []) if c != target]
    if not rows or not cols:
        return 0, 0.0
    most = min(20000, max(1000, 10_000_000 // len(cols)))
    sample = rows if len(rows) <= most else [rows[int(math.fmod(k * 0.6180339887498949, 1.0) * len(rows))]
                                             for k in range(most)]
    categorical, bins = 0, 0
    for c in cols:
        values = {r[c] for r in sample if r[c] != ""}
        numeric = True
        for v in values:
            try:
                float(v)
            except ValueError:
                numeric = False
                break
        categorical += not numeric
        bins += min(len(values), HISTOGRAM_BINS)
    return categorical, bins / len(cols)


def bench_facts(bench, run, facts, classes, target, cores, load):
    """The estimate's fields for one run, from ESTIMATE_BENCH."""
    name = os.path.basename(run.rstrip("/"))
    categorical, bins = column_facts(f"{run}/{name}_train.csv", target)
    out = subprocess.run([bench, str(facts["rows"]), str(facts["cols"]), str(classes),
                          str(facts["accuracy"]), str(facts["time"]), str(facts["interpretability"]),
                          f"{load:.2f}", str(categorical), f"{bins:.2f}"],
                         env=dict(os.environ, TORVANE_MAX_CORES=cores), capture_output=True, text=True,
                         check=True).stdout
    fields, _, text = out.strip().partition(" text=")  # the text comes last and may hold blanks
    est = dict(kv.split("=", 1) for kv in fields.split())
    est["text"] = text
    return est


def phase_walls(timing_path):
    if not os.path.exists(timing_path):
        return {}
    t = json.load(open(timing_path))
    length = lambda *names: sum(float(t[n]["length"]) for n in names if n in t)
    return {
        "tuning": length("Backend tuning", "Target transform tuning", "Model and feature tuning",
                         "Feature pre-pruning"),
        "evolution": length("Feature evolution"),
        "final": length("Final pipeline training", "Python scorer building", "Vexo scorer building"),
    }


FIT_RECORD = re.compile(r"model name: *(\w+),.*model iterations: *(\d+), model transformed features: *(\d+), "
                        r"total model time: *[\d.e+-]+, fit model time: *([\d.e+-]+)")


ITERATION_TIMES = re.compile(r"Iteration: \S+ : Munge time: *[\d.e+-]+, Train time: *([\d.e+-]+)")


def fit_records(log_path, skip_cached=False):
    """Per (phase, family) the search's fits as (rounds, features, seconds).

    A scored individual whose models come from the cache is logged with the
    times its models took when they were trained. With skip_cached, the model
    lines of an iteration whose training took less than half its slowest
    model's logged time are such repeats and are left out."""
    phase, groups, pending = "tuning", {}, []

    def keep(lines):
        for ph, fam, fit in lines:
            groups.setdefault((ph, fam), []).append(fit)

    for line in open(log_path, errors="replace"):
        if "target transform tuning models" in line:
            phase = "transform"
        elif "Parameter & feature tuning models" in line:
            phase = "tuning"
        elif "Feature Evolution..." in line:
            phase = "evolution"
        elif "for final model" in line:
            break
        m = FIT_RECORD.search(line)
        if m and int(m.group(2)) > 0 and float(m.group(4)) > 0:
            pending.append((phase, m.group(1), (int(m.group(2)), int(m.group(3)), float(m.group(4)))))
            if not skip_cached:
                keep(pending)
                pending = []
            continue
        t = ITERATION_TIMES.search(line) if skip_cached else None
        if t and pending:
            if float(t.group(1)) >= 0.5 * max(f[2][2] for f in pending):
                keep(pending)
            pending = []
    keep(pending)
    return groups


def print_fit_records(name, log_path):
    geo = lambda xs: math.exp(sum(math.log(max(x, 1e-9)) for x in xs) / len(xs))
    for (phase, family), fits in sorted(fit_records(log_path).items()):
        print(f"  {name:13s} {phase:9s} {family:9s} {len(fits):5d} fits: rounds {geo([f[0] for f in fits]):6.0f}  "
              f"features {geo([f[1] for f in fits]):6.1f}  seconds {geo([f[2] for f in fits]):7.3f}")


def line_fit(points):
    """Least squares a + b x through (x, y) points, weighted by 1/y (relative errors)."""
    if len(points) < 2:
        return float("nan"), float("nan")
    w = [1 / max(y, 1e-9) ** 2 for _, y in points]
    sw = sum(w)
    sx = sum(wi * x for wi, (x, _) in zip(w, points))
    sy = sum(wi * y for wi, (_, y) in zip(w, points))
    sxx = sum(wi * x * x for wi, (x, _) in zip(w, points))
    sxy = sum(wi * x * y for wi, (x, y) in zip(w, points))
    d = sw * sxx - sx * sx
    if d == 0:
        return sy / sw, 0.0
    b = (sw * sxy - sx * sy) / d
    return (sy - b * sx) / sw, b


def main():
    args = sys.argv[1:]
    fit = args[:1] == ["--fit"]
    args = args[1:] if fit else args
    fits = args[:1] == ["--fits"]
    args = args[1:] if fits else args
    bench, runs = args[0], args[1:]
    search_points, final_points = [], []
    head = (f"{'dataset':13s} {'rows x cols':>12s} {'cls':>3s} {'load':>5s} {'wall s':>7s} {'estimate':>8s} "
            f"{'est/wall':>8s}  {'estimate text':18s} tuning s (real/est)  evolution s  final s")
    print("(load: the host's 1-minute load average, mean of the run's start and end)")
    print(head)
    within = counted = 0
    for run in runs:
        name = os.path.basename(run.rstrip("/"))
        if not os.path.exists(f"{run}/wall.txt"):
            print(f"{name:13s} not finished (no wall.txt)")
            continue
        wall, status, load, load_end, cores, problem, target = open(f"{run}/wall.txt").read().split()
        wall = float(wall)
        load = (float(load) + float(load_end)) / 2
        logs = [p for p in glob.glob(f"{run}/tmp/vennel_experiment_*.log") if not p.endswith("_anonymized.log")]
        if not logs:
            print(f"{name:13s} no experiment log")
            continue
        tmp = logs[0][: -len(".log")]
        facts = preview_facts(logs[0])
        classes = classes_of(f"{run}/{name}_train.csv", target, problem)
        est = bench_facts(bench, run, facts, classes, target, cores, load)
        total = float(est["total"])
        ratio = total / wall
        stopped = status != "0"
        mark = ">=" if stopped and ratio < 1 else "  "
        ok = 0.5 <= ratio <= 2 or (stopped and ratio >= 0.5)
        within += ok
        counted += 1
        real = phase_walls(f"{tmp}/timing.json")
        phases = "  ".join(f"{real.get(p, float('nan')):7.1f}/{float(est[p]):<7.1f}"
                           for p in ("tuning", "evolution", "final"))
        print(f"{name:13s} {facts['rows']:>6d} x {facts['cols']:<4d} {classes:>3d} {float(load):5.1f} {wall:7.1f} "
              f"{total:8.1f} {mark}{ratio:6.2f}  {est['text']:18s} {phases}")
        if fits:
            print_fit_records(name, logs[0])
        if fit and real and not stopped:
            # Per model on a quiet host: the walls over the contention they met.
            busy, quiet = float(est["busy"]), float(est["contention"])
            search_models = int(est["tuning_models"]) + int(est["evolution_models"])
            if search_models:
                search_points.append((float(est["search_work"]),
                                      (real["tuning"] + real["evolution"]) / search_models / quiet))
            if int(est["final_models"]):
                final_points.append((float(est["final_work"]), real["final"] / int(est["final_models"]) / quiet))
    print(f"within 2x: {within} of {counted}")
    if fit:
        for what, names, points in (("search", ("model_seconds", "tree_ns_per_cell"), search_points),
                                    ("final", ("final_model_seconds", "final_ns_per_cell"), final_points)):
            a, b = line_fit(points)
            print(f"{what}: wall per model = {a:.4g} s + {b:.4g} s x work; {names[0]} = {a * busy:.3g}, "
                  f"{names[1]} = {b * busy * 1e9:.3g} (work:wall " +
                  ", ".join(f"{x:.0f}:{y:.3g}" for x, y in points) + ")")


if __name__ == "__main__":
    main()
