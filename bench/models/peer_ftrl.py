#!/usr/bin/python3
"""The peer of framekit_ftrl_bench: `peer_ftrl.py DIR`.

Hashes the same rows with scikit-learn's FeatureHasher (2^20 bins; numeric
columns as values, categorical ones as "name=value" tokens) and fits one
epoch of SGDClassifier(loss="log_loss"); prints "peer <seconds> <rows/s>
<log loss on the training rows>", hashing and fit both timed.
"""
import os
import sys
import time
import warnings

import numpy as np
from sklearn.exceptions import ConvergenceWarning
from sklearn.feature_extraction import FeatureHasher
from sklearn.linear_model import SGDClassifier
from sklearn.metrics import log_loss

d = sys.argv[1]
num = np.fromfile(os.path.join(d, "ftrl_num.f64")).reshape(-1, 40)
cat = np.fromfile(os.path.join(d, "ftrl_cat.i32"), dtype=np.int32).reshape(-1, 10)
y = np.fromfile(os.path.join(d, "ftrl_y.f64"))
num_names = ["n%d" % j for j in range(40)]


def rows():
    for r in range(len(y)):
        feats = list(zip(num_names, num[r]))
        feats.extend(("c%d=v%d" % (j, cat[r, j]), 1.0) for j in range(10))
        yield feats


t0 = time.perf_counter()
X = FeatureHasher(n_features=1 << 20, input_type="pair", alternate_sign=False).transform(rows())
model = SGDClassifier(loss="log_loss", max_iter=1, tol=None, shuffle=False, random_state=0)
with warnings.catch_warnings():
    warnings.simplefilter("ignore", ConvergenceWarning)
    model.fit(X, y)
secs = time.perf_counter() - t0
print("peer %.4f %.0f %.6f" % (secs, len(y) / secs, log_loss(y, model.predict_proba(X)[:, 1])))
