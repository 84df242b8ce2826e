#!/usr/bin/python3
"""The second window generator (time_transfomerv2) against its Python reference.

Fit on STORES groups x DAYS days (1000 x 1000 = 1M rows by default) and
transform the same groups over the following DAYS days (another 1M rows),
lags 7, 28 and 91 days, measures mean, std, max and freq: ours
(windows_bench) against the pandas reference of tests/tools/make_window_golden.py
on the same frames (target ratio <= 0.05). Prints both wall times (inputs
loaded, not counted), their ratio, and whether the feature sums agree.

    /usr/bin/python3 bench/pipelines/windows_compare.py
    DAYS=200 STORES=200 BUILD=build/bench /usr/bin/python3 bench/pipelines/windows_compare.py

Settings (environment): DAYS (1000), STORES (1000), WORK
(/tmp/windows_bench), BUILD (build directory, default build/bench;
configured and built here in Release unless it already holds the program).
The reference module needs Debian's python3-natsort beside NumPy and pandas.
"""
import importlib.util
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DAYS = int(os.environ.get("DAYS", 1000))
STORES = int(os.environ.get("STORES", 1000))
WORK = os.environ.get("WORK", "/tmp/windows_bench")
BUILD = os.environ.get("BUILD", os.path.join(REPO, "build", "bench"))
BENCH = os.path.join(BUILD, "bench", "windows_bench")

_spec = importlib.util.spec_from_file_location("golden", os.path.join(REPO, "tests", "tools", "make_window_golden.py"))
golden = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(golden)


def build():
    if os.access(BENCH, os.X_OK):
        return
    print("== building windows_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "windows_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def frames():
    rng = np.random.RandomState(5)
    out = {}
    for stem, first in (("fit", 0), ("test", DAYS)):
        day = np.repeat(np.arange(first, first + DAYS, dtype=np.int64), STORES)
        store = np.tile(np.arange(STORES, dtype=np.int64), DAYS)
        sales = rng.poisson(3.0, size=day.size).astype(np.float64)
        np.column_stack((day, store)).astype(np.int64).tofile(os.path.join(WORK, stem + ".i64"))
        sales.tofile(os.path.join(WORK, stem + ".f64"))
        out[stem] = pd.DataFrame({"date": pd.Timestamp("2000-01-01") + pd.to_timedelta(day, unit="D"),
                                  "store": store, "sales": sales})
    return out["fit"], out["test"]


def reference(fit, test):
    g = golden.V2("date", "day", [7, 28, 91], ["mean", "std", "max", "freq"], [["store"]], ["sales"])
    t0 = time.perf_counter()
    g.fit(fit)
    t1 = time.perf_counter()
    out = g.transform(test)
    t2 = time.perf_counter()
    feats = out.iloc[:, 3:-1].to_numpy(dtype=np.float64)
    return t1 - t0, t2 - t1, float(feats[(feats != -1.0) & ~np.isnan(feats)].sum())


def main():
    os.makedirs(WORK, exist_ok=True)
    build()
    fit, test = frames()
    mine = subprocess.run([BENCH, WORK], check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    ours_fit, ours_transform, ours_sum = float(mine[1]), float(mine[2]), float(mine[3])
    ref_fit, ref_transform, ref_sum = reference(fit, test)
    ours_total, ref_total = ours_fit + ours_transform, ref_fit + ref_transform
    print("time_transfomerv2 fit + transform, %d groups x %d days (%d + %d rows)" % (STORES, DAYS, len(fit), len(test)))
    print("  ours      fit %8.3f s  transform %8.3f s  total %8.3f s" % (ours_fit, ours_transform, ours_total))
    print("  reference fit %8.3f s  transform %8.3f s  total %8.3f s" % (ref_fit, ref_transform, ref_total))
    print("  ratio %.4f (target <= 0.05); feature sums %s (%.6e, %.6e)"
          % (ours_total / ref_total, "agree" if np.isclose(ours_sum, ref_sum, rtol=1e-5) else "DIFFER",
             ours_sum, ref_sum))


if __name__ == "__main__":
    main()
