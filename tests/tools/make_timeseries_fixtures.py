#!/usr/bin/python3
"""Reference values of the time-series statistics (tests/data/timeseries/).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_timeseries_fixtures.py

SciPy 1.10.1 gives pearsonr. statsmodels is not installed here, so the
Breusch-Godfrey test is written out below with NumPy and SciPy exactly as
statsmodels 0.13.5 computes it (OLS through pinv, rank from matrix_rank,
nlags = min(10, nobs // 5), zero-padded lags, a constant column in the
auxiliary regression, the F test of the lag coefficients).
"""
import json
import os

import numpy as np
from scipy import stats

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "timeseries")


def ols(y, X):
    pinv = np.linalg.pinv(X, rcond=1e-15)
    params = pinv @ y
    resid = y - X @ params
    rank = np.linalg.matrix_rank(X)
    return params, resid, pinv @ pinv.T, X.shape[0] - rank


def breusch_godfrey(y, X=None, nlags=None):
    y = np.asarray(y, dtype=float)
    n = y.shape[0]
    reg = np.arange(n)[:, None] if X is None else np.asarray(X, dtype=float).reshape(n, -1)
    exog = np.column_stack((np.ones(n), reg))
    _, resid, _, _ = ols(y, exog)
    if nlags is None:
        nlags = min(10, n // 5)
    x = np.concatenate((np.zeros(nlags), resid))
    lags = np.column_stack([x[nlags - j: nlags - j + n] for j in range(1, nlags + 1)])
    aux = np.column_stack((exog, np.ones(n), lags))
    params, r2, ncov, df = ols(resid, aux)
    scale = (r2 @ r2) / df
    rb = params[-nlags:]
    cov = ncov[-nlags:, -nlags:] * scale
    f = float(rb @ np.linalg.pinv(cov) @ rb / nlags)
    fp = float(stats.f.sf(f, nlags, df))
    tss = ((resid - resid.mean()) ** 2).sum()
    lm = n * (1 - (r2 @ r2) / tss)
    return {"lm": float(lm), "lm_pvalue": float(stats.chi2.sf(lm, nlags)), "fvalue": f, "f_pvalue": fp}


def main():
    rng = np.random.RandomState(0)
    bg = []
    series = {
        "trend_ar": np.cumsum(rng.normal(size=60)) + 0.1 * np.arange(60),
        "white_noise": rng.normal(size=50),
        "short_7": rng.normal(size=7),
        "short_12": np.sin(np.arange(12)) + rng.normal(scale=0.1, size=12),
        "seasonal": np.sin(np.arange(80) / 3.0) + rng.normal(scale=0.3, size=80),
    }
    for name, y in series.items():
        bg.append({"name": name, "y": y.tolist(), "X": None, "nlags": None, **breusch_godfrey(y)})
    times = np.sort(rng.uniform(0, 100, size=40))
    y = 0.5 * times + rng.normal(size=40)
    bg.append({"name": "given_times", "y": y.tolist(), "X": times.tolist(), "nlags": None,
               **breusch_godfrey(y, times)})
    bg.append({"name": "nlags_3", "y": series["trend_ar"].tolist(), "X": None, "nlags": 3,
               **breusch_godfrey(series["trend_ar"], None, 3)})

    pearson = []
    for name, (x, yv) in {
        "linear_noise": (np.arange(30.0), np.arange(30.0) * 0.3 + rng.normal(size=30)),
        "weak": (rng.normal(size=200), rng.normal(size=200)),
        "three": (np.array([1.0, 2.0, 4.0]), np.array([2.0, 1.0, 7.0])),
        "negative": (np.arange(50.0), -np.arange(50.0) ** 1.5 + rng.normal(size=50)),
    }.items():
        r, p = stats.pearsonr(x, yv)
        pearson.append({"name": name, "x": x.tolist(), "y": yv.tolist(), "r": float(r), "p": float(p)})

    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "stats.json"), "w") as f:
        json.dump({"breusch_godfrey": bg, "pearsonr": pearson}, f, indent=1)


if __name__ == "__main__":
    main()
