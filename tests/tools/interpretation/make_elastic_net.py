#!/usr/bin/python3
# Reference elastic nets for the stand-in backend's K-LIME models: sklearn's
# ElasticNet (fitted to a tight tolerance) on a small fixed problem, for a
# few (alpha, l1_ratio) pairs. JSON: X, y, and per case the coefficients and
# the intercept.
import json

import numpy as np
from sklearn.linear_model import ElasticNet

rng = np.random.RandomState(11)
X = rng.normal(size=(60, 4)) * [1.0, 3.0, 0.2, 1.0]
X[:, 3] = X[:, 0] * 0.8 + rng.normal(scale=0.1, size=60)  # correlated pair
y = 1.5 * X[:, 0] - 0.7 * X[:, 1] + 4.0 * X[:, 2] + 0.5 + rng.normal(scale=0.3, size=60)
cases = []
for alpha, l1_ratio in [(1e-6, 0.0), (0.05, 0.5), (0.3, 1.0), (0.1, 0.0)]:
    m = ElasticNet(alpha=alpha, l1_ratio=l1_ratio, tol=1e-14, max_iter=1000000).fit(X, y)
    cases.append({"alpha": alpha, "l1_ratio": l1_ratio, "coef": m.coef_.tolist(), "intercept": float(m.intercept_)})
with open("tests/data/interpretation/elastic_net.json", "w") as f:
    json.dump({"X": X.tolist(), "y": y.tolist(), "cases": cases}, f)
