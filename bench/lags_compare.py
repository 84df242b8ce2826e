#!/usr/bin/python3
"""The lags transformer against pandas on the same input.

ROWS rows (10M by default) of GROUPS time groups (1000) with one target value
per (date, group), lagged by LAGS sizes (12): ours (lags_bench: fit, then
transform of the same rows on THREADS threads) against the same algorithm
written with pandas 1.5.3 (the mean per key as the history; per lag size the
history's dates plus k, left-merged on the keys; misses filled with -1).
Target ratio <= 0.3. Prints both wall times (inputs loaded, not counted),
their ratio and whether the lag values agree (checksums).

    /usr/bin/python3 bench/lags_compare.py
    ROWS=1000000 BUILD=build/bench /usr/bin/python3 bench/lags_compare.py

Settings (environment): ROWS (10000000), GROUPS (1000), LAGS (12 sizes,
"1,2,3,4,5,6,7,14,21,28,35,42"), THREADS (8), WORK (/tmp/lags_bench), BUILD
(build directory, default build/bench; configured and built here in Release
unless it already holds the program).
"""
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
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


if __name__ == "__main__":
    main()
