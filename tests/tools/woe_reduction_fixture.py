#!/usr/bin/python3
"""Reference for the weight-of-evidence reduction test: the full-data
key-by-class WoE table of a small frame, reduced by scikit-learn's
TruncatedSVD(algorithm="arpack"), printed as C++ initialisers.

    /usr/bin/python3 tests/tools/woe_reduction_fixture.py
"""
import numpy as np
from sklearn.decomposition import TruncatedSVD

keys = ["k%d" % (i % 8) for i in range(96)]
y = [(i * 7 + (i // 8) * (i % 8) + (i % 5)) % 6 for i in range(96)]
levels = sorted(set(keys))
m = np.zeros((len(levels), 6))
for r, lv in enumerate(levels):
    rows = [i for i in range(96) if keys[i] == lv]
    n = len(rows)
    for c in range(6):
        s = sum(1 for i in rows if y[i] == c)
        m[r, c] = np.log((n + 1) / (s + 0.5) - 1)
latent = TruncatedSVD(n_components=2, algorithm="arpack", random_state=42).fit_transform(m)
print("// levels", levels)
for r in range(len(levels)):
    print("{%.12f, %.12f}," % tuple(latent[r]))
