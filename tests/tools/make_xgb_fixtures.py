#!/usr/bin/env python3
"""Golden predictions of the XGBoost estimator, made once with Debian's
python3-xgboost (1.7.4) scikit-learn wrapper on small generated data.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_xgb_fixtures.py
Writes tests/data/models/xgb_golden.json.
"""
import json
import os

import numpy as np
import xgboost as xgb

assert xgb.__version__ == "1.7.4", xgb.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "xgb_golden.json")


def floats(a):
    """float32 values in their shortest form (exact once read back as float32); NaN as null."""
    return [None if np.isnan(v) else float(str(np.float32(v))) for v in np.asarray(a, dtype=np.float64).ravel()]


def data(rs, n, p, kind):
    X = rs.normal(size=(n, p)).astype(np.float32)
    X[rs.rand(n, p) < 0.05] = np.nan
    signal = np.nan_to_num(X[:, 0]) - 0.7 * np.nan_to_num(X[:, 1]) + 0.4 * np.nan_to_num(X[:, 2]) ** 2
    noise = rs.normal(scale=0.8, size=n)
    if kind == "binary":
        y = (signal + noise > 0.3).astype(np.float64)
    elif kind == "multi":
        z = signal + noise
        y = np.digitize(z, [-0.5, 0.6]).astype(np.float64)
    else:
        y = (3.0 * signal + noise).astype(np.float64)
    return X, y


def case(name, kind, params, fit_kwargs, weights=False, seed=0, eval_scale=1.0):
    rs = np.random.RandomState(seed)
    p = 5
    X, y = data(rs, 240, p, kind)
    Xv, yv = data(rs, 120, p, kind)
    Xv = Xv * np.float32(eval_scale)
    Xt, _ = data(rs, 60, p, kind)
    w = rs.uniform(0.5, 2.0, size=len(y)) if weights else None
    est = xgb.XGBRegressor(**params) if kind == "regression" else xgb.XGBClassifier(**params)
    est.fit(X, y, sample_weight=w, eval_set=[(Xv, yv)], verbose=False, **fit_kwargs)
    booster = est.get_booster()
    rng = (0, est.best_iteration + 1)
    out = {
        "name": name,
        "kind": kind,
        "params": params,
        "fit": fit_kwargs,
        "cols": p,
        "X": floats(X),
        "y": floats(y),
        "w": floats(w) if weights else None,
        "Xv": floats(Xv),
        "yv": floats(yv),
        "Xt": floats(Xt),
        "best_iteration": int(est.best_iteration),
        "best_ntree_limit": int(est.best_ntree_limit),
        "evals_result": est.evals_result(),
        "predict": [float(v) for v in est.predict(Xt)] if kind != "regression" else floats(est.predict(Xt)),
        "margin": floats(est.predict(Xt, output_margin=True)),
        "contribs": floats(booster.predict(xgb.DMatrix(Xt), pred_contribs=True, iteration_range=rng)),
        "contribs_shape": list(booster.predict(xgb.DMatrix(Xt), pred_contribs=True, iteration_range=rng).shape),
        "approx_contribs": floats(
            booster.predict(xgb.DMatrix(Xt), pred_contribs=True, approx_contribs=True, iteration_range=rng)),
        "predict_ntree3": floats(est.predict(Xt, output_margin=True, ntree_limit=3)),
    }
    if kind != "regression":
        out["proba"] = floats(est.predict_proba(Xt))
    return out


cases = [
    case("binary", "binary",
         {"n_estimators": 200, "max_depth": 3, "learning_rate": 0.3, "tree_method": "hist", "random_state": 1,
          "n_jobs": 2, "eval_metric": "logloss"},
         {"early_stopping_rounds": 5}),
    case("multiclass", "multi",
         {"n_estimators": 150, "max_depth": 4, "learning_rate": 0.2, "tree_method": "hist", "random_state": 3,
          "n_jobs": 2, "subsample": 0.8, "colsample_bytree": 0.8, "eval_metric": "mlogloss"},
         {"early_stopping_rounds": 8}, seed=1),
    case("regression", "regression",
         {"n_estimators": 120, "max_depth": 4, "learning_rate": 0.1, "tree_method": "exact", "random_state": 5,
          "n_jobs": 2, "reg_lambda": 2.0, "eval_metric": "rmse"},
         {"early_stopping_rounds": 10}, weights=True, seed=2),
    case("regression_hist_no_stop", "regression",
         {"n_estimators": 30, "max_depth": 0, "max_leaves": 16, "grow_policy": "lossguide", "learning_rate": 0.2,
          "tree_method": "hist", "random_state": 7, "n_jobs": 2, "max_bin": 64},
         {}, seed=3),
    # Evaluation values far outside the training range, some on the training
    # values themselves (bin edges), with deep trees.
    case("binary_hist_wide_eval", "binary",
         {"n_estimators": 60, "max_depth": 8, "learning_rate": 0.3, "tree_method": "hist", "random_state": 9,
          "n_jobs": 2, "max_bin": 16, "eval_metric": ["logloss", "auc"]},
         {}, seed=4, eval_scale=3.0),
]

with open(OUT + ".tmp", "w") as f:
    json.dump({"xgboost": xgb.__version__, "cases": cases}, f)
os.replace(OUT + ".tmp", OUT)
print("wrote", OUT)
