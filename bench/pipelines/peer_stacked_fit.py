#!/usr/bin/python3
"""The peer's out-of-fold fit on stacked_fit_bench's data: `peer_stacked_fit.py DIR NJOBS`.

Three XGBClassifiers (depths 4, 6 and 8, 100 trees, learning rate 0.1, hist)
through cross_val_predict on five shuffled folds, each fit on NJOBS threads;
prints "fit seconds" and the out-of-fold accuracy of the first model.
"""
import os
import sys
import time

import numpy as np
from sklearn.model_selection import KFold, cross_val_predict
from xgboost import XGBClassifier

d, n_jobs = sys.argv[1], int(sys.argv[2])
rows, cols = (int(v) for v in open(os.path.join(d, "shape.txt")).read().split())
X = np.fromfile(os.path.join(d, "X.f64")).reshape(rows, cols)
y = np.fromfile(os.path.join(d, "y.f64"))
t0 = time.perf_counter()
preds = []
for depth in (4, 6, 8):
    m = XGBClassifier(n_estimators=100, max_depth=depth, learning_rate=0.1, tree_method="hist", n_jobs=n_jobs)
    preds.append(cross_val_predict(m, X, y, cv=KFold(5, shuffle=True, random_state=1235), method="predict_proba"))
secs = time.perf_counter() - t0
print("fit %.4f" % secs)
print("accuracy %.4f" % np.mean((preds[0][:, 1] > 0.5) == (y > 0.5)))
