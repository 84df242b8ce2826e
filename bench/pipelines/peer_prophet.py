#!/usr/bin/python3
"""The Prophet transformer's model fitted by SciPy, one group at a time.

The same MAP objective as tests/tools/make_prophet_fixtures.py, without
holidays: a piecewise-linear trend with up to 25 changepoints over the first
80 % of the history and Laplace(0.05) deltas (split into positive and
negative parts), multiplicative yearly (order 10, from a 730-day span) and
weekly (order 3, from 14 days with daily steps) Fourier terms with N(0, 10)
priors, k and m N(0, 5), sigma N(0, 0.5) on the log scale; time scaled to
[0, 1] and the target by its largest absolute value; L-BFGS-B from the line
through the first and last points, with the reference's tolerances.
"""
import numpy as np
from scipy.optimize import minimize


def fourier(days, period, order):
    cols = []
    for i in range(1, order + 1):
        x = 2.0 * i * np.pi * days / period
        cols += [np.sin(x), np.cos(x)]
    return np.column_stack(cols)


def features(days, yearly, weekly):
    parts = []
    if yearly:
        parts.append(fourier(days, 365.25, 10))
    if weekly:
        parts.append(fourier(days, 7.0, 3))
    return np.column_stack(parts) if parts else np.zeros((len(days), 0))


def forecast(args):
    """Fits one series (days, y) and forecasts `horizon` days after its last day."""
    days, y, horizon = args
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
    yearly, weekly = span >= 730, span >= 14 and np.min(np.diff(ds)) < 7
    X = features(ds, yearly, weekly)
    nf = X.shape[1]
    prior = np.full(nf, 10.0)
    A = (t[:, None] >= cps[None, :]) * (t[:, None] - cps[None, :])

    def unpack(x):
        return x[0], x[1], x[2], x[3:3 + nf], x[3 + nf:3 + nf + ncp], x[3 + nf + ncp:]

    def f(x):
        k, m, u, beta, dp, dn = unpack(x)
        trend = k * t + m + A @ (dp - dn)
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
    future = days[-1] + np.arange(1, horizon + 1, dtype=float)
    tf = (future - ds[0]) / t_scale
    Af = (tf[:, None] >= cps[None, :]) * (tf[:, None] - cps[None, :])
    return y_scale * (k * tf + m + Af @ (dp - dn)) * (1.0 + features(future, yearly, weekly) @ beta)
