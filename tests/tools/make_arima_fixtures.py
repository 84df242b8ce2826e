#!/usr/bin/python3
"""Reference forecasts of the ARIMA regressor on a two-store fixture.

Written from the regressor's description with pandas and python3-xgboost:
the target lags are the mean target per (t, store) looked up k periods back,
training input not seeing the last pred_gap + pred_periods periods, and
nan_value where nothing is known; the moving average replaces lags equal to
nan_value by the mean of the row's other lags (0 when none is known) and
weighs lag k by (1 - 0.05) ** (k - smallest lag). With d above 0 each
target is differenced against the mean target of all stores d periods
earlier (the target lags grouped by t alone); rows without it are not
trained on and their forecast is NaN.
The model is the library's training call with the default map as it
stands ("nrounds", "silent", "reg:linear" included).

Writes tests/data/transformers/arima/reference.json.
Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_arima_fixtures.py
"""
import json
import os

import numpy as np
import pandas as pd
import xgboost as xgb

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "transformers", "arima")
TGC = ["t", "store"]


def default_params(random_state=1, verbose=0, n_jobs=1):
    return {"seed": random_state, "colsample_bytree": 0.7, "subsample": 0.95, "nrounds": 100,
            "learning_rate": 0.01, "objective": "reg:linear", "eval_metric": "rmse", "gamma": 0,
            "lambda": 0, "alpha": 0, "max_depth": 14, "num_parallel_tree": 3, "min_child_weight": 1,
            "max_delta_step": 0, "silent": verbose, "nthread": n_jobs}


def fixture():
    rng = np.random.RandomState(82)
    rows = []
    for t in range(1, 41):
        for store in ["a", "b"]:
            if store == "b" and t == 17:
                continue  # a hole in one series
            base = 100 + 2 * t + 5 * np.sin(t / 3.0) if store == "a" else 20 + 0.5 * t + rng.randint(0, 4)
            rows.append((t, store, round(float(rng.uniform(1, 9)), 2), round(float(base), 3)))
    train = pd.DataFrame(rows, columns=["t", "store", "price", "y"])
    train["w"] = np.round(rng.uniform(0.5, 2.0, len(train)), 3)
    # Rows after training, then rows of the training periods (whose last
    # pred_gap + pred_periods periods such a frame does not see).
    future = [(t, s, round(float(rng.uniform(1, 9)), 2)) for t in (41, 42, 43) for s in ("b", "a")]
    past = [(1, "a", 3.0), (2, "b", 4.0), (10, "a", 5.0), (18, "b", 6.0), (40, "a", 7.0)]
    return train, {name: pd.DataFrame(rows, columns=["t", "store", "price"])
                   for name, rows in (("future", future), ("past", past))}


class Lags:
    def __init__(self, sizes, gap, periods, nan, tgc=TGC):
        self.sizes, self.gap, self.periods, self.nan, self.tgc = sizes, gap, periods, nan, tgc

    def names(self):
        return ["TargetLag:store.%d" % k for k in self.sizes]

    def fit(self, X, y):
        memo = X[self.tgc].copy()
        memo["y"] = np.asarray(y, dtype=float)
        self.memo = memo.groupby(self.tgc, as_index=False, sort=True)["y"].mean()
        self.t_end = int(X["t"].max())
        self.t_na = list(range(self.t_end - self.gap - self.periods + 1, self.t_end + 1))
        return self

    def transform(self, X):
        is_train = X["t"].min() <= self.t_end
        memo = self.memo[~self.memo["t"].isin(self.t_na)] if is_train else self.memo
        out = X[self.tgc].copy().reset_index(drop=True)
        for k, name in zip(self.sizes, self.names()):
            m = memo.copy()
            m["t"] = m["t"] + k
            out = out.merge(m, on=self.tgc, how="left").rename(columns={"y": name})
            out[name] = out[name].fillna(self.nan)
        return out[self.names()]


def ewma(lags, sizes, nan, alpha=0.05):
    v = lags.to_numpy(dtype=float).copy()
    for row in v:
        known = row != nan
        if not known.all():
            row[~known] = row[known].mean() if known.any() else 0.0
    w = (1 - alpha) ** (np.asarray(sizes, dtype=float) - sizes[0])
    name = "EWMA(0.05)(0)TargetLags:store." + ":".join(str(k) for k in sizes)
    return pd.DataFrame({name: (v * w).sum(axis=1) / w.sum()})


def run(train, test, gap, periods, sizes, d, selected, weighted, nan=0.0):
    X, y = train[["t", "store", "price"]], train["y"].to_numpy()
    working, keep = y.astype(float).copy(), np.ones(len(y), dtype=bool)
    target = None
    if d > 0:
        target = Lags([d], gap, periods, np.nan, tgc=["t"]).fit(X, y)
        lag = target.transform(X).iloc[:, 0].to_numpy()
        keep = ~np.isnan(lag)
        working = np.where(keep, y - lag, np.nan)
    lags = Lags(sizes, gap, periods, nan).fit(X, working)

    def features(frame):
        block = lags.transform(frame)
        parts = [frame[selected].reset_index(drop=True)] if selected else []
        return pd.concat(parts + [block, ewma(block, sizes, nan)], axis=1)

    f_train = features(X)
    dtrain = xgb.DMatrix(f_train[keep], label=working[keep],
                         weight=train["w"].to_numpy()[keep] if weighted else None)
    params = default_params()
    booster = xgb.train(params, dtrain, params["nrounds"], [(dtrain, "train")], verbose_eval=False)
    out = {"names": list(f_train.columns), "train_features": f_train.to_numpy().tolist()}
    for name, frame in test.items():
        f = features(frame)
        pred = booster.predict(xgb.DMatrix(f)).astype(float)
        if target is not None:
            pred = pred + target.transform(frame).iloc[:, 0].to_numpy()
        out[name] = {"features": f.to_numpy().tolist(),
                     "predictions": [None if np.isnan(p) else float(p) for p in pred]}
    return out


def main():
    train, test = fixture()
    out = {
        "train": {c: train[c].tolist() for c in train.columns},
        "test": {name: {c: f[c].tolist() for c in f.columns} for name, f in test.items()},
        # pred_gap 1 drops lag size 1; d 0: the model's scores.
        "plain": run(train, test, gap=1, periods=2, sizes=[2, 3], d=0, selected=["price"], weighted=False),
        # Lag sizes 1 to d; differenced against the mean of all stores d periods back.
        "differenced": run(train, test, gap=0, periods=2, sizes=[1, 2], d=2, selected=[], weighted=True),
    }
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "reference.json"), "w") as f:
        json.dump(out, f, allow_nan=False)


if __name__ == "__main__":
    main()
