#!/usr/bin/python3
"""Golden frames of the windowed time-series generators (tests/data/transformers/windows/).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_window_golden.py

A pandas 1.5.3 / NumPy / SciPy 1.10.1 reference of the two generators,
written step by step from their descriptions (no other implementation
exists). Skewness and excess kurtosis are the biased moment forms with 0 and
-3 for a flat window (SciPy 1.10 returns NaN there); "range" is the largest
value less the smallest; "corr" of fewer than two values is NaN; the
Breusch-Godfrey test is the NumPy transcription of make_timeseries_fixtures.py.
Also writes the natural order of a list of names as natsort 8.0.2 gives it.
"""
import importlib.util
import json
import os

import natsort
import numpy as np
import pandas as pd
from scipy import stats

HERE = os.path.dirname(__file__)
OUT = os.path.join(HERE, "..", "data", "transformers", "windows")

_spec = importlib.util.spec_from_file_location("tsfix", os.path.join(HERE, "make_timeseries_fixtures.py"))
_tsfix = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_tsfix)

REF = pd.Timestamp("1900-01-01 00:00:00")
RES = np.finfo(np.float64).resolution


def moments(x):
    x = np.asarray(x, dtype=float)
    m = x.mean()
    d = x - m
    return m, (d ** 2).mean(), (d ** 3).mean(), (d ** 4).mean()


def skew(x):
    m, m2, m3, _ = moments(x)
    if np.isnan(m2):
        return np.nan
    return 0.0 if m2 <= (RES * m) ** 2 else m3 / m2 ** 1.5


def kurt(x):
    m, m2, _, m4 = moments(x)
    if np.isnan(m2):
        return np.nan
    return -3.0 if m2 <= (RES * m) ** 2 else m4 / m2 ** 2 - 3.0


def weights(y, w):
    if w is None or len(w) != len(y):
        return np.arange(len(y), dtype=float)
    return np.asarray(w, dtype=float)


def mean_weighted(y, w=None):
    w = weights(y, w)
    c = w.sum()
    return 0.0 if c <= 0.0 else float(np.dot(y, w) / c)


def exp_smoothing(y, w, alpha, unit=1.0):
    # Weighted by alpha to the power of each weight, counted from the smallest
    # weight in steps of `unit`: the newest value for the first generator's
    # time distances, the oldest for the second's grid positions (alpha ** p
    # over the positions p, taken from the window's first so that the powers
    # do not all underflow far from the grid's start).
    w = weights(y, w)
    if len(w) == 0:
        return 0.0
    age = (w - np.nanmin(w)) / unit
    w = alpha ** age
    c = w.sum()
    return 0.0 if c <= 0.0 else float(np.dot(y, w) / c)


def serial_corr(y, X):
    try:
        return _tsfix.breusch_godfrey(y, X)["f_pvalue"]
    except Exception:
        return -1


def corr(x, t):
    if len(x) < 2 or len(x) != len(t):
        return np.nan
    with np.errstate(all="ignore"):
        return float(stats.pearsonr(x, t)[0]) if np.std(x) > 0 and np.std(t) > 0 else np.nan


def statistic(name, x, w, paired, alpha, first_is_last, unit=1.0):
    x = np.asarray(x, dtype=float)
    if name == "freq":
        return len(x)
    if name == "sum":
        return np.sum(x)
    if name == "mean":
        return np.mean(x)
    if name == "median":
        return np.median(x)
    if name == "range":
        return np.max(x) - np.min(x)
    if name == "std":
        return np.std(x)
    if name == "max":
        return np.max(x)
    if name == "min":
        return np.min(x)
    if name == "kurt":
        return kurt(x)
    if name == "skew":
        return skew(x)
    if name == "exact":
        return x[0]
    if name == "first":
        return x[-1] if first_is_last else x[0]
    if name == "weighted_mean":
        return mean_weighted(x, w)
    if name == "exp_smoothing":
        return exp_smoothing(x, w, alpha, unit)
    if name == "corr":
        return corr(x, paired)
    if name == "serial_corr":
        return serial_corr(x, w)
    raise ValueError(name)


def seconds(col, fmt=None):
    td = pd.to_datetime(col, format=fmt) - REF
    return (td.dt.days * 86400 + td.dt.seconds).astype(np.int64).to_numpy()


def lag_text(v):
    return str(v) if isinstance(v, (int, np.integer)) else repr(float(v))


# ---------------------------------------------------------------- first generator
V1_FACTORS = {"minute": 60, "hour": 3600, "day": 86400, "week": 604800, "month": 86400 * 30.5,
              "quarter": 86400 * 91.25, "year": 86400 * 365}


def v1_transform(df, datetimecol, timeinterval, lags, measures, groups, targets, alpha=0.95, firstgap=0.0):
    lags = [x.item() for x in np.unique(lags)]
    initial = list(lags)
    unit = V1_FACTORS.get(timeinterval, 1)
    if timeinterval != "second":
        f = V1_FACTORS[timeinterval]
        lags = [firstgap * f + p * f for p in lags]
        firstgap = firstgap * f
    measures = sorted(set(measures))
    groups = sorted(set(groups))
    targets = natsort.natsorted(set(targets))
    L, M, T = len(lags), len(measures), len(targets)
    X = df.copy()
    date_values = seconds(X[datetimecol])
    n = len(X)
    for group in groups:
        gv = ["1"] * n if group == "" else X[group].tolist()
        tv = X[targets].values
        array = [[i, gv[i], date_values[i]] + list(tv[i]) for i in range(n)]
        array.sort(key=lambda r: r[2], reverse=True)
        array.sort(key=lambda r: r[1], reverse=True)
        sorted_array = np.array([r[3:] for r in array], dtype=float).reshape(n, T)
        days = np.array([r[2] for r in array], dtype=float)
        stats_tab = np.zeros((n, 1 + L * M * T))
        stats_tab[:, 0] = [r[0] for r in array]
        t = 0
        while t < n:
            grp_i, date_i = array[t][1], days[t]
            dup, lag_pos, counts_b, cases = 0, 0, [0] * L, []
            row = [0] * (L * M * T)
            for s in range(t + 1, n):
                if array[s][1] != grp_i:
                    break
                if days[s] == date_i:
                    dup += 1
                    continue
                d = date_i - days[s]
                if d <= firstgap:
                    continue
                if d > lags[-1]:
                    break
                if not d <= lags[lag_pos]:
                    while d > lags[lag_pos]:
                        lag_pos += 1
                counts_b[lag_pos] += 1
                cases.append(s)
            if cases:
                hold_dates = date_i - days[cases]
                hold = sorted_array[cases]
                cc = 0
                for lg in range(L):
                    c = sum(counts_b[:lg + 1])
                    if c == 0:
                        cc += T * M
                        continue
                    for tar in range(T):
                        x = hold[:c, tar]
                        for m in measures:
                            row[cc] = statistic(m, x, hold_dates[:c], hold_dates[:c], alpha, False, unit)
                            cc += 1
            for _ in range(dup + 1):
                stats_tab[t, 1:] = np.array(row, dtype=float)
                t += 1
        stats_tab = stats_tab[np.argsort(stats_tab[:, 0], kind="stable")]
        prefix = "" if group == "" else group + "_"
        names = [prefix + m + "_" + tg + "_lag" + lag_text(lg) for lg in initial for tg in targets for m in measures]
        X = pd.concat([X, pd.DataFrame(stats_tab[:, 1:], columns=names)], axis=1)
    return X


# --------------------------------------------------------------- second generator
V2_UNITS = {"minute": 60, "hour": 3600, "day": 86400, "week": 604800, "month": 2592000,
            "quarter": 7862400, "year": 31536000}


def group_key(values):
    return tuple(str(v) for v in values)


def grouping_texts(df, cols):
    kinds = {df[c].dtype.kind for c in cols}
    if kinds <= {"i"}:
        return [[str(int(v)) for v in df[c]] for c in cols]
    if kinds <= {"i", "f"}:
        return [[repr(float(v)) if not np.isnan(v) else "nan" for v in df[c].astype(float)] for c in cols]
    return [[str(v) for v in df[c]] for c in cols]


def keys_of(df, cols):
    if not cols:
        return [()] * len(df)
    t = grouping_texts(df, cols)
    return [tuple(t[k][i] for k in range(len(cols))) for i in range(len(df))]


class V2:
    def __init__(self, datetimecol, timeinterval, lags, measures, groups, targets, date_features=False,
                 missing=-1, ignore_zeros=False, alpha=0.95, firstgap=0):
        self.datetimecol, self.timeinterval = datetimecol, timeinterval
        self.lags = [x.item() for x in np.unique(lags)]
        self.measures = sorted(set(measures))
        self.groups, self.targets = groups, natsort.natsorted(set(targets))
        self.date_features, self.missing, self.ignore_zeros = date_features, missing, ignore_zeros
        self.alpha, self.firstgap = alpha, firstgap

    def steps(self, df):
        q = seconds(df[self.datetimecol]) / V2_UNITS.get(self.timeinterval, 1)
        lo, hi = int(np.ceil(q.min())), int(np.trunc(q.max()))
        return lo, hi, np.trunc(np.minimum(np.maximum(q, lo), hi))

    def fit(self, df):
        self.min_date, self.max_date, steps = self.steps(df)
        C = self.max_date - self.min_date + 1
        self.maps, self.hist = [], []
        cols = (np.maximum(steps, self.min_date) - self.min_date).astype(int)
        for g in self.groups:
            keys = keys_of(df, g)
            mapping = {}
            for k in keys:
                mapping.setdefault(k, len(mapping))
            rows = [mapping[k] for k in keys]
            mats = []
            for tg in self.targets:
                dense = np.zeros((len(mapping), C))
                for r, c, v in zip(rows, cols, df[tg].astype(float)):
                    dense[r, c] += v
                present = np.zeros((len(mapping), C), dtype=bool)
                present[rows, cols] = True
                mats.append((dense, present))
            self.maps.append(mapping)
            self.hist.append(mats)

    def transform(self, df):
        imin, imax, steps = self.steps(df)
        n, C = len(df), self.max_date - self.min_date + 1
        L, M, T = len(self.lags), len(self.measures), len(self.targets)
        blocks, names = [], []
        for g, grps in enumerate(self.groups):
            feats = np.zeros((n, T * L * M))
            keys = keys_of(df, grps)
            for i in range(n):
                row = [self.missing] * (T * L * M)
                if keys[i] in self.maps[g]:
                    r = self.maps[g][keys[i]]
                    t = int(max(steps[i], imin))
                    subs = self.firstgap + (t - imin)
                    for j in range(T):
                        dense, present = self.hist[g][j]
                        for li, lag in enumerate(self.lags):
                            intind = j * L * M + li * M
                            dbr = t - self.min_date - lag
                            dfis = min((self.max_date - self.min_date) - dbr, C - 1)
                            if not dfis > 0:
                                continue
                            upto = min(t - self.min_date - subs + 1, self.max_date - self.min_date + 1)
                            if dbr >= upto:
                                continue
                            idx = np.arange(max(0, dbr), upto)
                            vals = dense[r, idx]
                            if self.ignore_zeros:
                                keep = present[r, idx] & (vals != 0)
                                x, paired = vals[keep], idx[keep].astype(float)
                            else:
                                x, paired = vals, idx.astype(float)
                            if len(x) == 0:
                                continue
                            for m, name in enumerate(self.measures):
                                row[intind + m] = statistic(name, x, idx.astype(float), paired, self.alpha, True)
                feats[i] = np.array(row, dtype=float)
            blocks.append(feats)
            gname = "_".join(grps)
            names += [gname + "_" + tg + "_" + lag_text(lag) + "_" + m
                      for tg in self.targets for lag in self.lags for m in self.measures]
        out = df.reset_index(drop=True)
        out = pd.concat([out, pd.DataFrame(np.column_stack(blocks), columns=names, dtype=np.float32)], axis=1)
        if self.date_features:
            created = pd.to_datetime(df[self.datetimecol]).reset_index(drop=True)
            out["created_year"] = created.dt.year
            out["created_month"] = created.dt.month
            out["created_day"] = created.dt.day
            out["created_weekday"] = created.dt.weekday
            out["created_week"] = created.dt.isocalendar().week.astype(np.int64)
            out["created_hour"] = created.dt.hour
        out["position"] = (np.maximum(steps, imin) - imin).astype(np.int64)
        return out


def v1_input():
    rng = np.random.RandomState(7)
    base = pd.Timestamp("2021-03-01 08:00:00")
    rows = []
    offsets = {1: [0, 20, 20, 45, 70, 130, 135, 200, 260, 330, 400, 405, 470],
               2: [5, 50, 50, 50, 110, 290, 300, 610],
               3: [100]}
    for store, offs in offsets.items():
        for o in offs:
            rows.append({"date": (base + pd.Timedelta(seconds=o)).strftime("%Y-%m-%d %H:%M:%S"), "store": store,
                         "sales": round(float(rng.uniform(0, 10)), 2), "t10": int(rng.randint(0, 5))})
    df = pd.DataFrame(rows)
    return df.sample(frac=1.0, random_state=3).reset_index(drop=True)


def v2_frames():
    rng = np.random.RandomState(11)
    rows = []
    for store in (1, 2, 3):
        for dept in ("A", "B"):
            for day in range(1, 31):
                if rng.uniform() < 0.25:
                    continue
                hour = 12 if day == 1 else int(rng.randint(0, 24))
                rows.append({"date": f"2020-01-{day:02d} {hour:02d}:00:00", "store": store, "dept": dept,
                             "units": int(rng.randint(0, 4)), "price": round(float(rng.uniform(1, 5)), 2)})
    df = pd.DataFrame(rows)
    day = pd.to_datetime(df["date"]).dt.day
    fit = df[day <= 22].reset_index(drop=True)
    test = df[day > 22].reset_index(drop=True)
    test.loc[len(test)] = {"date": "2020-01-25 03:00:00", "store": 9, "dept": "A", "units": 1, "price": 2.0}
    return fit, test


ALL_V1 = ["freq", "sum", "mean", "median", "range", "std", "max", "min", "kurt", "skew", "weighted_mean", "first",
          "serial_corr", "corr", "exp_smoothing"]
ALL_V2 = ALL_V1 + ["exact"]


def main():
    os.makedirs(OUT, exist_ok=True)
    v1 = v1_input()
    v1.to_csv(os.path.join(OUT, "v1_input.csv"), index=False)
    v1_transform(v1, "date", "minute", [5, 1, 2, 2], ALL_V1, ["", "store"], ["t10", "sales"], alpha=0.99) \
        .to_csv(os.path.join(OUT, "v1_all_measures.csv"), index=False)
    v1_transform(v1, "date", "minute", [3, 1], ["mean", "freq", "first"], ["store"], ["sales"], firstgap=1) \
        .to_csv(os.path.join(OUT, "v1_firstgap.csv"), index=False)

    fit, test = v2_frames()
    fit.to_csv(os.path.join(OUT, "v2_fit.csv"), index=False)
    test.to_csv(os.path.join(OUT, "v2_test.csv"), index=False)
    g = V2("date", "day", [10, 2, 5], ALL_V2, [[], ["store"], ["store", "dept"]], ["units", "price"],
           date_features=True)
    g.fit(fit)
    g.transform(test).to_csv(os.path.join(OUT, "v2_all_measures.csv"), index=False)
    g = V2("date", "day", [3, 6], ["mean", "freq", "first", "exact", "corr", "weighted_mean"], [["store", "dept"]],
           ["units"], ignore_zeros=True, firstgap=1, missing=-7)
    g.fit(fit)
    g.transform(test).to_csv(os.path.join(OUT, "v2_ignore_zeros.csv"), index=False)

    names = ["t10", "t2", "t1", "10", "a", "A", "b1", "b01x", "x-2", "x-10", "", "é", "f", "e", "a²3", "a23",
             "z9", "z09", "z10", "s1.5", "s1.10", "٣x", "2x", "item 7", "item 70", "item 8"]
    with open(os.path.join(OUT, "natsort.json"), "w") as f:
        json.dump({"names": names, "sorted": natsort.natsorted(names)}, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
