#!/usr/bin/python3
"""The peer side of compare_encoders.sh on the matrix encoders_bench wrote.

    /usr/bin/python3 bench/pipelines/peer_encoders.py interactions DIR
        every pair of columns, as float32, under +, x / (y + 1e-15), - and *
    /usr/bin/python3 bench/pipelines/peer_encoders.py forest DIR
        IsolationForest(n_estimators=20, max_samples=8192) fit, then
        decision_function on every row
    /usr/bin/python3 bench/pipelines/peer_encoders.py woe DIR
        weight of evidence of the two keys, out of fold, with pandas groupby
        and merge (DIR as encoders_bench gencat writes it)
    /usr/bin/python3 bench/pipelines/peer_encoders.py catnum DIR
        mean, std, min and max of x by the two keys, out of fold
prints "<mode> seconds checksum".
"""
import sys
import time

import numpy as np

mode, d = sys.argv[1], sys.argv[2]


def out_of_fold(df, stats, fill):
    """Each fold's held-out rows get the statistics of the other folds' rows
    by key (merge), missing or non-finite ones the fold's own fill."""
    keys = ["k1", "k2"]
    parts = []
    for f in range(5):
        train, held = df[df.fold != f], df[df.fold == f]
        table = stats(train.groupby(keys, sort=False))
        coded = held[keys].merge(table, how="left", left_on=keys, right_index=True)
        values = coded.drop(columns=keys).replace([np.inf, -np.inf], np.nan)
        parts.append(values.fillna(fill(train)))
    out = pd.concat(parts).sort_index()
    v = out.to_numpy(dtype=np.float64)
    return float(v[np.isfinite(v)].sum())


if mode in ("woe", "catnum"):
    import pandas as pd
    rows = int(open(d + "/shape.txt").read().split()[0])
    df = pd.DataFrame({
        "k1": np.fromfile(d + "/k1.i64", dtype="int64"), "k2": np.fromfile(d + "/k2.i64", dtype="int64"),
        "x": np.fromfile(d + "/x.f64", dtype="float64"), "y": np.fromfile(d + "/y.i64", dtype="int64"),
        "fold": np.fromfile(d + "/fold.i32", dtype="int32")})
    t0 = time.perf_counter()
    if mode == "woe":
        def woe(n, s):
            return np.log((n + 1.0) / (s + 0.5) - 1.0)
        checksum = out_of_fold(
            df, lambda g: g["y"].agg(["size", "sum"]).pipe(lambda t: pd.DataFrame({"woe": woe(t["size"], t["sum"])})),
            lambda train: woe(len(train), train["y"].sum()))
    else:
        checksum = out_of_fold(
            df, lambda g: g["x"].agg(["mean", "std", "min", "max"]),
            lambda train: train["x"].agg(["mean", "std", "min", "max"]))
    print("%s %.4f %.6g" % (mode, time.perf_counter() - t0, checksum))
    sys.exit(0)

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
