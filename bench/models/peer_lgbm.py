#!/usr/bin/env python3
"""The Python side of compare_lgbm.sh: python3-xgboost's scikit-learn
wrapper on the files lgbm_bench wrote, with the booster parameters it wrote
(NAME_params.json); prints "task fit predict best_iteration" (1-based) and
writes NAME_pred_peer.f32. Debian's python3-xgboost."""
import json
import os
import sys
import time

import numpy as np
import xgboost as xgb

COLS = 50
TASKS = ["binary", "multi"]


def load(d, name):
    return np.fromfile(os.path.join(d, name), dtype=np.float32)


def main():
    d, threads = sys.argv[1], int(sys.argv[2])
    only = sys.argv[3] if len(sys.argv) > 3 else None
    for name in TASKS:
        if only and name != only:
            continue
        X = load(d, name + "_X.f32").reshape(-1, COLS)
        y = load(d, name + "_y.f32")
        Xv = load(d, name + "_Xv.f32").reshape(-1, COLS)
        yv = load(d, name + "_yv.f32")
        Xt = load(d, name + "_Xt.f32").reshape(-1, COLS)
        params = json.load(open(os.path.join(d, name + "_params.json")))
        params = {k: v for k, v in params.items() if v is not None}
        params["n_jobs"] = threads
        est = xgb.XGBClassifier(**params, early_stopping_rounds=10)
        t0 = time.perf_counter()
        est.fit(X, y, eval_set=[(Xv, yv)], verbose=False)
        fit_s = time.perf_counter() - t0
        t0 = time.perf_counter()
        pred = est.predict_proba(Xt, iteration_range=(0, est.best_iteration + 1))
        predict_s = time.perf_counter() - t0
        pred.astype(np.float32).tofile(os.path.join(d, name + "_pred_peer.f32"))
        print(f"{name} {fit_s:.4f} {predict_s:.4f} {est.best_iteration + 1}", flush=True)


if __name__ == "__main__":
    main()
