#!/usr/bin/env python3
"""Golden fits of the engine's XGBoost model, made once with Debian's
python3-xgboost (1.7.4) scikit-learn wrapper.

The parameters are those the model hands the library for its parameter map:
tree method "hist" on the CPU, 256 bins, and for a regression the mean of
the target as base score (the model base sets it). Each case fits with an
evaluation set and early stopping.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_xgbmodel_fixtures.py
Writes tests/data/models/xgbmodel_golden.json.
"""
import json
import os

import numpy as np
import xgboost as xgb

assert xgb.__version__ == "1.7.4", xgb.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "xgbmodel_golden.json")


def floats(a):
    """float32 values in their shortest form; NaN as null."""
    return [None if np.isnan(v) else float(str(np.float32(v))) for v in np.asarray(a, dtype=np.float64).ravel()]


def data(rs, n, p, kind):
    X = rs.normal(size=(n, p)).astype(np.float32)
    X[rs.rand(n, p) < 0.05] = np.nan
    signal = np.nan_to_num(X[:, 0]) - 0.7 * np.nan_to_num(X[:, 1]) + 0.4 * np.nan_to_num(X[:, 2]) ** 2
    noise = rs.normal(scale=0.8, size=n)
    if kind == "binary":
        y = (signal + noise > 0.3).astype(np.float64)
    elif kind == "multi":
        y = np.digitize(signal + noise, [-0.5, 0.6]).astype(np.float64)
    else:
        y = (3.0 * signal + noise).astype(np.float64)
    return X, y


def case(name, kind, model_params, library_params, rounds, seed, weights=False):
    """model_params: the engine's parameter map; library_params: what reaches the library."""
    rs = np.random.RandomState(seed)
    p = 5
    X, y = data(rs, 300, p, kind)
    Xv, yv = data(rs, 150, p, kind)
    Xt, _ = data(rs, 80, p, kind)
    w = rs.uniform(0.5, 2.0, size=len(y)) if weights else None
    # The fixture stores float32 values: fit on exactly those.
    y, yv = y.astype(np.float32).astype(np.float64), yv.astype(np.float32).astype(np.float64)
    if w is not None:
        w = w.astype(np.float32).astype(np.float64)
    params = dict(library_params)
    if kind == "regression":
        params["base_score"] = float(np.mean(y))
    est = xgb.XGBRegressor(**params) if kind == "regression" else xgb.XGBClassifier(**params)
    est.fit(X, y, sample_weight=w, eval_set=[(Xv, yv)], early_stopping_rounds=rounds, verbose=False)
    booster = est.get_booster()
    rng = (0, est.best_iteration + 1)
    out = {
        "name": name,
        "kind": kind,
        "model_params": model_params,
        "early_stopping_rounds": rounds,
        "cols": p,
        "X": floats(X),
        "y": floats(y),
        "w": floats(w) if weights else None,
        "Xv": floats(Xv),
        "yv": floats(yv),
        "Xt": floats(Xt),
        "best_iteration": int(est.best_iteration),
        "best_ntree_limit": int(est.best_ntree_limit),
        "margin": floats(est.predict(Xt, output_margin=True)),
        "contribs": floats(booster.predict(xgb.DMatrix(Xt), pred_contribs=True, iteration_range=rng)),
    }
    if kind == "regression":
        out["predict"] = floats(est.predict(Xt))
    else:
        out["predict"] = [int(v) for v in est.predict(Xt)]
        proba = est.predict_proba(Xt)
        out["proba"] = floats(proba[:, 1] if kind == "binary" else proba)
    return out


common = {"n_jobs": 2, "tree_method": "hist", "max_bin": 256}
cases = [
    case("binary", "binary",
         {"objective": "binary:logistic", "num_classes": 2, "n_estimators": 200, "max_depth": 3, "learning_rate": 0.3,
          "random_state": 1, "n_jobs": 2, "eval_metric": "logloss", "n_gpus": 0},
         dict(common, objective="binary:logistic", n_estimators=200, max_depth=3, learning_rate=0.3,
              random_state=1, eval_metric="logloss"),
         5, seed=10),
    case("multiclass", "multi",
         {"objective": "multi:softprob", "num_classes": 3, "n_estimators": 150, "max_depth": 4,
          "learning_rate": 0.2, "random_state": 3, "n_jobs": 2, "subsample": 0.8, "colsample_bytree": 0.8,
          "eval_metric": "mlogloss", "n_gpus": 0},
         dict(common, objective="multi:softprob", n_estimators=150, max_depth=4, learning_rate=0.2,
              random_state=3, subsample=0.8, colsample_bytree=0.8, eval_metric="mlogloss"),
         8, seed=11),
    case("regression", "regression",
         {"objective": "reg:squarederror", "num_classes": 1, "n_estimators": 120, "max_depth": 4, "learning_rate": 0.1,
          "random_state": 5, "n_jobs": 2, "reg_lambda": 2.0, "eval_metric": "rmse", "n_gpus": 0,
          "grow_policy": "depthwise"},
         dict(common, objective="reg:squarederror", n_estimators=120, max_depth=4, max_leaves=0,
              grow_policy="depthwise", learning_rate=0.1, random_state=5, reg_lambda=2.0, eval_metric="rmse"),
         10, seed=12, weights=True),
]

with open(OUT + ".tmp", "w") as f:
    json.dump({"xgboost": xgb.__version__, "cases": cases}, f)
os.replace(OUT + ".tmp", OUT)
print("wrote", OUT)
