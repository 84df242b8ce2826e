#!/usr/bin/python3
"""The lag aggregates against NumPy/SciPy row reductions, on the same lags.

A history of GROUPS series of TIMES periods each, and query rows for every
group at every period after the first LAGS (GROUPS x (TIMES - LAGS) rows).
Ours (lags_aggregates_bench) fits a LagsAggregatesTransformer with lag sizes
1..LAGS and the eight aggregates, and times its transform (the lag lookups
and the aggregates) and the eight row reductions alone on the lag matrix,
both on THREADS threads. The peer builds the same lag matrix with NumPy (not
timed) and times np.min, np.max, np.mean, np.std, scipy.stats.skew and
kurtosis (bias=True), np.median and np.sum along axis=1. Prints both wall
times, their ratios (target <= 1.0 for the reductions) and whether the sums
of all outputs agree.

    /usr/bin/python3 bench/lags_aggregates_compare.py
    GROUPS=100 BUILD=build/bench /usr/bin/python3 bench/lags_aggregates_compare.py

Settings (environment): GROUPS (1000), TIMES (1024), LAGS (24), THREADS (8),
WORK (/tmp/lags_aggregates_bench), BUILD (build directory, default
build/bench; configured and built here in Release unless it already holds
the program).
"""
import os
import subprocess
import sys
import time
import warnings

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
GROUPS = int(os.environ.get("GROUPS", 1000))
TIMES = int(os.environ.get("TIMES", 1024))
LAGS = int(os.environ.get("LAGS", 24))
THREADS = int(os.environ.get("THREADS", 8))
WORK = os.environ.get("WORK", "/tmp/lags_aggregates_bench")
BUILD = os.environ.get("BUILD", os.path.join(REPO, "build", "bench"))
BENCH = os.path.join(BUILD, "bench", "lags_aggregates_bench")


def build():
    if os.access(BENCH, os.X_OK):
        return
    print("== building lags_aggregates_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "lags_aggregates_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def generate():
    rng = np.random.RandomState(59)
    values = np.round(rng.normal(100.0, 30.0, size=(GROUPS, TIMES)), 2)
    t, g = np.meshgrid(np.arange(TIMES, dtype=np.int64), np.arange(GROUPS, dtype=np.int64), indexing="xy")
    np.column_stack([t.ravel(), g.ravel()]).tofile(os.path.join(WORK, "history.i64"))
    values.ravel().tofile(os.path.join(WORK, "history.f64"))
    qt, qg = np.meshgrid(np.arange(LAGS, TIMES, dtype=np.int64), np.arange(GROUPS, dtype=np.int64), indexing="xy")
    np.column_stack([qt.ravel(), qg.ravel()]).tofile(os.path.join(WORK, "query.i64"))
    # The lag matrix of the query rows: lag k of (g, t) is values[g, t - k].
    lags = np.empty((qt.size, LAGS))
    for k in range(1, LAGS + 1):
        lags[:, k - 1] = values[qg.ravel(), qt.ravel() - k]
    return lags


def peer(lags):
    t0 = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        out = [np.min(lags, axis=1), np.max(lags, axis=1), np.mean(lags, axis=1), np.std(lags, axis=1),
               stats.skew(lags, axis=1, bias=True), stats.kurtosis(lags, axis=1, bias=True),
               np.median(lags, axis=1), np.sum(lags, axis=1)]
    secs = time.perf_counter() - t0
    return secs, float(sum(np.nansum(o) for o in out))


def main():
    os.makedirs(WORK, exist_ok=True)
    build()
    lags = generate()
    got = subprocess.run([BENCH, WORK, str(THREADS), str(LAGS)], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    ours_transform, ours_reduce, ours_sum = float(got[1]), float(got[2]), float(got[3])
    peer_secs, peer_sum = peer(lags)
    agree = abs(ours_sum - peer_sum) <= 1e-9 * max(1.0, abs(peer_sum))
    print("lag aggregates, 8 over %d lags, %d rows, %d threads:" % (LAGS, lags.shape[0], THREADS))
    print("  reductions: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.0)"
          % (ours_reduce, peer_secs, ours_reduce / peer_secs))
    print("  whole transform (lag lookups too): ours %.3fs, ratio %.3f to the peer's reductions"
          % (ours_transform, ours_transform / peer_secs))
    print("  sums of all outputs %s (ours %.6f, peer %.6f)" % ("agree" if agree else "DIFFER", ours_sum, peer_sum))


if __name__ == "__main__":
    main()
