#!/usr/bin/python3
"""The peer side of compare_dates_bins.sh.

    /usr/bin/python3 bench/pipelines/peer_dates_bins.py DIR [bins|dates|cluster]

bins: pandas' qcut edges (10 bins, duplicates dropped) and NumPy's digitize
of the column against them, the lowest edge lowered by one step, missing and
out-of-range values -1; prints "bins seconds checksum".
dates: pandas' to_datetime with the texts' format, then the ten dt parts
(year, quarter, month, ISO week, weekday, day, day of year, hour, minute,
second); prints "dates seconds checksum".
cluster: mean imputation, standard scaling and scikit-learn's
MiniBatchKMeans(10, batch_size=10000, max_iter=100, tol=0.001) fit, then its
distance transform; prints "cluster seconds inertia".
"""
import sys
import time
import warnings

import numpy as np
import pandas as pd

warnings.simplefilter("ignore")
d = sys.argv[1]
mode = sys.argv[2] if len(sys.argv) > 2 else "bins"

if mode == "bins":
    x = np.fromfile(d + "/bins_x.f64", dtype="float64")
    s = pd.Series(x)
    t0 = time.perf_counter()
    _, edges = pd.qcut(s, 10, retbins=True, labels=False, duplicates="drop")
    edges[0] = np.nextafter(edges[0], -np.inf)
    codes = np.digitize(x, edges, right=True) - 1
    codes[(codes < 0) | (codes >= len(edges) - 1) | np.isnan(x)] = -1
    secs = time.perf_counter() - t0
    print("bins %.4f %d" % (secs, int(codes.sum())))
elif mode == "dates":
    with open(d + "/dates.txt") as f:
        s = pd.Series(f.read().splitlines())
    t0 = time.perf_counter()
    t = pd.to_datetime(s, format="%Y-%m-%d %H:%M:%S").dt
    parts = [t.year, t.quarter, t.month, t.isocalendar().week, t.weekday, t.day, t.dayofyear, t.hour,
             t.minute, t.second]
    secs = time.perf_counter() - t0
    print("dates %.4f %.0f" % (secs, float(sum(p.astype("float64").sum() for p in parts))))
else:
    from sklearn.cluster import MiniBatchKMeans
    from sklearn.impute import SimpleImputer
    from sklearn.preprocessing import StandardScaler

    X = np.fromfile(d + "/cluster_x.f64", dtype="float64").reshape(-1, 8)
    t0 = time.perf_counter()
    A = StandardScaler().fit_transform(SimpleImputer().fit_transform(X))
    km = MiniBatchKMeans(n_clusters=10, batch_size=10000, max_iter=100, tol=0.001, compute_labels=True,
                         random_state=42, n_init=3).fit(A)
    D = km.transform(A)
    secs = time.perf_counter() - t0
    print("cluster %.4f %.6f" % (secs, km.inertia_))
