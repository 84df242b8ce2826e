#!/usr/bin/python3
"""Golden features of the lag transformers on a two-store fixture.

A pandas reference of the lags and lag interactions written from their
description: the history is the mean target per (date, store, dept); a lag k
adds k to the history's dates and left-merges it on the keys; training input
does not see the last pred_gap + pred_periods dates; the first transform of
training input keeps only the history after t_end - max(lag sizes); at
scoring, rows with a known target are transformed, added to the history
(new values win), then the rows without one are transformed.

Writes tests/data/transformers/lags/{train,test,golden_train,golden_test}.csv.
Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_lag_golden.py
"""
import os

import numpy as np
import pandas as pd

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "transformers", "lags")
TGC = ["date", "store", "dept"]
LAGS = [1, 2, 5]
GAP, PERIODS, NAN = 0, 3, -1.0
INTERACTIONS = [(1, 2, "-"), (1, 5, "/"), (2, 5, "*")]
OPNAME = {"+": "add", "-": "sub", "*": "mul", "/": "div"}


def fixture():
    rng = np.random.RandomState(59)
    rows = []
    for date in range(1, 21):
        for store in ["s1", "s2"]:
            for dept in [1, 2]:
                if store == "s2" and dept == 2 and date in (4, 9):
                    continue  # holes in one series
                y = round(100 * (dept if store == "s1" else 0.5) + date + rng.randint(0, 10), 1)
                if date % 6 == 0 and dept == 1:
                    y = 0.0  # zero divisors for the interactions
                rows.append((date, store, dept, y))
    rows.append((7, "s1", 1, 55.5))  # a repeated key: the history holds the mean
    train = pd.DataFrame(rows, columns=TGC + ["y"])
    test_rows = []
    for date in range(21, 27):
        for store in ["s1", "s2", "s3"]:
            for dept in [1, 2]:
                if store == "s3" and date <= 23:
                    continue  # a store that only comes to be scored
                known = date <= 23
                y = round(100 * dept + date + 0.25, 2) if known else np.nan
                test_rows.append((date, store, dept, y))
    test = pd.DataFrame(test_rows, columns=TGC + ["y"]).sample(frac=1.0, random_state=3).reset_index(drop=True)
    return train, test


def fit_memo(X, y):
    X = X[TGC].copy()
    X["y"] = np.asarray(y, dtype=float)
    return X.groupby(TGC, as_index=False, sort=True)["y"].mean()


def lag_names():
    return ["TargetLag:dept:store.%d" % k for k in LAGS]


def interaction_names():
    return ["LagInteraction:dept:store.y.%d%s%d" % (a, OPNAME[o], b) for a, b, o in INTERACTIONS]


class Lags:
    def __init__(self):
        self.memo, self.t_end, self.t_na, self.mfr_applied = None, 0, None, False

    def fit(self, X, y):
        self.t_end = max(self.t_end, int(X["date"].max()))
        self.t_na = list(range(self.t_end - PERIODS - GAP + 1, self.t_end + 1))
        self.mfr_applied = False
        self.memo = fit_memo(X, y)

    def update(self, X, y):
        old = self.memo.copy()
        self.fit(X, y)
        both = pd.concat([old, self.memo]).drop_duplicates(subset=TGC, keep="last")
        self.memo = both.sort_values(TGC).reset_index(drop=True)

    def transform(self, X):
        is_train = len(X) > 0 and X["date"].min() <= self.t_end
        assert not (is_train and self.mfr_applied)
        memo = self.memo[~self.memo["date"].isin(self.t_na)].reset_index(drop=True) if is_train else self.memo
        out = X[TGC].copy().reset_index(drop=True)
        for k, name in zip(LAGS, lag_names()):
            m = memo.copy()
            m["date"] = m["date"] + k
            out = out.merge(m, on=TGC, how="left").rename(columns={"y": name})
            out[name] = out[name].fillna(NAN)
        if is_train and not self.mfr_applied:
            self.memo = self.memo[self.memo["date"] > self.t_end - max(LAGS)].reset_index(drop=True)
            self.mfr_applied = True
        return out[lag_names()]


def interactions(lags):
    cols = {}
    for (a, b, o), name in zip(INTERACTIONS, interaction_names()):
        x = lags["TargetLag:dept:store.%d" % a].to_numpy()
        y = lags["TargetLag:dept:store.%d" % b].to_numpy()
        ok = (x != NAN) & (y != NAN)
        if o == "/":
            ok &= ~np.isclose(y, 0)
        z = np.full(x.shape, NAN)
        f = {"+": np.add, "-": np.subtract, "*": np.multiply, "/": np.true_divide}[o]
        z[ok] = f(x[ok], y[ok])
        cols[name] = z
    return pd.DataFrame(cols)


def run(train, test):
    lags, inner = Lags(), Lags()
    lags.fit(train, train["y"])
    inner.fit(train, train["y"])
    golden_train = pd.concat([lags.transform(train), interactions(inner.transform(train))], axis=1)
    known = test["y"].notna().to_numpy()
    parts = []
    for t in (lags, inner):
        h = t.transform(test[known])
        t.update(test[known], test.loc[known, "y"])
        p = t.transform(test[~known])
        both = pd.concat([h.set_index(np.flatnonzero(known)), p.set_index(np.flatnonzero(~known))]).sort_index()
        parts.append(both)
    golden_test = pd.concat([parts[0], interactions(parts[1])], axis=1)
    return golden_train, golden_test


def main():
    train, test = fixture()
    golden_train, golden_test = run(train, test)
    os.makedirs(OUT, exist_ok=True)
    train.to_csv(os.path.join(OUT, "train.csv"), index=False)
    test.to_csv(os.path.join(OUT, "test.csv"), index=False)
    golden_train.to_csv(os.path.join(OUT, "golden_train.csv"), index=False, float_format="%.17g")
    golden_test.to_csv(os.path.join(OUT, "golden_test.csv"), index=False, float_format="%.17g")


if __name__ == "__main__":
    main()
