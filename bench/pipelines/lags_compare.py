#!/usr/bin/python3
"""The lags transformer against pandas on the same input.

ROWS rows (10M by default) of GROUPS time groups (1000) with one target value
per (date, group), lagged by LAGS sizes (12): ours (lags_bench: fit, then
transform of the same rows on THREADS threads) against the same algorithm
written with pandas 1.5.3 (the mean per key as the history; per lag size the
history's dates plus k, left-merged on the keys; misses filled with -1).
Target ratio <= 0.3. Prints both wall times (inputs loaded, not counted),
their ratio and whether the lag values agree (checksums).

    /usr/bin/python3 bench/pipelines/lags_compare.py
    ROWS=1000000 BUILD=build/bench /usr/bin/python3 bench/pipelines/lags_compare.py

Settings (environment): ROWS (10000000), GROUPS (1000), LAGS (12 sizes,
"1,2,3,4,5,6,7,14,21,28,35,42"), THREADS (8), WORK (/tmp/lags_bench), BUILD
(build directory, default build/bench; configured and built here in Release
unless it already holds the program).

Second section, the lag aggregates against NumPy/SciPy row reductions: a
history of AGG_GROUPS series of AGG_TIMES periods, and query rows for every
group at every period after the first AGG_LAGS (1000 x 1000 rows by
default). Ours (lags_aggregates_bench) fits a LagsAggregatesTransformer with
lag sizes 1..AGG_LAGS (24) and the eight aggregates, and times its transform
(lag lookups and aggregates) and the eight row reductions alone on the lag
matrix, on THREADS threads. The peer builds the same lag matrix with NumPy
(not timed) and times np.min, np.max, np.mean, np.std, scipy.stats.skew and
kurtosis (bias=True), np.median and np.sum along axis=1. Target ratio <= 1.0
for the reductions. ONLY ("lags" or "aggregates") runs one section.
"""
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ROWS = int(os.environ.get("ROWS", 10_000_000))
GROUPS = int(os.environ.get("GROUPS", 1000))
LAGS = [int(x) for x in os.environ.get("LAGS", "1,2,3,4,5,6,7,14,21,28,35,42").split(",")]
THREADS = int(os.environ.get("THREADS", 8))
WORK = os.environ.get("WORK", "/tmp/lags_bench")
BUILD = os.environ.get("BUILD", os.path.join(REPO, "build", "bench"))
BENCH = os.path.join(BUILD, "bench", "lags_bench")


def build():
    if os.access(BENCH, os.X_OK):
        return
    print("== building lags_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "lags_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def data():
    rng = np.random.RandomState(0)
    dates = ROWS // GROUPS
    date = np.repeat(np.arange(1, dates + 1, dtype=np.int64), GROUPS)
    store = np.tile(np.arange(GROUPS, dtype=np.int64), dates)
    y = rng.normal(100.0, 10.0, size=date.size)
    return date, store, y


def peer(date, store, y):
    X = pd.DataFrame({"date": date, "store": store})
    t0 = time.time()
    fitted = X.copy()
    fitted["y"] = y
    memo = fitted.groupby(["date", "store"], as_index=False, sort=True)["y"].mean()
    fit_s = time.time() - t0
    t0 = time.time()
    out = X[["date", "store"]].copy()
    for k in LAGS:
        m = memo.copy()
        m["date"] = m["date"] + k
        name = "TargetLag:store.%d" % k
        out = out.merge(m, on=["date", "store"], how="left").rename(columns={"y": name})
        out[name] = out[name].fillna(-1)
    transform_s = time.time() - t0
    checksum = float(out[["TargetLag:store.%d" % k for k in LAGS]].to_numpy().sum())
    return fit_s, transform_s, checksum


def main():
    build()
    os.makedirs(WORK, exist_ok=True)
    date, store, y = data()
    np.stack([date, store], axis=1).astype(np.int64).tofile(os.path.join(WORK, "lags_keys.i64"))
    y.astype(np.float64).tofile(os.path.join(WORK, "lags_y.f64"))
    lags = ",".join(str(k) for k in LAGS)
    t0 = time.time()
    res = subprocess.run([BENCH, WORK, str(THREADS), lags], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    ours_fit, ours_transform, ours_sum = float(res[1]), float(res[2]), float(res[3])
    print("ours: process %.2f s" % (time.time() - t0))
    peer_fit, peer_transform, peer_sum = peer(date, store, y)
    ours_s, peer_s = ours_fit + ours_transform, peer_fit + peer_transform
    print("rows %d, groups %d, lags %d, threads %d" % (date.size, GROUPS, len(LAGS), THREADS))
    print("fit:        ours %.3f s  pandas %.3f s" % (ours_fit, peer_fit))
    print("transform:  ours %.3f s  pandas %.3f s" % (ours_transform, peer_transform))
    print("fit + transform: ours %.3f s  pandas %.3f s  ratio %.3f (target <= 0.3)" % (ours_s, peer_s,
                                                                                      ours_s / peer_s))
    agree = abs(ours_sum - peer_sum) <= 1e-9 * max(1.0, abs(peer_sum))
    print("lag values agree: %s (checksums %.6f, %.6f)" % (agree, ours_sum, peer_sum))


# ---------------------------------------------------------------- lag aggregates

AGG_GROUPS = int(os.environ.get("AGG_GROUPS", 1000))
AGG_TIMES = int(os.environ.get("AGG_TIMES", 1024))
AGG_LAGS = int(os.environ.get("AGG_LAGS", 24))
AGG_BENCH = os.path.join(BUILD, "bench", "lags_aggregates_bench")
ONLY = os.environ.get("ONLY", "")


def aggregates_build():
    if os.access(AGG_BENCH, os.X_OK):
        return
    print("== building lags_aggregates_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "lags_aggregates_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def aggregates_data():
    rng = np.random.RandomState(59)
    values = np.round(rng.normal(100.0, 30.0, size=(AGG_GROUPS, AGG_TIMES)), 2)
    t, g = np.meshgrid(np.arange(AGG_TIMES, dtype=np.int64), np.arange(AGG_GROUPS, dtype=np.int64), indexing="xy")
    np.column_stack([t.ravel(), g.ravel()]).tofile(os.path.join(WORK, "history.i64"))
    values.ravel().tofile(os.path.join(WORK, "history.f64"))
    qt, qg = np.meshgrid(np.arange(AGG_LAGS, AGG_TIMES, dtype=np.int64), np.arange(AGG_GROUPS, dtype=np.int64),
                         indexing="xy")
    np.column_stack([qt.ravel(), qg.ravel()]).tofile(os.path.join(WORK, "query.i64"))
    # The lag matrix of the query rows: lag k of (g, t) is values[g, t - k].
    lags = np.empty((qt.size, AGG_LAGS))
    for k in range(1, AGG_LAGS + 1):
        lags[:, k - 1] = values[qg.ravel(), qt.ravel() - k]
    return lags


def aggregates_peer(lags):
    import warnings

    from scipy import stats

    t0 = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        out = [np.min(lags, axis=1), np.max(lags, axis=1), np.mean(lags, axis=1), np.std(lags, axis=1),
               stats.skew(lags, axis=1, bias=True), stats.kurtosis(lags, axis=1, bias=True),
               np.median(lags, axis=1), np.sum(lags, axis=1)]
    secs = time.perf_counter() - t0
    return secs, float(sum(np.nansum(o) for o in out))


def aggregates_main():
    aggregates_build()
    os.makedirs(WORK, exist_ok=True)
    lags = aggregates_data()
    got = subprocess.run([AGG_BENCH, WORK, str(THREADS), str(AGG_LAGS)], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    ours_transform, ours_reduce, ours_sum = float(got[1]), float(got[2]), float(got[3])
    peer_secs, peer_sum = aggregates_peer(lags)
    agree = abs(ours_sum - peer_sum) <= 1e-9 * max(1.0, abs(peer_sum))
    print("lag aggregates, 8 over %d lags, %d rows, %d threads:" % (AGG_LAGS, lags.shape[0], THREADS))
    print("  reductions: ours %.3f s  numpy/scipy %.3f s  ratio %.3f (target <= 1.0)"
          % (ours_reduce, peer_secs, ours_reduce / peer_secs))
    print("  whole transform (lag lookups too): ours %.3f s  ratio %.3f to the peer's reductions"
          % (ours_transform, ours_transform / peer_secs))
    print("  sums of all outputs agree: %s (%.6f, %.6f)" % (agree, ours_sum, peer_sum))


if __name__ == "__main__":
    if ONLY in ("", "lags"):
        main()
    if ONLY in ("", "aggregates"):
        aggregates_main()
