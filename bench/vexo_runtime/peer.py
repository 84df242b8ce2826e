#!/usr/bin/env python3
"""The Python side of compare.sh.

    peer.py gen DIR ROWS THREADS   # data, model and map into DIR
    peer.py run DIR THREADS        # the peer's steps, timed

The data: ROWS x 50 float64 columns (X.f64, row-major) and a category column
of 1,000 levels (cat.txt, one level name per row). The steps, as the runtime
runs them: the 50 columns cast to float32, StandardScaler.transform of the
50 columns, Series.map of the category through a 1,000-entry dict, and
Booster.predict(output_margin=True) of 500 depth-6 trees on the float32
columns. "run" prints "peer SECONDS" and writes the margins (margins_peer.f32).
Debian's python3-numpy, python3-pandas, python3-sklearn, python3-xgboost."""
import os
import sys
import time

import numpy as np
import pandas as pd
import xgboost as xgb
from sklearn.preprocessing import StandardScaler

COLS = 50
LEVELS = 1000


def gen(d, rows, threads):
    rng = np.random.RandomState(0)
    X = rng.normal(size=(rows, COLS))
    X.tofile(os.path.join(d, "X.f64"))
    codes = rng.randint(0, LEVELS, size=rows)
    with open(os.path.join(d, "cat.txt"), "w") as f:
        f.write("\n".join("L%d" % c for c in codes))
        f.write("\n")
    n = min(rows, 50000)
    y = X[:n, 0] + 0.5 * X[:n, 1] * X[:n, 2] + rng.normal(scale=0.1, size=n)
    booster = xgb.train({"max_depth": 6, "eta": 0.05, "nthread": threads, "seed": 0, "tree_method": "hist"},
                        xgb.DMatrix(X[:n].astype(np.float32), label=y), 500)
    with open(os.path.join(d, "model.json"), "wb") as f:
        f.write(booster.save_raw("json"))
    sc = StandardScaler().fit(X[:n])
    np.array([sc.mean_, sc.scale_]).tofile(os.path.join(d, "scaler.f64"))
    values = rng.normal(size=LEVELS)
    values.tofile(os.path.join(d, "map_values.f64"))


def run(d, threads):
    X = np.fromfile(os.path.join(d, "X.f64")).reshape(-1, COLS)
    df = pd.DataFrame(X, columns=["c%d" % i for i in range(COLS)])
    with open(os.path.join(d, "cat.txt")) as f:
        df["cat"] = f.read().split("\n")[:-1]
    mean, scale = np.fromfile(os.path.join(d, "scaler.f64")).reshape(2, COLS)
    sc = StandardScaler()
    sc.mean_, sc.scale_, sc.var_, sc.n_features_in_ = mean, scale, scale ** 2, COLS
    sc.n_samples_seen_ = 1
    mapping = dict(("L%d" % i, v) for i, v in enumerate(np.fromfile(os.path.join(d, "map_values.f64"))))
    booster = xgb.Booster(model_file=os.path.join(d, "model.json"))
    booster.set_param({"nthread": threads})
    cols = ["c%d" % i for i in range(COLS)]
    t0 = time.perf_counter()
    X32 = df[cols].astype(np.float32)
    scaled = sc.transform(df[cols].values)
    mapped = df["cat"].map(mapping)
    margins = booster.predict(xgb.DMatrix(X32.values, nthread=threads), output_margin=True)
    t = time.perf_counter() - t0
    assert scaled.shape == (len(df), COLS) and mapped.notna().all()
    np.asarray(margins, dtype=np.float32).tofile(os.path.join(d, "margins_peer.f32"))
    print("peer %.3f" % t)


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        run(sys.argv[2], int(sys.argv[3]))
