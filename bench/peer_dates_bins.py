#!/usr/bin/python3
"""The peer side of compare_dates_bins.sh: pandas' qcut edges (10 bins,
duplicates dropped) and NumPy's digitize of the column against them, the
lowest edge lowered by one step, missing and out-of-range values -1.

    /usr/bin/python3 bench/peer_dates_bins.py DIR
prints "bins seconds checksum".
"""
import sys
import time

import numpy as np
import pandas as pd

x = np.fromfile(sys.argv[1] + "/bins_x.f64", dtype="float64")
s = pd.Series(x)
t0 = time.perf_counter()
_, edges = pd.qcut(s, 10, retbins=True, labels=False, duplicates="drop")
edges[0] = np.nextafter(edges[0], -np.inf)
codes = np.digitize(x, edges, right=True) - 1
codes[(codes < 0) | (codes >= len(edges) - 1) | np.isnan(x)] = -1
secs = time.perf_counter() - t0
print("bins %.4f %d" % (secs, int(codes.sum())))
