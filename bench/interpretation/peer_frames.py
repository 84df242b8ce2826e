#!/usr/bin/python3
"""The peer of frames_bench: the same values as a pandas frame in a pickle,
read on every request as the service opens its file on every request, then
iloc[a:b].to_json(orient="split"). Also times the window alone on a frame
kept in memory.

    peer_frames.py DIR ROWS COLS N WINDOW
prints "peer <seconds per request> <bytes> inmemory <seconds per request>".
"""
import os
import sys
import time

import numpy as np
import pandas as pd

d, rows, cols, n, window = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
pkl = os.path.join(d, "shapley.pkl")
if not os.path.exists(pkl):
    values = np.fromfile(os.path.join(d, "values.f64"), dtype=np.float64).reshape(rows, cols)
    pd.DataFrame(values, columns=["contrib_f%d" % j for j in range(cols)]).to_pickle(pkl)


def offset(r):
    return (r * 7919 * window) % max(1, rows - window)


start = time.perf_counter()
for r in range(n):
    df = pd.read_pickle(pkl)
    a = offset(r)
    text = df.iloc[a:a + window].reset_index(drop=True).to_json(orient="split")
per = (time.perf_counter() - start) / n

df = pd.read_pickle(pkl)
start = time.perf_counter()
for r in range(n):
    a = offset(r)
    df.iloc[a:a + window].reset_index(drop=True).to_json(orient="split")
mem = (time.perf_counter() - start) / n
print("peer %.6f %d inmemory %.6f" % (per, len(text), mem))
