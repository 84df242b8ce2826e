#!/usr/bin/env python3
"""The peer of bench/interpretation/compare_ice.sh: scikit-learn's partial_dependence(kind="individual")
over python3-xgboost's XGBClassifier. Writes the data, the model and the
settings the C++ side reads into DIR, then prints its own timing.

  /usr/bin/python3 bench/interpretation/peer_ice.py DIR
"""
import json
import os
import sys
import time

import numpy as np
import xgboost as xgb
from sklearn.inspection import partial_dependence

ROWS, FEATURES, GRID, THREADS = 100_000, 10, 20, int(os.environ.get("OMP_NUM_THREADS", "2"))


def main():
    out = sys.argv[1]
    rs = np.random.RandomState(0)
    X = rs.normal(size=(ROWS, FEATURES)).astype(np.float32).astype(np.float64)
    y = ((X[:, 0] - X[:, 1] + X[:, 2] * X[:, 3] + rs.normal(size=ROWS)) > 0).astype(int)
    clf = xgb.XGBClassifier(n_estimators=50, max_depth=6, tree_method="hist", n_jobs=THREADS, random_state=0)
    clf.fit(X, y)
    clf.get_booster().save_model(os.path.join(out, "model.json"))
    names = ["f%d" % i for i in range(FEATURES)]
    with open(os.path.join(out, "data.csv"), "w") as fh:
        fh.write(",".join(names) + "\n")
        for row in X:
            fh.write(",".join(repr(float(v)) for v in row) + "\n")
    with open(os.path.join(out, "settings.json"), "w") as fh:
        json.dump({"features": names, "grid_resolution": GRID, "threads": THREADS}, fh)

    start = time.perf_counter()
    for f in range(FEATURES):
        partial_dependence(clf, X, [f], kind="individual", method="brute", percentiles=(0, 1), grid_resolution=GRID)
    print("ice_seconds %.3f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
