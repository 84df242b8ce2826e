#!/usr/bin/python3
"""The peer side of compare_encoders.sh on the matrix encoders_bench wrote.

    /usr/bin/python3 bench/peer_encoders.py interactions DIR
        every pair of columns, as float32, under +, x / (y + 1e-15), - and *
    /usr/bin/python3 bench/peer_encoders.py forest DIR
        IsolationForest(n_estimators=20, max_samples=8192) fit, then
        decision_function on every row
prints "<mode> seconds checksum".
"""
import sys
import time

import numpy as np

mode, d = sys.argv[1], sys.argv[2]
rows, cols = (int(v) for v in open(d + "/shape.txt").read().split())
x = np.fromfile(d + "/x.f64", dtype="float64").reshape(rows, cols)
if mode == "interactions":
    cs = [np.ascontiguousarray(x[:, j]) for j in range(cols)]
    checksum = 0.0
    t0 = time.perf_counter()
    for a in range(cols):
        for b in range(a + 1, cols):
            p, q = cs[a].astype(np.float32), cs[b].astype(np.float32)
            for out in (p + q, p / (q + 1e-15), p - q, p * q):
                v = float(out[rows // 2])
                if np.isfinite(v):
                    checksum += v
    print("interactions %.4f %.6g" % (time.perf_counter() - t0, checksum))
else:
    from sklearn.ensemble import IsolationForest
    X = np.where(np.isnan(x), 100.0, x).astype(np.float32)
    t0 = time.perf_counter()
    f = IsolationForest(n_estimators=20, max_samples=8192, random_state=42).fit(X)
    s = f.decision_function(X)
    print("forest %.4f %.6f" % (time.perf_counter() - t0, s.mean()))
