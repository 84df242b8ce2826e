#!/usr/bin/python3
"""Reference forecasts of the Prophet transformer's model (tests/data/prophet/reference.json).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_prophet_fixtures.py

The model is written out here with NumPy and fitted by SciPy's L-BFGS-B
(python3-scipy 1.10.1): a piecewise-linear trend with 25 changepoints over
the first 80 % of the history and Laplace(0.05) changepoint deltas (split
into positive and negative parts, so the objective stays smooth),
multiplicative yearly (order 10, when the history spans 730 days) and weekly
(order 3) Fourier terms and holiday dummies with N(0, 10) priors, k and m
N(0, 5), sigma N(0, 0.5) on the log scale; time scaled to [0, 1], target by
its largest absolute value; started from the line through the first and
last points. The series is a daily trend with weekly and yearly cycles, a
holiday bump and noise; its true values at the forecast days are written
too, for the recovery test.
"""
import json
import os

import numpy as np
from scipy.optimize import minimize

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "prophet", "reference.json")


def fourier(days, period, order):
    cols = []
    for i in range(1, order + 1):
        x = 2.0 * i * np.pi * days / period
        cols += [np.sin(x), np.cos(x)]
    return np.column_stack(cols)


def truth(days, holidays):
    t = days - days[0] if np.ndim(days) else 0.0
    base = 50.0 + 0.02 * (days - 17167.0)
    season = 0.08 * np.sin(2 * np.pi * days / 365.25) + 0.03 * np.cos(2 * np.pi * days / 365.25) \
        + 0.05 * np.sin(2 * np.pi * days / 7.0) - 0.02 * np.cos(4 * np.pi * days / 7.0)
    bump = np.isin(np.floor(days), holidays) * 0.15
    del t
    return base * (1.0 + season + bump)


def features(days, holidays, yearly, weekly):
    parts = []
    if yearly:
        parts.append(fourier(days, 365.25, 10))
    if weekly:
        parts.append(fourier(days, 7.0, 3))
    for off in (0, 1):  # one holiday with an upper window of 1
        parts.append(np.isin(np.floor(days), np.floor(holidays) + off).astype(float)[:, None])
    return np.column_stack(parts)


def main():
    rng = np.random.RandomState(0)
    start = 17167.0  # 2017-01-01
    days = start + np.arange(800, dtype=float)
    holidays = np.array([start + d for d in (358.0, 723.0)])  # 2017-12-25, 2018-12-25
    y = truth(days, holidays) + rng.normal(0.0, 0.5, size=days.size)
    y[[5, 100]] = np.nan  # missing targets are left out
    keep = np.isfinite(y)
    ds, yy = days[keep], y[keep]

    n = ds.size
    t_scale = ds[-1] - ds[0]
    t = (ds - ds[0]) / t_scale
    y_scale = np.abs(yy).max()
    ys = yy / y_scale
    hist = int(np.floor(n * 0.8))
    ncp = min(25, hist - 1)
    cps = t[np.linspace(0, hist - 1, ncp + 1).round().astype(int)[1:]]
    span = ds[-1] - ds[0]
    X = features(ds, holidays, span >= 730, span >= 14)
    nf = X.shape[1]
    prior = np.full(nf, 10.0)
    A = (t[:, None] >= cps[None, :]) * (t[:, None] - cps[None, :])

    def unpack(x):
        k, m, u = x[0], x[1], x[2]
        beta = x[3:3 + nf]
        dp = x[3 + nf:3 + nf + ncp]
        dn = x[3 + nf + ncp:]
        return k, m, u, beta, dp, dn

    def f(x):
        k, m, u, beta, dp, dn = unpack(x)
        delta = dp - dn
        trend = k * t + m + A @ delta
        season = X @ beta
        r = ys - trend * (1.0 + season)
        s2 = np.exp(2 * u)
        val = n * u + (r @ r) / (2 * s2) + k * k / 50 + m * m / 50 + 2 * s2 + np.sum(beta ** 2 / (2 * prior ** 2)) \
            + 20.0 * np.sum(dp + dn)
        d = -r / s2
        one = 1.0 + season
        g = np.zeros_like(x)
        g[0] = np.sum(d * t * one) + k / 25
        g[1] = np.sum(d * one) + m / 25
        g[2] = n - (r @ r) / s2 + 4 * s2
        g[3:3 + nf] = X.T @ (d * trend) + beta / prior ** 2
        gd = A.T @ (d * one)
        g[3 + nf:3 + nf + ncp] = gd + 20.0
        g[3 + nf + ncp:] = -gd + 20.0
        return val, g

    x0 = np.zeros(3 + nf + 2 * ncp)
    x0[0] = (ys[-1] - ys[0]) / (t[-1] - t[0])
    x0[1] = ys[0] - x0[0] * t[0]
    bounds = [(None, None)] * (3 + nf) + [(0, None)] * (2 * ncp)
    res = minimize(f, x0, jac=True, method="L-BFGS-B", bounds=bounds,
                   options={"maxiter": 50000, "maxfun": 200000, "ftol": 1e-16, "gtol": 1e-11, "maxcor": 20})
    k, m, u, beta, dp, dn = unpack(res.x)
    delta = dp - dn

    future = days[-1] + np.arange(1, 31, dtype=float)
    tf = (future - ds[0]) / t_scale
    Af = (tf[:, None] >= cps[None, :]) * (tf[:, None] - cps[None, :])
    Xf = features(future, holidays, span >= 730, span >= 14)
    yhat = y_scale * (k * tf + m + Af @ delta) * (1.0 + Xf @ beta)
    out = {
        "ds": days.tolist(),
        "y": [None if not np.isfinite(v) else float(v) for v in y],
        "holidays": holidays.tolist(),
        "future": future.tolist(),
        "yhat": yhat.tolist(),
        "truth": truth(future, holidays).tolist(),
        "objective": float(res.fun),
        "converged": bool(res.success),
    }
    with open(OUT, "w") as fh:
        json.dump(out, fh)


if __name__ == "__main__":
    main()
