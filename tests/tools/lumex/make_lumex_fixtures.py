#!/usr/bin/env python3
"""Golden ICE and partial dependence of a binary XGBoost model, and H^2 of a
product model, made once with Debian's python3-sklearn (1.2.1) and
python3-xgboost (1.7.4).

Run with Debian's interpreter: /usr/bin/python3 tests/tools/lumex/make_lumex_fixtures.py
Writes tests/data/lumex/xgb_binary.json (the model, in XGBoost's JSON format)
and tests/data/lumex/pd_golden.json.

ICE: sklearn's partial_dependence(kind="both", method="brute",
percentiles=(0, 1), grid_resolution=g) over XGBClassifier.predict_proba (the
positive class). Its "average" is the float32 mean of the float32
predictions; the golden "average" is the float64 mean of its ICE rows, which
is what a double-precision mean gives (sklearn's own is kept as
"sklearn_average" for a looser check).

H^2 of f = x1 * x2: the pairwise formula over centred partial dependences on
numpy's linspace grids (first feature slowest), no square root.
"""
import json
import os

import numpy as np
import sklearn
import xgboost as xgb
from sklearn.inspection import partial_dependence

assert xgb.__version__ == "1.7.4", xgb.__version__
assert sklearn.__version__ == "1.2.1", sklearn.__version__

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "data", "lumex")


def floats(a):
    return [float(v) for v in np.asarray(a, dtype=np.float64).ravel()]


def ice_case(clf, X, features, g):
    r = partial_dependence(clf, X, features, kind="both", method="brute", percentiles=(0, 1), grid_resolution=g)
    individual = np.asarray(r["individual"][0], dtype=np.float64)  # rows x grid (x grid)
    n = X.shape[0]
    flat = individual.reshape(n, -1)
    return {
        "features": list(features),
        "grid_resolution": g,
        "grids": [floats(v) for v in r["values"]],
        # row-major: one list per data row, grid points in order (first feature slowest)
        "individual": [floats(row) for row in flat],
        "average": floats(flat.mean(axis=0)),
        "sklearn_average": floats(np.asarray(r["average"][0], dtype=np.float64).ravel()),
    }


def pd_centred(f, X, cols, grids):
    """Centred partial dependence of f over the product of the grids."""
    mesh = np.array(np.meshgrid(*grids, indexing="ij")).reshape(len(cols), -1).T
    out = []
    for point in mesh:
        Xe = X.copy()
        for c, v in zip(cols, point):
            Xe[:, c] = v
        out.append(f(Xe))
    ice = np.array(out).T  # rows x points
    ice = ice - ice.mean(axis=1, keepdims=True)
    return ice.mean(axis=0)


def h2(f, X, g):
    grids = [np.linspace(X[:, c].min(), X[:, c].max(), g) for c in range(X.shape[1])]
    pa = pd_centred(f, X, [0], [grids[0]])
    pb = pd_centred(f, X, [1], [grids[1]])
    pab = pd_centred(f, X, [0, 1], grids).reshape(g, g)
    num = ((pab - pa[:, None] - pb[None, :]) ** 2).sum()
    den = (pab ** 2).sum()
    return float(num / den)


def main():
    os.makedirs(OUT, exist_ok=True)
    rs = np.random.RandomState(7)
    n, p = 60, 3
    X = rs.normal(size=(n, p)).astype(np.float32).astype(np.float64)
    y = ((X[:, 0] - 0.8 * X[:, 1] + 0.5 * X[:, 0] * X[:, 2] + rs.normal(scale=0.5, size=n)) > 0).astype(int)
    clf = xgb.XGBClassifier(n_estimators=15, max_depth=3, learning_rate=0.3, tree_method="exact",
                            random_state=0, n_jobs=1)
    clf.fit(X, y)
    clf.get_booster().save_model(os.path.join(OUT, "xgb_binary.json"))

    cases = [ice_case(clf, X, [c], 7) for c in range(p)]
    cases.append(ice_case(clf, X, [0, 1], 4))

    Xh = rs.uniform(-1.0, 2.0, size=(40, 2))
    golden = {
        "columns": ["x0", "x1", "x2"],
        "X": [floats(X[:, c]) for c in range(p)],
        "ice": cases,
        "h2_product": {
            "X": [floats(Xh[:, c]) for c in range(2)],
            "grid_resolution": 6,
            "h2": h2(lambda A: A[:, 0] * A[:, 1], Xh, 6),
        },
    }
    with open(os.path.join(OUT, "pd_golden.json"), "w") as fh:
        json.dump(golden, fh)


if __name__ == "__main__":
    main()
