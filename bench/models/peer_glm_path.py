#!/usr/bin/env python3
"""The Python side of compare_glm_path.sh: the same regularisation path
(standard scaling, 10 penalty pairs from (1.0, 0.5) down to 1e-4 of them,
each fitted with the library's scikit-learn wrapper on the linear booster
with early stopping, a step kept when its log loss at its best round beats
the best by more than the tolerance, the path ended after more than 3 steps
without improvement) on the files glm_path_bench wrote. Prints
"glm_path fit_seconds chosen_step" and writes coef_peer.f64.
Debian's python3-xgboost and python3-sklearn."""
import math
import os
import sys
import time

import numpy as np
import xgboost as xgb
from sklearn.preprocessing import StandardScaler

COLS = 50


def load(d, name):
    return np.fromfile(os.path.join(d, name), dtype=np.float32).astype(np.float64)


def main():
    d, threads = sys.argv[1], int(sys.argv[2])
    X, y = load(d, "X.f32").reshape(-1, COLS), load(d, "y.f32")
    Xv, yv = load(d, "Xv.f32").reshape(-1, COLS), load(d, "yv.f32")
    t0 = time.perf_counter()
    scaler = StandardScaler().fit(X)
    Xs, Xvs = scaler.transform(X), scaler.transform(Xv)
    est = xgb.XGBClassifier(booster="gblinear", updater="coord_descent", objective="binary:logistic",
                            learning_rate=0.5, n_estimators=20, n_jobs=threads, random_state=0,
                            tolerance=1e-4, eval_metric="logloss", early_stopping_rounds=5)
    n, tol = 10, 1e-4
    dlambda = math.log10(1e-4) / (n - 1.0)
    best, kept, worse = None, None, 0
    for i in range(n):
        f = np.power(10.0, dlambda * i)
        est.set_params(reg_lambda=1.0 * f, reg_alpha=0.5 * f)
        est.fit(Xs, y, eval_set=[(Xvs, yv)], verbose=False)
        score = est.evals_result()["validation_0"]["logloss"][est.best_iteration]
        if best is None or best > score + tol:
            best, kept, worse = score, (i, est.get_booster().copy()), 0
        else:
            worse += 1
            if 3 < worse:
                break
    fit_s = time.perf_counter() - t0
    dump = kept[1].get_dump()[0]
    k = len(dump[: dump.index("\nweight:")].split("\n")) - 1
    coef = [abs(float("{:.6f}".format(float(w)))) for w in dump.split("\n")[k + 2 : -1]]
    np.asarray(coef, dtype=np.float64).tofile(os.path.join(d, "coef_peer.f64"))
    print(f"glm_path {fit_s:.4f} {kept[0]}", flush=True)


if __name__ == "__main__":
    main()
