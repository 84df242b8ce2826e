#!/usr/bin/python3
"""Reference anomaly scores for tests/vennelcore/learnkit/estimators/isolation_forest_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_isolation_forest_fixture.py > tests/data/learnkit/isolation_forest.json

A cloud of 990 correlated normal rows with 10 planted outliers; the
reference forest's decision_function on every row and its planted-outlier AUC.
"""
import json

import numpy as np
from sklearn.ensemble import IsolationForest
from sklearn.metrics import roc_auc_score

rs = np.random.RandomState(5)
inliers = rs.normal(size=(990, 3)) @ np.array([[1.0, 0.5, 0.0], [0.0, 1.0, 0.3], [0.0, 0.0, 2.0]])
outliers = rs.uniform(1.5, 3, size=(10, 3)) * rs.choice([-1, 1], size=(10, 3))
X = np.round(np.vstack([inliers, outliers]), 6)
outlier = np.r_[np.zeros(990), np.ones(10)]
cases = []
for trees, max_samples in [(100, 256), (20, 256)]:
    forest = IsolationForest(n_estimators=trees, max_samples=max_samples, random_state=42).fit(X)
    scores = forest.decision_function(X)
    cases.append({"n_estimators": trees, "max_samples": max_samples,
                  "scores": np.round(scores, 6).tolist(), "auc": roc_auc_score(outlier, -scores)})
print(json.dumps({"X": X.tolist(), "outlier": outlier.astype(int).tolist(), "cases": cases}))
