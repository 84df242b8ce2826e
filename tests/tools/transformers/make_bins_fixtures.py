#!/usr/bin/python3
"""Reference bins for tests/vennelcore/transformers/numeric/bins_test.cpp.

Equal-population edges and codes from pandas' qcut (retbins, duplicates
dropped) and cut (right-closed, the lowest edge lowered by one step);
monotonic cut points from the percentile search, with scipy's spearmanr
deciding when the bucket means are monotonic. Made once with Debian's
python3-pandas 1.5.3, python3-numpy 1.24.2 and python3-scipy:
    /usr/bin/python3 tests/tools/transformers/make_bins_fixtures.py > tests/data/transformers/bins.json
NaN is written as null.
"""
import json
import warnings

import numpy as np
import pandas as pd
from scipy.stats import spearmanr

warnings.simplefilter("ignore")
rs = np.random.RandomState(41)


def nulls(a):
    return [None if (isinstance(v, float) and np.isnan(v)) else v for v in a]


def equal_case(x, q, probe):
    s = pd.Series(x, dtype="float64")
    _, edges = pd.qcut(s, q, retbins=True, labels=False, duplicates="drop")
    lowered = edges.copy()
    lowered[0] = np.nextafter(lowered[0], -np.inf)

    def codes(v):
        c = pd.cut(pd.Series(v, dtype="float64"), lowered, labels=False, include_lowest=False)
        return c.fillna(-1).astype("int64").tolist()

    return {"x": nulls(s.tolist()), "bins": q, "edges": nulls(edges.tolist()), "codes": codes(s),
            "probe": nulls(list(probe)), "probe_codes": codes(probe)}


def monotonic_fit(x, y, bins):
    x = pd.Series(x, dtype="float64").copy()
    nan_replace = 0.0 if x.isnull().all() else float(np.nanmedian(x.values))
    x = x.fillna(nan_replace).values
    if (x == x[0]).all():
        return [float(np.mean(x))], nan_replace
    df = pd.DataFrame({"X": x, "Y": np.asarray(y).ravel()})
    r, n = 0, bins
    while not np.isclose(np.abs(r), 1, rtol=0.001):
        probs = [100 * k / n for k in range(n)]
        cuts = np.unique(np.sort(np.percentile(x, probs)))
        if len(cuts) > 1:
            cuts = cuts[1:]
        df["Bucket"] = np.digitize(df["X"], cuts, right=True)
        g = df.groupby("Bucket", as_index=True)
        r, _ = spearmanr(g.mean()["X"], g.mean()["Y"])
        if n > 1:
            n -= 1
        else:
            break
    return cuts.tolist(), nan_replace


def monotonic_case(x, y, bins, probe):
    cuts, fill = monotonic_fit(x, y, bins)
    probe_s = pd.Series(probe, dtype="float64").fillna(fill).values
    train_s = pd.Series(x, dtype="float64").fillna(fill).values
    return {"x": nulls(list(x)), "y": list(y), "bins": bins, "fitted_bins": cuts, "nan_replace": fill,
            "codes": np.digitize(train_s, cuts, right=True).tolist(), "probe": nulls(list(probe)),
            "probe_codes": np.digitize(probe_s, cuts, right=True).tolist()}


equal = []
normal = rs.normal(0, 3, 200)
equal.append(equal_case(normal, 10, [-100.0, normal.min(), normal.max(), 100.0, float("nan"), 0.0]))
ties = rs.randint(0, 5, 150).astype(float)
equal.append(equal_case(ties, 10, [0.0, 1.0, 4.0, 4.5, -1.0]))
with_na = rs.exponential(2.0, 120)
with_na[rs.rand(120) < 0.2] = np.nan
equal.append(equal_case(with_na, 4, [0.0, float("nan"), 1.0, 50.0]))
equal.append(equal_case(np.arange(1.0, 11.0), 4, [0.5, 11.0, float("nan"), 10.0, 1.0, 3.25]))
equal.append(equal_case(np.array([0, 0, 0, 1, 1], dtype=float), 10, [0.0, 1.0, 0.5]))
equal.append(equal_case(np.full(7, 3.5), 1, [3.5, 3.0, 4.0]))
skewed = np.concatenate([np.zeros(80), rs.lognormal(0, 1, 40)])
equal.append(equal_case(skewed, 25, [0.0, 0.1, 1.0, 1000.0]))

mono = []
xs = rs.normal(0, 1, 300)
ys = (xs > 0).astype(float) * 0.6 + rs.rand(300) * 0.8
mono.append(monotonic_case(xs.tolist(), ys.tolist(), 10, [-5.0, 0.0, 5.0, float("nan")]))
xs = rs.uniform(0, 10, 200)
ys = np.sin(xs) + rs.normal(0, 0.2, 200)
mono.append(monotonic_case(xs.tolist(), ys.tolist(), 25, [0.0, 3.0, 9.9, 20.0]))
xs = rs.randint(0, 6, 100).astype(float)
xs[rs.rand(100) < 0.1] = np.nan
ys = (rs.rand(100) < 0.2 + 0.1 * np.nan_to_num(xs, nan=2)).astype(float)
mono.append(monotonic_case(xs.tolist(), ys.tolist(), 10, [0.0, 2.0, 5.0, float("nan")]))
mono.append(monotonic_case(list(range(1, 11)), [1, 2, 3, 4, 5, 6, 7, 8, 10, 9], 10,
                           [1.0, 2.125, 2.2, float("nan"), 8.875, 9.0, 100.0]))

print(json.dumps({"equal": equal, "monotonic": mono}, indent=1))
