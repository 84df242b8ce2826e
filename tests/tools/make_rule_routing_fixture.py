#!/usr/bin/env python3
"""A booster grown as the engine's rule models grow theirs (hist, leaf-wise,
depth 5) on data with 10 % missing values and values that sit on the split
thresholds, with the leaf every row reaches in every tree. The rule tests
read the trees from the JSON model and check that each rule holds on
exactly the rows of its leaf. Made once with Debian's python3-xgboost 1.7.4.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_rule_routing_fixture.py
Writes tests/data/models/rule_routing.json.
"""
import json
import os

import numpy as np
import xgboost as xgb

assert xgb.__version__ == "1.7.4", xgb.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "rule_routing.json")


def main():
    rng = np.random.RandomState(11)
    n, p = 1000, 5
    X = (np.round(rng.uniform(size=(n, p)) * 40) / 10 + rng.normal(scale=1e-3, size=(n, p))).astype(np.float32)
    X[rng.uniform(size=(n, p)) < 0.1] = np.nan
    a = np.where(np.isnan(X[:, 0]), 1.0, X[:, 0])
    b = np.where(np.isnan(X[:, 1]), 0.5, X[:, 1])
    y = 2 * a - b + rng.uniform(size=n)
    d = xgb.DMatrix(X, label=y, missing=np.nan)
    params = dict(tree_method="hist", grow_policy="lossguide", max_depth=5, max_leaves=0, seed=1, nthread=1)
    bst = xgb.train(params, d, num_boost_round=15)
    leaves = bst.predict(d, pred_leaf=True).astype(int)
    model = json.loads(bst.save_raw("json").decode())
    with open(OUT, "w") as f:
        json.dump(dict(rows=n, cols=p, X=[None if np.isnan(v) else float(v) for v in X.ravel()],
                       leaves=leaves.tolist(), model=model), f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
