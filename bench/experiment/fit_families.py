#!/usr/bin/python3
"""Per phase and model family of one experiment: its XGBoost-library fits and
what python3-xgboost takes for the same fits.

    /usr/bin/python3 bench/experiment/fit_families.py RECORDS_DIR TREE_TSV [REFITS]

RECORDS_DIR and TREE_TSV are a run's fit records and process-tree samples as
bench/experiment_phases.sh keeps them (WORK=...; the records need their
matrices, debug_model_fit_records_matrices on, for the refits). A family is
the booster the record names: "gbtree" (depth-wise trees), "lightgbm"
(leaf-wise trees on the histogram booster), "dart" or "gblinear". Per phase
and family it prints the fits, their summed time, the median fit's time, its
rounds and time per round, the threads per fit, and the median training
shape. With REFITS > 0 (default 3) it then refits, per family, the REFITS
fits nearest the family's median time (of the phase with most fits) in
python3-xgboost with the same learner parameters, threads, rounds, training
matrix and evaluation sets, one after the other in this process, and prints
each fit's recorded time against the refit's (ours / peer). A fit's
recorded time spans the whole library fit: its matrices, every round and the
evaluation of each round.
"""
import glob
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from experiment_phases import phase, read_tree, segments  # noqa: E402


def family(params):
    p = dict(params)
    booster = p.get("booster", "gbtree")
    if booster == "gbtree" and p.get("grow_policy") == "lossguide":
        return "lightgbm"
    return booster


def read_records(records_dir):
    out = []
    for path in glob.glob(records_dir + "/fit_*.json"):
        with open(path) as f:
            out.append(json.load(f))
    out.sort(key=lambda r: r["start"])
    return out


def refit(records_dir, r):
    import numpy as np
    import xgboost as xgb

    def matrix(s):
        dtype = np.float64 if s["X"].endswith(".f8") else np.float32
        X = np.fromfile(os.path.join(records_dir, s["X"]), dtype=dtype).reshape(s["rows"], s["cols"])
        y = np.fromfile(os.path.join(records_dir, s["y"]), dtype=np.float32)
        w = np.fromfile(os.path.join(records_dir, s["weight"]), dtype=np.float32) if s["weight"] else None
        missing = np.nan if r["missing"] is None else r["missing"]
        return X, y, w, missing

    params = {k: v for k, v in r["params"]}
    params["nthread"] = r["nthread"]
    params["verbosity"] = 0  # the engine's maps carry keys the learner reports as unused
    params.pop("n_jobs", None)
    t0 = time.perf_counter()
    X, y, w, missing = matrix(r["train"])
    if r["quantised"]:
        dtrain = xgb.QuantileDMatrix(X, label=y, weight=w, missing=missing, max_bin=r["max_bin"],
                                     nthread=r["nthread"])
    else:
        dtrain = xgb.DMatrix(X, label=y, weight=w, missing=missing, nthread=r["nthread"])
    evals = []
    for i, e in enumerate(r["evals"]):
        Xe, ye, we, _ = matrix(e)
        evals.append((xgb.DMatrix(Xe, label=ye, weight=we, missing=missing, nthread=r["nthread"]), "eval_%d" % i))
    t1 = time.perf_counter()
    xgb.train(params, dtrain, num_boost_round=max(1, r["rounds"]), evals=evals, verbose_eval=False)
    return time.perf_counter() - t1 + (t1 - t0)


def main():
    records_dir, tree = sys.argv[1], sys.argv[2]
    refits = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    records = read_records(records_dir)
    segs = segments(read_tree(tree))
    groups = {}
    for r in records:
        mid = (r["start"] + r["end"]) / 2
        ph = next((p for s, e, p in segs if s <= mid < e), segs[-1][2] if segs else "other")
        groups.setdefault((ph, family(r["params"])), []).append(r)
    print(f"{'phase':15s} {'family':9s} {'fits':>5s} {'fit sum s':>10s} {'median s':>9s} {'rounds':>7s} "
          f"{'cap':>5s} {'ms/round':>9s} {'threads':>8s}  median shape")
    seen_phases = []
    for s, e, p in segs:
        if p not in seen_phases:
            seen_phases.append(p)
    for (ph, fam), rs in sorted(groups.items(), key=lambda kv: (seen_phases.index(kv[0][0])
                                                                if kv[0][0] in seen_phases else 99, kv[0][1])):
        secs = [r["end"] - r["start"] for r in rs]
        med = sorted(rs, key=lambda r: r["end"] - r["start"])[len(rs) // 2]
        caps = [r.get("rounds_limit", 0) for r in rs]
        rounds = statistics.median(r["rounds"] for r in rs)
        at_cap = sum(1 for r, c in zip(rs, caps) if c and r["rounds"] >= c)
        per_round = statistics.median(1000 * (r["end"] - r["start"]) / max(1, r["rounds"]) for r in rs)
        th = statistics.median(r["nthread"] for r in rs)
        print(f"{ph:15s} {fam:9s} {len(rs):5d} {sum(secs):10.1f} {med['end'] - med['start']:9.2f} {rounds:7.0f} "
              f"{at_cap:5d} {per_round:9.2f} {th:8.0f}  {med['train']['rows']} x {med['train']['cols']}")
    print("(cap: fits that ran every round they were given; records that name their limit)")
    if refits <= 0:
        return
    print()
    print(f"{'family':9s} {'phase':15s} {'ours s':>8s} {'peer s':>8s} {'ours/peer':>9s} {'rounds':>7s} "
          f"{'threads':>7s}  shape")
    fams = sorted({f for _, f in groups})
    for fam in fams:
        cand = [(ph, rs) for (ph, f), rs in groups.items() if f == fam]
        ph, rs = max(cand, key=lambda c: len(c[1]))
        med = statistics.median(r["end"] - r["start"] for r in rs)
        chosen = sorted(rs, key=lambda r: abs((r["end"] - r["start"]) - med))[:refits]
        for r in chosen:
            if "X" not in r["train"]:
                print(f"{fam:9s} {ph:15s} (records without matrices)")
                break
            ours = r["end"] - r["start"]
            peer = refit(records_dir, r)
            print(f"{fam:9s} {ph:15s} {ours:8.3f} {peer:8.3f} {ours / peer:9.2f} {r['rounds']:7d} {r['nthread']:7d}  "
                  f"{r['train']['rows']} x {r['train']['cols']}")


if __name__ == "__main__":
    main()
