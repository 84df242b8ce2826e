#!/usr/bin/python3
# The peer of shapley_bench.cpp: writes the data (X.f64, y.f64 in DATA_DIR),
# trains the same booster with python3-xgboost (untimed), then times the
# predictions, predict(pred_contribs=True), the column means as JSON, the
# contributions as CSV and the per-row reason codes (NumPy argsort, pandas
# to_csv). Prints "shapley_files_seconds <s>", the best of three runs.
#   peer_shapley.py DATA_DIR THREADS
import os
import sys
import time

import numpy as np
import pandas as pd
import xgboost as xgb

out, threads = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(out, "peer"), exist_ok=True)
n, p = 100000, 100
rng = np.random.RandomState(51)
X = rng.normal(size=(n, p))
w = rng.normal(size=p) * (np.arange(p) < 20)
y = ((X @ w + 0.5 * rng.normal(size=n)) > 0).astype(np.float64)
X.astype("<f8").tofile(os.path.join(out, "X.f64"))
y.astype("<f8").tofile(os.path.join(out, "y.f64"))
names = ["f%d" % j for j in range(p)]
dm = xgb.DMatrix(X, label=y, feature_names=names, nthread=threads)
bst = xgb.train({"objective": "binary:logistic", "max_depth": 6, "eta": 0.1, "tree_method": "hist",
                 "nthread": threads}, dm, num_boost_round=100)


def files():
    d = xgb.DMatrix(X, feature_names=names, nthread=threads)
    bst.predict(d)
    contribs = bst.predict(d, pred_contribs=True)
    shap = pd.DataFrame(contribs, columns=names + ["bias"])
    means = shap.mean()
    bias = means.pop("bias")
    means = means.sort_values(ascending=False)
    means["bias"] = bias
    with open(os.path.join(out, "peer", "shapley_globalvarimp.json"), "w") as f:
        f.write(means.to_json())
    shap.to_csv(os.path.join(out, "peer", "shapley.csv"), index=False)
    feats = contribs[:, :-1]
    order = np.argsort(-feats, axis=1, kind="stable")
    ranked_names = np.array(names, dtype=object)[order]
    ranked = np.take_along_axis(feats, order, axis=1)
    cols = {}
    for k in range(p):
        cols["name_%d" % (k + 1)] = ranked_names[:, k]
        cols["contrib_%d" % (k + 1)] = ranked[:, k]
    cols["bias"] = contribs[:, -1]
    pd.DataFrame(cols).to_csv(os.path.join(out, "peer", "shapley_formatted.csv"), index=False)


times = []
for _ in range(3):
    t0 = time.perf_counter()
    files()
    times.append(time.perf_counter() - t0)
print("shapley_files_seconds %.4f" % min(times))
