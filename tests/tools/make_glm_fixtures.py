#!/usr/bin/env python3
"""The GLM's regularisation path, made once with Debian's python3-xgboost
(1.7.4) scikit-learn wrapper and python3-sklearn.

Each case standard-scales the inputs (sklearn's StandardScaler fitted on the
training rows), walks the path of penalty pairs that shrink evenly in log10
from (reg_lambda, reg_alpha) to min_lambda_fraction of them, fits the
linear booster (coordinate descent, one thread) at every step with an
evaluation set and early stopping, scores a step by its metric at the
step's best round, keeps a step only when it beats the best so far by more
than the tolerance, and stops after more than 3 steps in a row without
improvement. It records the grid, the scores, the chosen step, the chosen
booster's coefficients (absolute weights rounded to six decimals, biases
left out) and its predictions on test rows.

For a regression the base score is the mean of the target, summed in row
order (as the model base computes it).

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_glm_fixtures.py
Writes tests/data/models/glm_path_golden.json.
"""
import json
import math
import os

import numpy as np
import xgboost as xgb
from sklearn.preprocessing import StandardScaler

assert xgb.__version__ == "1.7.4", xgb.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "glm_path_golden.json")
LAMBDA_EARLY_STOPPING_ROUNDS = 3


def data(rs, n, kind):
    # Columns of very different magnitudes: the scaling matters.
    X = rs.normal(size=(n, 5)) * np.array([1.0, 10.0, 0.01, 1000.0, 3.0])
    signal = X[:, 0] - 0.07 * X[:, 1] + 40.0 * X[:, 2] + 0.0005 * X[:, 3]
    noise = rs.normal(scale=0.8, size=n)
    if kind == "binary":
        y = (signal + noise > 0.3).astype(np.float64)
    elif kind == "multi":
        y = np.digitize(signal + noise, [-0.5, 0.6]).astype(np.float64)
    else:
        y = 3.0 * signal + noise
    return X, y


def coefficients(booster):
    dump = booster.get_dump()[0]
    n_models = len(dump[: dump.index("\nweight:")].split("\n")) - 1
    lines = dump.split("\n")[n_models + 2 : -1]
    return [abs(float("{:.6f}".format(float(w)))) for w in lines]


def path(case):
    rs = np.random.RandomState(case["seed"])
    X, y = data(rs, 300, case["kind"])
    Xv, yv = data(rs, 120, case["kind"])
    Xt, _ = data(rs, 40, case["kind"])
    scaler = StandardScaler().fit(X)
    Xs, Xvs, Xts = scaler.transform(X), scaler.transform(Xv), scaler.transform(Xt)
    extra = {}
    if case["kind"] == "regression":
        base = 0.0
        for v in y:
            base += float(v)
        extra["base_score"] = base / len(y)
        est_cls = xgb.XGBRegressor
    else:
        est_cls = xgb.XGBClassifier
    est = est_cls(
        booster="gblinear",
        updater="coord_descent",
        objective=case["objective"],
        learning_rate=0.5,
        n_estimators=case["n_estimators"],
        n_jobs=1,
        random_state=1234,
        tolerance=case["tolerance"],
        eval_metric=case["eval_metric"],
        early_stopping_rounds=case["early_stopping_rounds"],
        **extra,
    )
    l0, a0 = case["reg_lambda"], case["reg_alpha"]
    n = case["n_lambda"]
    dlambda = math.log10(case["min_lambda_fraction"]) / (n - 1.0) if n > 1 else 0.0
    steps, best, kept, worse = [], None, None, 0
    for i in range(n):
        factor = np.power(10.0, dlambda * i)
        rl, ra = l0 * factor, a0 * factor
        est.set_params(reg_lambda=rl, reg_alpha=ra)
        est.fit(Xs, y, eval_set=[(Xvs, yv)], verbose=False)
        bi = est.best_iteration
        score = est.evals_result()["validation_0"][case["eval_metric"]][bi]
        steps.append({"reg_lambda": float(rl), "reg_alpha": float(ra), "score": score, "best_iteration": bi})
        if best is None or best > score + case["tolerance"]:
            best, kept, worse = score, (i, est.get_booster().copy(), bi + 1, rl, ra), 0
        else:
            worse += 1
            if LAMBDA_EARLY_STOPPING_ROUNDS < worse:
                break
    i, booster, rounds, rl, ra = kept
    margin = booster.predict(xgb.DMatrix(Xts), output_margin=True)
    out = dict(case)
    out.update(
        X=X.ravel().tolist(),
        y=y.tolist(),
        Xv=Xv.ravel().tolist(),
        yv=yv.tolist(),
        Xt=Xt.ravel().tolist(),
        steps=steps,
        chosen_ilambda=i,
        chosen_reg_lambda=float(rl),
        chosen_reg_alpha=float(ra),
        chosen_rounds=rounds,
        coefficients=coefficients(booster),
        margin=np.asarray(margin, dtype=np.float64).ravel().tolist(),
    )
    return out


CASES = [
    {"name": "regression", "kind": "regression", "seed": 3, "objective": "reg:squarederror",
     "eval_metric": "rmse", "reg_lambda": 5.0, "reg_alpha": 2.5, "n_lambda": 6, "min_lambda_fraction": 1e-4,
     "tolerance": 0.001, "n_estimators": 40, "early_stopping_rounds": 4},
    {"name": "binary", "kind": "binary", "seed": 5, "objective": "binary:logistic",
     "eval_metric": "logloss", "reg_lambda": 2.0, "reg_alpha": 1.0, "n_lambda": 5, "min_lambda_fraction": 1e-3,
     "tolerance": 0.0001, "n_estimators": 30, "early_stopping_rounds": 4},
    {"name": "multiclass", "kind": "multi", "seed": 7, "objective": "multi:softprob",
     "eval_metric": "mlogloss", "reg_lambda": 1.0, "reg_alpha": 0.5, "n_lambda": 4, "min_lambda_fraction": 1e-4,
     "tolerance": 0.0001, "n_estimators": 30, "early_stopping_rounds": 4},
]

if __name__ == "__main__":
    cases = [path(c) for c in CASES]
    with open(OUT, "w") as f:
        json.dump({"xgboost": xgb.__version__, "cases": cases}, f)
    for c in cases:
        print(c["name"], "chosen", c["chosen_ilambda"], "of", len(c["steps"]), [round(s["score"], 4) for s in c["steps"]])
