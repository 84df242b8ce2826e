#!/usr/bin/env python3
"""The Python side of compare_xgboost.sh: the library's scikit-learn wrapper
on the files xgb_bench wrote, same parameters (all tasks, or the one named
after THREADS); prints "task fit predict
best_iteration" and writes NAME_pred_peer.f32. Debian's python3-xgboost."""
import os
import sys
import time

import numpy as np
import xgboost as xgb

COLS = 50
TASKS = [("binary", 2, 100), ("multi", 5, 50), ("regression", 0, 100)]


def load(d, name):
    return np.fromfile(os.path.join(d, name), dtype=np.float32)


def main():
    d, threads = sys.argv[1], int(sys.argv[2])
    only = sys.argv[3] if len(sys.argv) > 3 else None
    for name, classes, n_estimators in TASKS:
        if only and name != only:
            continue
        X = load(d, name + "_X.f32").reshape(-1, COLS)
        y = load(d, name + "_y.f32")
        Xv = load(d, name + "_Xv.f32").reshape(-1, COLS)
        yv = load(d, name + "_yv.f32")
        Xt = load(d, name + "_Xt.f32").reshape(-1, COLS)
        metric = "logloss" if classes == 2 else ("mlogloss" if classes > 2 else "rmse")
        params = dict(n_estimators=n_estimators, max_depth=6, learning_rate=0.1, tree_method="hist",
                      n_jobs=threads, random_state=0, eval_metric=metric, early_stopping_rounds=10)
        est = xgb.XGBClassifier(**params) if classes else xgb.XGBRegressor(**params)
        t0 = time.perf_counter()
        est.fit(X, y, eval_set=[(Xv, yv)], verbose=False)
        fit_s = time.perf_counter() - t0
        t0 = time.perf_counter()
        pred = est.predict_proba(Xt) if classes else est.predict(Xt)
        predict_s = time.perf_counter() - t0
        pred.astype(np.float32).tofile(os.path.join(d, name + "_pred_peer.f32"))
        print(f"{name} {fit_s:.4f} {predict_s:.4f} {est.best_iteration}", flush=True)


if __name__ == "__main__":
    main()
