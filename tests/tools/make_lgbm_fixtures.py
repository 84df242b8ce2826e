#!/usr/bin/env python3
"""Golden fits of the engine's "lightgbm" family, made once with Debian's
python3-xgboost (1.7.4) scikit-learn wrapper.

The family trains on XGBoost's hist booster with leaf-wise growth. Each case
gives the engine's parameter map and, by hand, the XGBoost parameters that
map must come to: num_leaves as max_leaves under grow_policy "lossguide",
max_depth -1 as 0, one bin less than asked, bagging_seed (random_state + 2)
as the seed, LightGBM's defaults where the map is silent (reg_lambda 0,
min_child_weight 1), min_child_samples as min_child_weight for squared error,
subsample only with subsample_freq, boosting from the label average, and
"fair" as a custom gradient.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_lgbm_fixtures.py
Writes tests/data/models/lgbm_golden.json.
"""
import json
import os

import numpy as np
import xgboost as xgb

assert xgb.__version__ == "1.7.4", xgb.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "lgbm_golden.json")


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
        y = np.digitize(signal + noise, [-1.0, -0.2, 0.5, 1.3]).astype(np.float64)
    elif kind == "fair":
        y = (3.0 * signal + noise).astype(np.float64)
        y[rs.rand(n) < 0.05] += 25.0  # outliers the fair loss tolerates
    else:
        y = (3.0 * signal + noise).astype(np.float64)
    return X, y


def fair_objective(c):
    def obj(y_true, y_pred):
        x = y_pred - y_true
        d = np.abs(x) + c
        return c * x / d, c * c / (d * d)
    return obj


def case(name, kind, model_params, library_params, rounds, seed, weights=False, base="mean"):
    """model_params: the engine's parameter map; library_params: what reaches the booster."""
    rs = np.random.RandomState(seed)
    p = 5
    X, y = data(rs, 300, p, kind)
    Xv, yv = data(rs, 150, p, kind)
    Xt, _ = data(rs, 80, p, kind)
    w = rs.uniform(0.5, 2.0, size=len(y)) if weights else None
    y, yv = y.astype(np.float32).astype(np.float64), yv.astype(np.float32).astype(np.float64)
    if w is not None:
        w = w.astype(np.float32).astype(np.float64)
    params = dict(library_params, tree_method="hist", grow_policy="lossguide", gamma=0.0)
    if base == "mean":
        params["base_score"] = float(np.average(y, weights=w))
    if kind == "fair":
        params["objective"] = fair_objective(model_params["fair_c"])
    if rounds is not None:
        params["early_stopping_rounds"] = rounds
    est = xgb.XGBClassifier(**params) if kind in ("binary", "multi") else xgb.XGBRegressor(**params)
    if rounds is None:
        est.fit(X, y, sample_weight=w, verbose=False)
        best = est.get_booster().num_boosted_rounds()
    else:
        est.fit(X, y, sample_weight=w, eval_set=[(Xv, yv)], verbose=False)
        best = est.best_iteration + 1
    booster = est.get_booster()
    rng = (0, best)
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
        "best_iterations": int(best),
        "margin": floats(booster.predict(xgb.DMatrix(Xt), output_margin=True, iteration_range=rng)),
        "contribs": floats(booster.predict(xgb.DMatrix(Xt), pred_contribs=True, iteration_range=rng)),
    }
    if kind in ("binary", "multi"):
        out["predict"] = [int(v) for v in est.predict(Xt, iteration_range=rng)]
        proba = est.predict_proba(Xt, iteration_range=rng)
        out["proba"] = floats(proba[:, 1] if kind == "binary" else proba)
    else:
        out["predict"] = floats(booster.predict(xgb.DMatrix(Xt), iteration_range=rng))
    return out


cases = [
    case("binary", "binary",
         {"num_classes": 2, "n_estimators": 200, "grow_policy": "lossguide", "max_depth": 3,
          "learning_rate": 0.3, "random_state": 1, "n_jobs": 2, "n_gpus": 0, "max_bin": 64, "reg_lambda": 1.0,
          "min_child_samples": 5},
         dict(objective="binary:logistic", n_estimators=200, max_leaves=8, max_depth=0, learning_rate=0.3,
              reg_lambda=1.0, reg_alpha=0.0, min_child_weight=1.0, random_state=3, n_jobs=2, max_bin=63,
              colsample_bytree=1.0, eval_metric="logloss"),
         5, seed=20),
    case("multiclass", "multi",
         {"num_classes": 5, "n_estimators": 100, "grow_policy": "depthwise", "max_depth": 4,
          "learning_rate": 0.2, "random_state": 3, "n_jobs": 2, "n_gpus": 0, "colsample_bytree": 0.8,
          "subsample": 0.7, "subsample_freq": 0},
         dict(objective="multi:softprob", n_estimators=100, max_leaves=16, max_depth=4, learning_rate=0.2,
              reg_lambda=0.0, reg_alpha=0.0, min_child_weight=1.0, random_state=5, n_jobs=2, max_bin=255,
              colsample_bytree=0.8, eval_metric="mlogloss"),
         6, seed=21, base="library"),
    case("regression", "regression",
         {"num_classes": 1, "n_estimators": 120, "grow_policy": "lossguide", "max_leaves": 12,
          "learning_rate": 0.1, "random_state": 5, "n_jobs": 2, "n_gpus": 0, "reg_lambda": 2.0, "reg_alpha": 0.1,
          "min_child_samples": 4, "subsample": 0.8, "subsample_freq": 1, "max_bin": 128},
         dict(objective="reg:squarederror", n_estimators=120, max_leaves=12, max_depth=0, learning_rate=0.1,
              reg_lambda=2.0, reg_alpha=0.1, min_child_weight=4.0, subsample=0.8, random_state=7, n_jobs=2,
              max_bin=127, colsample_bytree=1.0, eval_metric="rmse"),
         10, seed=22, weights=True),
    case("fair", "fair",
         {"num_classes": 1, "objective": "fair", "fair_c": 0.5, "metric": "fair", "n_estimators": 60,
          "grow_policy": "lossguide", "max_depth": 3, "learning_rate": 0.3, "random_state": 9, "n_jobs": 2,
          "n_gpus": 0, "reg_lambda": 1.0},
         dict(n_estimators=60, max_leaves=8, max_depth=0, learning_rate=0.3, reg_lambda=1.0, reg_alpha=0.0,
              min_child_weight=1.0, random_state=11, n_jobs=2, max_bin=255, colsample_bytree=1.0,
              eval_metric="mae"),
         5, seed=23),
    case("regression_all_rounds", "regression",
         {"num_classes": 1, "n_estimators": 25, "grow_policy": "lossguide", "max_depth": 3,
          "learning_rate": 0.2, "random_state": 2, "n_jobs": 2, "n_gpus": 0},
         dict(objective="reg:squarederror", n_estimators=25, max_leaves=8, max_depth=0, learning_rate=0.2,
              reg_lambda=0.0, reg_alpha=0.0, min_child_weight=20.0, random_state=4, n_jobs=2, max_bin=255,
              colsample_bytree=1.0),
         None, seed=24),
]

with open(OUT + ".tmp", "w") as f:
    json.dump({"xgboost": xgb.__version__, "cases": cases}, f)
os.replace(OUT + ".tmp", OUT)
print("wrote", OUT)
