#!/usr/bin/python3
"""Refits recorded XGBoost fits with python3-xgboost: `peer_tuning_refit.py RECORDS SECONDS`.

RECORDS is a directory written by an experiment run with
debug_model_fit_records_dir. The fits that started within SECONDS of the
first recorded fit (the tuning phase, the experiment's first phase with fits)
are fitted again here, one after another, with the same learner parameters,
thread count, rounds, training matrix and evaluation sets. Prints the number
of fits, the sum of their recorded wall times and the wall time of this loop.
"""
import glob
import json
import os
import sys
import time

import numpy as np
import xgboost as xgb

records_dir, window = sys.argv[1], float(sys.argv[2])
records = [json.load(open(p)) for p in glob.glob(os.path.join(records_dir, "fit_*.json"))]
records.sort(key=lambda r: r["start"])
if not records:
    sys.exit("no fit records in %s" % records_dir)
first = records[0]["start"]
chosen = [r for r in records if r["start"] <= first + window]


def matrix(s, missing):
    dtype = np.float64 if s["X"].endswith(".f8") else np.float32
    X = np.fromfile(os.path.join(records_dir, s["X"]), dtype=dtype).reshape(s["rows"], s["cols"])
    y = np.fromfile(os.path.join(records_dir, s["y"]), dtype=np.float32)
    w = np.fromfile(os.path.join(records_dir, s["weight"]), dtype=np.float32) if s["weight"] else None
    return xgb.DMatrix(X, label=y, weight=w, missing=np.nan if missing is None else missing)


recorded = sum(r["end"] - r["start"] for r in chosen)
t0 = time.perf_counter()
for r in chosen:
    params = {k: v for k, v in r["params"]}
    params["nthread"] = r["nthread"]
    params["verbosity"] = 0  # the engine's maps carry keys the learner reports as unused
    dtrain = matrix(r["train"], r["missing"])
    evals = [(matrix(e, r["missing"]), "eval_%d" % i) for i, e in enumerate(r["evals"])]
    xgb.train(params, dtrain, num_boost_round=max(1, r["rounds"]), evals=evals, verbose_eval=False)
secs = time.perf_counter() - t0
print("fits %d" % len(chosen))
print("recorded %.3f" % recorded)
print("refit %.3f" % secs)
