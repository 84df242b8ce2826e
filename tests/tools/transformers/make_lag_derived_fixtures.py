"""Reference values of the lag-derived row arithmetic
(tests/data/transformers/lag_derived.json), made with Debian's NumPy and
SciPy 1.10.1 (run with /usr/bin/python3).

- aggregates: the eight row reductions (axis=1) of two lag matrices, 24 lags
  with repeated values and the -1 marker, and 5 lags; skewness and kurtosis
  are SciPy's biased forms;
- lines: per-row np.polyfit(offsets, row, 1) after the marker fill;
- ewma: the weighted averages of the filled, 0/1/2 times differenced lags.
"""
import json
import os

import numpy as np
from scipy import stats

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "transformers", "lag_derived.json")


def lag_matrix(rng, n, k):
    m = np.round(rng.normal(50.0, 20.0, size=(n, k)), 2)
    m[rng.random(size=(n, k)) < 0.1] = -1.0
    m[0, :] = m[0, 0]  # a row of equal values
    m[1, ::2] = 7.0    # ties for the median
    return m


def aggregates(m):
    return {
        "min": np.min(m, axis=1).tolist(),
        "max": np.max(m, axis=1).tolist(),
        "mean": np.mean(m, axis=1).tolist(),
        "std": np.std(m, axis=1).tolist(),
        "skew": stats.skew(m, axis=1, bias=True).tolist(),
        "kurtosis": stats.kurtosis(m, axis=1, bias=True, fisher=True).tolist(),
        "median": np.median(m, axis=1).tolist(),
        "sum": np.sum(m, axis=1).tolist(),
    }


def filled(m, nan_value=-1.0):
    f = m.copy()
    for r in f:
        miss = r == nan_value
        r[miss] = r[~miss].mean() if (~miss).any() else 0.0
    return f


def main():
    rng = np.random.RandomState(59)
    cases = []
    for n, k in [(12, 24), (9, 5)]:
        m = lag_matrix(rng, n, k)
        agg = aggregates(m)
        agg["skew"][0] = 0.0  # a row of equal values: 0 and -3 by definition
        agg["kurtosis"][0] = -3.0
        cases.append({"rows": m.tolist(), "aggregates": agg})

    sizes = [1, 2, 4, 7, 12]
    m = lag_matrix(rng, 10, len(sizes))
    m[2, :] = -1.0
    f = filled(m)
    x = -np.asarray(sizes, dtype=float)
    lines = [np.polyfit(x, r, 1).tolist() for r in f]

    ewma = {}
    for alpha in [0.0, 0.3, 1.0]:
        w = (1.0 - alpha) ** (np.asarray(sizes) - sizes[0])
        out = []
        for o in [0, 1, 2]:
            d = np.diff(f, n=o, axis=1)
            ww = w[: len(sizes) - o]
            out.append(((d * ww).sum(axis=1) / ww.sum()).tolist())
        ewma[repr(alpha)] = out
    payload = {
        "aggregates": cases,
        "lag_sizes": sizes,
        "lag_rows": m.tolist(),
        "lines": lines,
        "ewma": ewma,
    }
    with open(OUT, "w") as fh:
        json.dump(payload, fh)


if __name__ == "__main__":
    main()
