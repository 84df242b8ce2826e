#!/usr/bin/python3
"""The peer of ts_scores_bench: a pandas groupby-apply of scikit-learn's
r2_score over the same rows (DIR/rows.csv), best of three; prints
"ts_r2_groups_seconds <s>"."""
import sys
import time

import pandas as pd
from sklearn.metrics import r2_score

df = pd.read_csv(sys.argv[1] + "/rows.csv")
best = float("inf")
for _ in range(3):
    t0 = time.perf_counter()
    s = df.groupby(["region", "store"]).apply(lambda g: r2_score(g["y"], g["predictions"]))
    s = s.sort_values(ascending=False)
    best = min(best, time.perf_counter() - t0)
assert len(s) == 10000
print("ts_r2_groups_seconds %.6f" % best)
