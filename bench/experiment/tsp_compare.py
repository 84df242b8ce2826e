#!/usr/bin/python3
"""The time-series properties record and the label encoder against pandas/NumPy.

  /usr/bin/python3 bench/experiment/tsp_compare.py [--rows 10000000] [--groups 1000] [--build build/bench]

Record: ROWS daily rows over GROUPS series with a test frame of the next 10
days. The peer runs the same steps in pandas: the reference series (the
group with most times), the steps between its distinct times and their
statistics, the label edges and np.digitize of the training and test times,
the rows per label and the trailing windows, the gap and the horizon.
Encode: ROWS times labelled on the edges of 1000 days, against np.digitize
(one thread).

Prints both wall times and their ratio (ours / peer). The bench program is
built with -DVENNEL_BENCH=ON in the build folder given (Release).
"""
import argparse
import os
import subprocess
import time

import numpy as np
import pandas as pd

DAY = 86_400_000_000_000
START = 10_957 * DAY


def frame(rows, groups, first_day):
    i = np.arange(rows, dtype=np.int64)
    return pd.DataFrame({"t": START + (first_day + i // groups) * DAY, "g": i % groups})


def edges(ts, te, period):
    bins = np.arange(ts - 0.5 * period, (ts + 2 * (te - ts)) + 0.5 * period, period)
    bins = np.delete(bins, np.argmax(bins > te))
    return np.unique(np.append(bins, float(te)))


def peer_record(tr, te):
    t0 = time.perf_counter()
    counts = tr.groupby("g")["t"].count()
    ref = tr.loc[tr["g"] == counts.idxmax(), "t"]
    d = np.diff(np.sort(ref.unique()))
    mode = pd.Series(d).mode().min()
    median = np.median(d)
    period = float(mode if (d == mode).sum() > len(d) // 2 else median)
    _ = (d.min(), d.max(), d.mean())
    bins = edges(int(tr["t"].min()), int(tr["t"].max()), period)
    labels = np.digitize(tr["t"].values, bins, right=True)
    per = pd.Series(labels).value_counts().sort_index(ascending=False).cumsum().iloc[:-1]
    _ = pd.DataFrame({"valid_periods": np.arange(1, len(per) + 1), "nvalid": per.values,
                      "ntrain": len(labels) - per.values, "valid_fraction": per.values / len(labels)})
    test_labels = np.digitize(te["t"].values, bins, right=True)
    _ = (max(test_labels.min() - labels.max() - 1, 0), len(np.unique(test_labels)))
    return time.perf_counter() - t0


def peer_encode(rows):
    bins = edges(START, START + 999 * DAY, float(DAY))
    i = np.arange(rows, dtype=np.int64)
    times = START + (i * 7919 % 1500) * DAY
    t0 = time.perf_counter()
    np.digitize(times, bins, right=True)
    return time.perf_counter() - t0


def ours(build, *args, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([os.path.join(build, "bench", "tsp_bench"), *map(str, args)], check=True,
                         capture_output=True, text=True, env=env).stdout
    # The engine's start-up may log before the result line.
    line = [l for l in out.splitlines() if l.startswith(args[0] + " ")][-1]
    return float(line.split()[1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--groups", type=int, default=1000)
    ap.add_argument("--build", default="build/bench")
    a = ap.parse_args()
    tr, te = frame(a.rows, a.groups, 0), frame(10 * a.groups, a.groups, a.rows // a.groups)
    theirs = peer_record(tr, te)
    mine = ours(a.build, "record", a.rows, a.groups, threads=8)
    print(f"record  ours {mine:.3f} s  pandas {theirs:.3f} s  ratio {mine / theirs:.2f} (target <= 0.5)")
    theirs = peer_encode(a.rows)
    mine = ours(a.build, "encode", a.rows, threads=1)
    print(f"encode  ours {mine:.3f} s  numpy {theirs:.3f} s  ratio {mine / theirs:.2f} (target <= 1.0)")


if __name__ == "__main__":
    main()
