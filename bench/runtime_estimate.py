#!/usr/bin/python3
"""The preview's runtime estimate against the real wall of experiment runs.

    /usr/bin/python3 bench/runtime_estimate.py ESTIMATE_BENCH RUN_DIR ...

Each RUN_DIR is one experiment as bench/runtime_estimate.sh leaves it: its
wall.txt ("wall exit load_at_start load_at_end cores problem target"), the
training file, the experiment's log (tmp/vennel_experiment_<id>.log, whose
preview line gives the shape and knobs) and its folder (timing.json). The experiment's facts (rows and columns as the preview shows
them, the knobs, the classes of the training file's target) go to
ESTIMATE_BENCH (runtime_estimate_bench) under the run's cores; its estimate
is printed beside the wall, with their ratio, and phase by phase beside the
phases' walls of timing.json (tuning: target transform and model tuning with
the pre-pruning; final: the final pipeline with the scorers' building).

A run stopped by a time limit (exit status not 0) counts its wall as a lower
bound: its ratio reads ">=" when the estimate is below the wall.
"""
import csv
import glob
import json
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


def main():
    bench, runs = sys.argv[1], sys.argv[2:]
    head = (f"{'dataset':13s} {'rows x cols':>12s} {'cls':>3s} {'load':>5s} {'wall s':>7s} {'estimate':>8s} "
            f"{'est/wall':>8s}  {'preview text':18s} tuning s (real/est)  evolution s  final s")
    print(head)
    within = 0
    for run in runs:
        name = os.path.basename(run.rstrip("/"))
        wall, status, load, _, cores, problem, target = open(f"{run}/wall.txt").read().split()
        wall = float(wall)
        logs = [p for p in glob.glob(f"{run}/tmp/vennel_experiment_*.log") if not p.endswith("_anonymized.log")]
        if not logs:
            print(f"{name:13s} no experiment log")
            continue
        tmp = logs[0][: -len(".log")]
        facts = preview_facts(logs[0])
        classes = classes_of(f"{run}/{name}_train.csv", target, problem)
        out = subprocess.run([bench, str(facts["rows"]), str(facts["cols"]), str(classes),
                              str(facts["accuracy"]), str(facts["time"]), str(facts["interpretability"])],
                             env=dict(os.environ, TORVANE_MAX_CORES=cores), capture_output=True, text=True,
                             check=True).stdout
        est = dict(kv.split("=", 1) for kv in out.split())
        total = float(est["total"])
        ratio = total / wall
        stopped = status != "0"
        mark = ">=" if stopped and ratio < 1 else "  "
        ok = 0.5 <= ratio <= 2 or (stopped and ratio >= 0.5)
        within += ok
        real = phase_walls(f"{tmp}/timing.json")
        phases = "  ".join(f"{real.get(p, float('nan')):7.1f}/{float(est[p]):<7.1f}"
                           for p in ("tuning", "evolution", "final"))
        print(f"{name:13s} {facts['rows']:>6d} x {facts['cols']:<4d} {classes:>3d} {float(load):5.1f} {wall:7.1f} "
              f"{total:8.1f} {mark}{ratio:6.2f}  {facts['preview_text']:18s} {phases}")
    print(f"within 2x: {within} of {len(runs)}")


if __name__ == "__main__":
    main()
