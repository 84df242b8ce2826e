#!/usr/bin/python3
"""Reference importances for tests/vennelcore/learnkit/estimators/extra_trees_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy:
    /usr/bin/python3 tests/tools/learnkit/make_extra_trees_fixture.py > tests/data/learnkit/extra_trees.json

600 rows of 25 normal columns: the first five carry the signal (weights
5, 4, 3, 2, 1), the other twenty are noise. A two-class target, a
three-class target and a regression target; the importances of
ExtraTreesClassifier(max_depth=6, class_weight="balanced") and
ExtraTreesRegressor(max_depth=6), 500 trees each.
"""
import json

import numpy as np
from sklearn.ensemble import ExtraTreesClassifier, ExtraTreesRegressor

rs = np.random.RandomState(11)
n, p = 600, 25
X = np.round(rs.normal(size=(n, p)), 6)
w = np.zeros(p)
w[:5] = [5, 4, 3, 2, 1]
signal = X @ w + rs.normal(scale=2.0, size=n)
y2 = (signal > 1.5).astype(int)  # unbalanced two-class
y3 = np.digitize(signal, np.quantile(signal, [0.2, 0.6]))
yr = np.round(signal, 6)
cases = []
for name, y, k in [("binary", y2, 2), ("multiclass", y3, 3)]:
    m = ExtraTreesClassifier(n_estimators=500, max_depth=6, class_weight="balanced", random_state=1, n_jobs=4)
    m.fit(X, y)
    cases.append({"name": name, "classes": k, "y": y.tolist(), "importances": m.feature_importances_.tolist()})
m = ExtraTreesRegressor(n_estimators=500, max_depth=6, random_state=1, n_jobs=4).fit(X, yr)
cases.append({"name": "regression", "classes": 0, "y": yr.tolist(), "importances": m.feature_importances_.tolist()})
print(json.dumps({"n": n, "p": p, "X": X.ravel().tolist(), "cases": cases}))
