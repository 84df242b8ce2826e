"""What the scoring benches share: the host load, a call's median time and
the boosters' own one-row prediction."""
import os
import statistics
import time

import numpy as np
import xgboost as xgb

CALLS = int(os.environ.get("CALLS", "200"))


def load():
    """The host's 1-, 5- and 15-minute loads."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median_ms(fn, items):
    """The median milliseconds of CALLS calls of fn over items in turn, after five warm-up calls."""
    for item in items[:5]:
        fn(item)
    times = []
    for i in range(CALLS):
        item = items[i % len(items)]
        t0 = time.perf_counter()
        fn(item)
        times.append(time.perf_counter() - t0)
    return 1000 * statistics.median(times)


def booster_rows(booster, x):
    """The rows' prediction on one thread (a linear booster has no in-place
    prediction: its matrix is built on one thread too, part of its cost)."""
    try:
        return booster.inplace_predict(x, validate_features=False)
    except (xgb.core.XGBoostError, ValueError):
        return booster.predict(xgb.DMatrix(x, missing=np.nan, nthread=1), validate_features=False)
