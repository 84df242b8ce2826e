#!/usr/bin/python3
"""Reference values of the time-series properties (tests/data/timeseries/tsp.json).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_tsp_fixtures.py

- digitize: the label encoder's regular edges laid with NumPy (np.arange over
  ts - period/2 .. ts + 2 (te - ts) + period/2, the last-time edge swapped
  in) and np.digitize(right=True) of a set of probe times.
- acf: statsmodels is not installed here, so its acf (fft=True,
  adjusted=False, nlags = n) is written out with NumPy's FFT; the ranking is
  the mean absolute autocorrelation over the longest groups.
- group_kfold: scikit-learn's GroupKFold on the group keys joined as text,
  intersected with the one time cut of the horizontal splits.
"""
import json
import os

import numpy as np
from sklearn.model_selection import GroupKFold

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "timeseries", "tsp.json")


def acf(x):
    x = np.asarray(x, dtype=float)
    n = len(x)
    xo = x - x.mean()
    size = 1
    while size < 2 * n:
        size *= 2
    f = np.fft.fft(xo, n=size)
    acov = np.fft.ifft(f * np.conjugate(f)).real[:n] / n
    return acov / acov[0]


def digitize_case():
    ts, te, period = 1_000, 38_377, 7.25
    start = ts - 0.5 * period
    stop = (ts + 2 * (te - ts)) + 0.5 * period
    bins = np.arange(start, stop, period)
    bins = np.delete(bins, np.argmax(bins > te))
    bins = np.unique(np.sort(np.append(bins, float(te))))
    rng = np.random.RandomState(5)
    probe = np.concatenate([rng.randint(0, 80_000, 200), bins[:5].astype(np.int64), [ts, te]])
    return {"ts": ts, "te": te, "period": period, "edges": bins.tolist(), "probe": probe.tolist(),
            "labels": np.digitize(probe, bins, right=True).tolist()}


def acf_case():
    rng = np.random.RandomState(7)
    lens = {"a": 300, "b": 300, "c": 120}
    rows = []
    for g, n in lens.items():
        base = np.sin(np.arange(n) * 2 * np.pi / 7) * 3 + rng.normal(size=n)
        for t in range(n):
            rows.append((t, g, float(base[t])))
    used = [np.array([r[2] for r in rows if r[1] == g]) for g in ("a", "b")]
    means = np.mean([np.abs(acf(u)) for u in used], axis=0)
    lags = np.arange(1, len(means))
    order = sorted(lags, key=lambda k: -means[k])
    return {"t": [r[0] for r in rows], "g": [r[1] for r in rows], "y": [r[2] for r in rows],
            "lag_size": [int(k) for k in order], "autocorr": [float(means[k]) for k in order]}


def group_kfold_case():
    t, store, region = [], [], []
    for k in range(7):
        for time in range(20 - 2 * k):
            t.append(time)
            store.append(k + 1)
            region.append("r%d" % (k % 2))
    t = np.array(t)
    gap, periods = 1, 3
    labels = t + 1  # period 1: the first time gets label 1
    t_end = labels.max()
    tr = np.where(labels <= t_end - gap - periods)[0]
    va = np.where(labels > t_end - periods)[0]
    groups = np.array([r + str(s) for r, s in zip(region, store)])
    folds = []
    for train, _ in GroupKFold(n_splits=3).split(t, groups=groups):
        a = np.intersect1d(tr, train)
        b = np.intersect1d(va, train)
        if len(a) and len(b):
            folds.append([a.tolist(), b.tolist()])
    return {"t": t.tolist(), "store": store, "region": region, "gap": gap, "periods": periods, "folds": folds}


def main():
    with open(OUT, "w") as f:
        json.dump({"digitize": digitize_case(), "acf": acf_case(), "group_kfold": group_kfold_case()}, f)


if __name__ == "__main__":
    main()
