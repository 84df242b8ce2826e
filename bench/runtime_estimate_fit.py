#!/usr/bin/python3
"""Searches the cost constants of the preview's runtime estimate again, on runs.

    /usr/bin/python3 bench/runtime_estimate_fit.py [--trained] [--margin X] ESTIMATE_BENCH RUN_DIR ...

RUN_DIRs as bench/runtime_estimate.py reads them (finished runs only; the
others are skipped). Each run's counting facts (models per phase, rows a fit
trains on, threads, families) come from ESTIMATE_BENCH as there; the
estimate itself is computed here again, a copy of estimate_runtime
(src/vennelcore/evolution/search/runtime_estimate.cpp) that must change with
it, so that the constants of runtime_costs.h can be searched: together, from
the values they hold now, for the most runs within 2x of their walls, each
phase's estimate still close to its wall (a small weight on their squared
log ratios; the count is a smooth one, a run counting as out from about
the --margin on, 1.85x unless given: a margin nearer 2x lets the search
reach a narrower window, as a set whose seeds' walls differ almost
fourfold asks). A run whose evolution stopped early by convergence ("N of M
models trained") has its evolution phase compared at the models it trained,
and its total as the preview gives it, at all the evolution's models (the
preview cannot know of the stop, yet its estimate is what is read), unless
--trained is given: then its total counts at the models it trained. Of the
values now and the restarts' results, the one with the most runs within 2x
is kept.

Prints the constants found and, per run, the estimate's ratio to the wall
before and after, with the count within 2x of each.
"""
import glob
import json
import math
import os
import re
import sys

import numpy as np
from scipy.optimize import minimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runtime_estimate as bench_lines  # noqa: E402

COSTS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "vennelcore", "evolution", "search",
                       "runtime_costs.h")
SEARCHED = ("model_seconds", "tree_ns_per_cell", "column_exponent", "categorical_features", "bins_exponent",
            "regression_bins_exponent", "node_rows_per_bin", "full_tree_rows", "target_transform_rounds",
            "class_exponent", "regression_trees_factor", "evolution_column_growth", "final_model_seconds",
            "final_ns_per_cell")


def read_costs():
    text = open(COSTS_H).read()
    body = text[text.index("kRuntimeCosts = {"):]
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"\.(\w+) = ([-\d.e+]+),", body)}


def run_facts(bench, run):
    name = os.path.basename(run.rstrip("/"))
    if not os.path.exists(f"{run}/wall.txt"):
        return None
    wall, status, load, load_end, cores, problem, target = open(f"{run}/wall.txt").read().split()
    logs = [p for p in glob.glob(f"{run}/tmp/vennel_experiment_*.log") if not p.endswith("_anonymized.log")]
    if status != "0" or not logs or not os.path.exists(logs[0][: -len(".log")] + "/timing.json"):
        return None
    facts = bench_lines.preview_facts(logs[0])
    preview = next(line for line in open(logs[0], errors="replace") if "'ACCURACY [" in line)
    log_text = open(logs[0], errors="replace").read()
    trained = re.search(r"Feature evolution: [\d.]+ secs \((\d+) of (\d+) models trained\)", log_text)
    classes = bench_lines.classes_of(f"{run}/{name}_train.csv", target, problem)
    load = (float(load) + float(load_end)) / 2
    est = bench_lines.bench_facts(bench, run, facts, classes, target, cores, load)
    return {"run": run, "name": name, "wall": float(wall), "load": load, "classes": classes,
            "rows": facts["rows"], "cols": facts["cols"],
            "individuals": int(re.search(r"\*(\d+) individuals\*", preview).group(1)),
            "trained_share": int(trained.group(1)) / int(trained.group(2)) if trained else 1.0,
            "phases": bench_lines.phase_walls(logs[0][: -len(".log")] + "/timing.json"), "est": est}


def estimate(r, k, host_cpus):
    """estimate_runtime of runtime_estimate.cpp, phase by phase."""
    e = r["est"]
    rows, cols, c = r["rows"], r["cols"], r["classes"]
    threads = int(e["threads"])
    busy = 1 + k["parallel_efficiency"] * (threads - 1)
    search_rows, fold_rows = float(e["search_rows"]), float(e["final_fold_rows"])
    boosters = e["boosters"].split(",")
    mean_bins = float(e["mean_bins"])
    bins = max(1.0, min(mean_bins, bench_lines.HISTOGRAM_BINS) if mean_bins > 0 else k["bins_reference"])
    exponent = k["bins_exponent"] + (k["regression_bins_exponent"] if c <= 1 else 0.0)
    g = (bins / k["bins_reference"]) ** exponent
    factor = {"gbtree": g, "dart": g, "lightgbm": k["lightgbm_factor"] * g, "gblinear": k["glm_fit_factor"]}

    def work_rows(mix, rws, factors=factor, tree_rows=None):
        """The rows of a model's work for the families of mix (family, share): a tree family's node work
        beside its rows (tree_rows when given), a classification's trees growing their nodes up to
        full_tree_rows."""
        nodes = k["node_rows_per_bin"] * bins * (1.0 if c <= 1 else min(1.0, rws / k["full_tree_rows"]))
        tree = rws if tree_rows is None else tree_rows
        return sum(share * factors[b] * (rws if b == "gblinear" else tree + nodes) for b, share in mix)

    extra_glm = e["tuning_glm"] == "1" and "gblinear" not in boosters
    tuning_families = boosters + (["gblinear"] if extra_glm else [])
    tuning_mix = [(b, 1 / len(tuning_families)) for b in tuning_families]
    kept_mix = [(b, 1 / len(boosters)) for b in boosters]
    if extra_glm and r["individuals"] > 1:
        glm_share = 1 / r["individuals"]
        kept_mix = [(b, (1 - glm_share) * share) for b, share in kept_mix] + [("gblinear", glm_share)]
    if c <= 1:
        trees = k["regression_trees_factor"]
    elif c == 2:
        trees = 1.0
    elif c <= k["many_classes"]:
        trees = c ** k["class_exponent"]
    else:
        trees = k["many_classes"] ** k["class_exponent"] * c / k["many_classes"]
    categorical_share = min(1.0, int(e["categorical_cols"]) / cols)
    tuning_features = cols ** k["column_exponent"] * (1 + k["categorical_features"] * categorical_share)
    evolution_features = k["evolution_column_growth"] * tuning_features
    final_models = int(e["final_models"])
    final_rows = fold_rows if final_models > 1 else rows
    tuning_work = work_rows(tuning_mix, search_rows) * tuning_features * trees
    # A regression's target transforms: the run's own family on the columns as they come; a tree family's
    # fits, at the lowest learning rate, run their rounds whatever the data: the root of their rows against
    # target_transform_rows beside their nodes, the histograms' part of the bins.
    own = boosters[0]
    if own == "gblinear":
        target_transform_work = work_rows([(own, 1.0)], search_rows) * cols ** k["column_exponent"] * trees
    else:
        g_histograms = (bins / k["bins_reference"]) ** k["bins_exponent"]
        tt_factor = {"gbtree": g_histograms, "dart": g_histograms, "lightgbm": k["lightgbm_factor"] * g_histograms}
        target_transform_work = (work_rows([(own, 1.0)], search_rows, tt_factor,
                                           math.sqrt(search_rows * k["target_transform_rows"]))
                                 * cols ** k["column_exponent"] * k["target_transform_rounds"])
    target_transform_models = int(e.get("target_transform_models", 0))
    evolution_work = work_rows(kept_mix, search_rows) * evolution_features * trees
    final_work = work_rows(kept_mix, final_rows) * evolution_features * trees
    contention = max(1.0, (max(0.0, r["load"]) + threads) / host_cpus)
    p = {
        "setup": k["setup_seconds"] + 1e-9 * k["setup_ns_per_cell"] * rows * cols,
        "tuning": ((int(e["tuning_models"]) - target_transform_models)
                   * (k["model_seconds"] + 1e-9 * k["tree_ns_per_cell"] * tuning_work)
                   + target_transform_models
                   * (k["model_seconds"] + 1e-9 * k["tree_ns_per_cell"] * target_transform_work)) / busy,
        "evolution": int(e["evolution_models"]) * (k["model_seconds"] + 1e-9 * k["tree_ns_per_cell"] * evolution_work)
        / busy + int(e["iterations"]) * k["iteration_seconds"],
        "final": final_models * (k["final_model_seconds"] + 1e-9 * k["final_ns_per_cell"] * final_work) / busy
        + k["final_seconds"],
    }
    p = {n: v * contention for n, v in p.items()}
    p["total"] = sum(p.values())
    return p


def loss(k, runs, host_cpus, trained_totals, phase_weight=0.3, margin=math.log(1.85)):
    s = 0.0
    for r in runs:
        p = estimate(r, k, host_cpus)
        evolution = p["evolution"] * r["trained_share"]
        total = p["total"] - p["evolution"] + evolution if trained_totals else p["total"]
        lr = math.log(total / r["wall"])
        s += 1 / (1 + math.exp(-max(-50.0, min(50.0, 25 * (abs(lr) - margin))))) + 0.03 * lr * lr
        for phase, v in (("tuning", p["tuning"]), ("evolution", evolution), ("final", p["final"])):
            if r["phases"].get(phase, 0) > 0.5:
                s += phase_weight * math.log(v / r["phases"][phase]) ** 2
    return s


def main():
    args = sys.argv[1:]
    trained_totals = args[:1] == ["--trained"]
    args = args[1:] if trained_totals else args
    margin = math.log(1.85)
    if args[:1] == ["--margin"]:
        margin, args = math.log(float(args[1])), args[2:]
    bench, dirs = args[0], args[1:]
    runs = [r for r in (run_facts(bench, d) for d in dirs) if r]
    host_cpus = os.cpu_count()
    k0 = read_costs()

    def unpack(x):
        k = dict(k0)
        k.update({n: math.exp(v) for n, v in zip(SEARCHED, x)})
        return k

    def objective(x):
        try:
            return loss(unpack(x), runs, host_cpus, trained_totals, margin=margin)
        except (OverflowError, ValueError, ZeroDivisionError):
            return 1e12

    def count(k):
        return sum(0.5 <= estimate(r, k, host_cpus)["total"] / r["wall"] <= 2 for r in runs)

    x = np.array([math.log(k0[n]) for n in SEARCHED])
    best = ((count(unpack(x)), -objective(x)), x)  # the values now, unless a restart does better
    for restart in range(6):
        res = minimize(objective, x, method="Nelder-Mead",
                       options=dict(maxiter=20000, maxfev=20000, xatol=1e-4, fatol=1e-7))
        score = (count(unpack(res.x)), -res.fun)
        if score > best[0]:
            best = (score, res.x)
        x = best[1] + np.random.default_rng(restart).normal(0, 0.2, len(best[1]))
    k = unpack(best[1])
    print("constants found: " + ", ".join(f"{n} = {k[n]:.3g}" for n in SEARCHED))
    within = {"before": 0, "after": 0}
    for r in runs:
        ratios = {w: estimate(r, kk, host_cpus)["total"] / r["wall"] for w, kk in (("before", k0), ("after", k))}
        for w, v in ratios.items():
            within[w] += 0.5 <= v <= 2
        print(f"{r['name']:13s} {r['wall']:8.1f} s  est/wall {ratios['before']:5.2f} -> {ratios['after']:5.2f}"
              + ("" if r["trained_share"] == 1 else f"  (evolution trained {r['trained_share']:.2f} of its models)"))
    print(f"within 2x: {within['before']} of {len(runs)} before, {within['after']} after")
    json.dump({n: k[n] for n in SEARCHED}, sys.stderr)
    print(file=sys.stderr)


if __name__ == "__main__":
    main()
