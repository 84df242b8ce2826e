#!/usr/bin/python3
"""The holiday flag against pandas, and the Prophet forecasts against SciPy.

ROWS dates (10M by default, 2015-2024, with times of day) are flagged as US
holidays: ours (calendar_bench holiday: IsHolidayTransformer fitted and then
transforming) against the same steps with pandas 1.5.3 and python3-holidays
0.10.1 (the calendar of the covered years, then dt.year, dt.dayofyear and a
left merge on the pair, misses 0). The transform times are compared (target
ratio <= 0.5 at 8 threads); the fit times are printed too. Inputs are
written once and not timed.

Prophet: SERIES daily series of DAYS targets (a trend, a weekly cycle and
noise, each group its own) are forecast HORIZON days ahead: ours
(calendar_bench prophet: ProphetTransformer fitting the groups on THREADS
threads) against the same model fitted by SciPy's L-BFGS-B (peer_prophet.py)
in a process pool of THREADS workers. The wall times are compared (target
ratio <= 0.2); the largest relative difference of the forecasts is printed.

    /usr/bin/python3 bench/pipelines/calendar_compare.py
    ROWS=1000000 BUILD=build/bench /usr/bin/python3 bench/pipelines/calendar_compare.py

Settings (environment): PARTS ("holiday,prophet"), ROWS (10000000), THREADS
(8), SERIES (200, the Prophet groups), DAYS (400), HORIZON (30), WORK (/tmp/calendar_bench), BUILD
(build directory, default build/bench; configured and built here in Release
unless it already holds the program).
"""
import concurrent.futures
import os
import subprocess
import sys
import time

# One BLAS thread per SciPy worker: the pool's processes are the parallelism.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import holidays
import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ROWS = int(os.environ.get("ROWS", 10000000))
THREADS = int(os.environ.get("THREADS", 8))
WORK = os.environ.get("WORK", "/tmp/calendar_bench")
BUILD = os.environ.get("BUILD", os.path.join(REPO, "build", "bench"))
BENCH = os.path.join(BUILD, "bench", "calendar_bench")
PARTS = os.environ.get("PARTS", "holiday,prophet").split(",")
SERIES_N = int(os.environ.get("SERIES", 200))
DAYS = int(os.environ.get("DAYS", 400))
HORIZON = int(os.environ.get("HORIZON", 30))
START_DAY = 17167.0  # 2017-01-01

sys.path.insert(0, HERE)
import peer_prophet  # noqa: E402


def build():
    if os.access(BENCH, os.X_OK):
        return
    print("== building calendar_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "calendar_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def gen_dates():
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, "dates.i64")
    lo = np.datetime64("2015-01-01", "ms").astype(np.int64)
    hi = np.datetime64("2025-01-01", "ms").astype(np.int64)
    if not os.path.exists(path) or os.path.getsize(path) != 8 * ROWS:
        rng = np.random.RandomState(0)
        rng.randint(lo, hi, size=ROWS, dtype=np.int64).tofile(path)
    return pd.Series(np.fromfile(path, dtype=np.int64).astype("datetime64[ms]").astype("datetime64[ns]"))


def peer(dates):
    t0 = time.perf_counter()
    mn, mx = dates.min().year, dates.max().year
    cal = holidays.CountryHoliday("US", observed=False)
    for y in range(mn, max(2 * mx - mn + 1, 2100) + 1):
        cal._populate(y)
    memo = pd.DataFrame({"date": pd.to_datetime(sorted(cal.keys()))})
    memo["year"] = memo["date"].dt.year
    memo["doy"] = memo["date"].dt.dayofyear
    memo = memo.drop(columns="date")
    fit = time.perf_counter() - t0
    t0 = time.perf_counter()
    X = pd.DataFrame({"year": dates.dt.year, "doy": dates.dt.dayofyear})
    memo["flag"] = 1
    out = X.merge(memo, on=["year", "doy"], how="left").fillna(0)["flag"].astype(np.int64)
    transform = time.perf_counter() - t0
    return fit, transform, int(out.sum())


def gen_series():
    os.makedirs(WORK, exist_ok=True)
    rng = np.random.RandomState(1)
    d = np.arange(DAYS, dtype=float)
    rows = []
    for _ in range(SERIES_N):
        level, slope, week = rng.uniform(20, 200), rng.uniform(-0.02, 0.05), rng.uniform(0.02, 0.1)
        base = level * (1 + slope * d / DAYS * 10)
        rows.append(base * (1 + week * np.sin(2 * np.pi * (START_DAY + d) / 7.0)) + rng.normal(0, 0.02 * level, DAYS))
    y = np.vstack(rows)
    y.tofile(os.path.join(WORK, "prophet_y.f64"))
    return y


def prophet():
    y = gen_series()
    got = subprocess.run([BENCH, "prophet", WORK, str(SERIES_N), str(DAYS), str(HORIZON), str(THREADS)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.splitlines()
    ours = float([line for line in got if line.startswith("prophet ")][-1].split()[1])
    mine = np.fromfile(os.path.join(WORK, "prophet_ours.f64"), dtype=np.float64).reshape(SERIES_N, HORIZON)
    days = START_DAY + np.arange(DAYS, dtype=float)
    t0 = time.perf_counter()
    with concurrent.futures.ProcessPoolExecutor(THREADS) as pool:
        ref = np.vstack(list(pool.map(peer_prophet.forecast, [(days, y[g], HORIZON) for g in range(SERIES_N)])))
    peer = time.perf_counter() - t0
    # The objective is not convex (multiplicative seasonality, the noise
    # scale): on a few series the two optimisers stop at different points.
    diff = np.max(np.abs(mine - ref) / np.abs(ref), axis=1)
    print("prophet, %d groups x %d days, %d-day horizon, %d threads: ours %.3fs, SciPy %.3fs, ratio %.3f "
          "(target <= 0.2); forecasts within 1e-3 relative for %d of %d groups, largest difference %.2e"
          % (SERIES_N, DAYS, HORIZON, THREADS, ours, peer, ours / peer, int(np.sum(diff <= 1e-3)), SERIES_N,
             diff.max()))


def main():
    build()
    if "prophet" in PARTS:
        prophet()
    if "holiday" not in PARTS:
        return
    dates = gen_dates()
    got = subprocess.run([BENCH, "holiday", WORK, str(THREADS)], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    fit, transform, flagged = float(got[1]), float(got[2]), int(got[3])
    pfit, ptransform, pflagged = peer(dates)
    print("holiday flag, %d dates, %d threads: transform ours %.3fs, pandas %.3fs, ratio %.3f (target <= 0.5); "
          "fit ours %.3fs, pandas %.3fs; flagged %d vs %d (%s)"
          % (ROWS, THREADS, transform, ptransform, transform / ptransform, fit, pfit, flagged, pflagged,
             "same" if flagged == pflagged else "DIFFERENT"))


if __name__ == "__main__":
    main()
