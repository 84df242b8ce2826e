#!/usr/bin/env python3
"""Reference designs and fits of a RuleFit model with linear terms, made once
with Debian's python3-sklearn (1.2.1).

A small frame (a with missing values, b, c with values beyond the
half-precision range and one infinity) and a fixed rule list on b and c.
The design is the linear block then the rule block:
  - linear: each column's NaN becomes the mean of its finite training
    values, an infinity its largest (or smallest) finite training value;
    then (v - min) / (max - min) in float64 (range 0 scales by 1), rounded
    to float32 then to float16;
  - rules: 1.0 where every condition holds ("<" and ">=" in float32).
The fits are the rule model's estimators on the sparse design: SGDRegressor
for a regression target, SGDClassifier (logistic loss) for a binary one,
with the L1 penalty and a fixed seed.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_rulefit_linear_fixtures.py
Writes tests/data/models/rulefit_linear.json.
"""
import json
import os
import warnings

import numpy as np
import scipy.sparse as sp
import sklearn
from sklearn.linear_model import SGDClassifier, SGDRegressor

assert sklearn.__version__ == "1.2.1", sklearn.__version__
warnings.simplefilter("ignore")

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "models", "rulefit_linear.json")

# (column, operator, threshold) conjunctions.
RULES = [
    [(1, ">=", 2.0)],
    [(1, "<", 1.25), (2, ">=", 30000.0)],
    [(2, "<", 10000.0)],
    [(1, ">=", 3.0), (2, "<", 50000.0)],
]


def linear_block(X):
    out = np.zeros(X.shape)
    for j in range(X.shape[1]):
        v = X[:, j].astype(np.float64)
        finite = v[np.isfinite(v)]
        mean, lo, hi = (finite.sum() / finite.size, finite.min(), finite.max()) if finite.size else (0.0, 0.0, 0.0)
        v = np.where(np.isnan(v), mean, v)
        v = np.where(np.isposinf(v), hi, v)
        v = np.where(np.isneginf(v), lo, v)
        rng = hi - lo
        s = (v - lo) / (rng if rng > 0 else 1.0)
        s = np.clip(s, -65504.0, 65504.0)
        out[:, j] = s.astype(np.float32).astype(np.float16).astype(np.float64)
    return out


def rule_block(X):
    cols = []
    for rule in RULES:
        hold = np.ones(X.shape[0], dtype=bool)
        for j, op, t in rule:
            x, t = X[:, j], np.float32(t)
            hold &= (x < t) if op == "<" else (x >= t)
        cols.append(hold.astype(np.float64))
    return np.column_stack(cols)


def main():
    rng = np.random.RandomState(46)
    n = 300
    X = np.column_stack([rng.uniform(0, 4, n), rng.uniform(0, 4, n), rng.uniform(-1000, 90000, n)]).astype(np.float32)
    X[rng.uniform(size=n) < 0.1, 0] = np.nan
    X[7, 2] = np.inf
    a = np.where(np.isnan(X[:, 0]), 2.0, X[:, 0]).astype(np.float64)
    b, c = X[:, 1].astype(np.float64), np.where(np.isinf(X[:, 2]), 90000.0, X[:, 2]).astype(np.float64)
    D = np.hstack([linear_block(X), rule_block(X)])
    y_reg = 1.2 * a + 1.5 * (b >= 2) - 2.0e-5 * c + rng.normal(scale=0.3, size=n)
    logit = 1.1 * a - 2.5 + 1.5 * (b >= 2) - 1.5e-5 * c + 1.0
    y_bin = (rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(float)
    cases = []
    # The rule model's estimators with its settings (l1_ratio 0.15, 500
    # epochs, tol 0.001, shuffled rows, power_t 0.5), on the sparse design.
    common = dict(penalty="l1", l1_ratio=0.15, fit_intercept=True, max_iter=500, tol=0.001, shuffle=True,
                  epsilon=1.0, random_state=42, power_t=0.5, warm_start=False, average=False)
    alpha = 0.01
    m = SGDRegressor(loss="squared_error", alpha=alpha, learning_rate="constant", eta0=0.01, **common)
    m.fit(sp.csr_matrix(D), y_reg)
    cases.append(dict(name="regression", classes=1, alpha=alpha, schedule="constant", eta0=0.01, seed=42,
                      y=y_reg.tolist(), coef=[m.coef_.tolist()], intercept=m.intercept_.tolist()))
    alpha = 0.005
    m = SGDClassifier(loss="log_loss", alpha=alpha, learning_rate="optimal", eta0=0.01, n_jobs=1, **common)
    m.fit(sp.csr_matrix(D), y_bin)
    cases.append(dict(name="binary", classes=2, alpha=alpha, schedule="optimal", eta0=0.01, seed=42,
                      y=y_bin.tolist(), coef=m.coef_.tolist(), intercept=m.intercept_.tolist()))
    def cell(v):
        return None if np.isnan(v) else ("inf" if np.isposinf(v) else ("-inf" if np.isneginf(v) else float(v)))
    doc = dict(sklearn=sklearn.__version__, X=[[cell(v) for v in row] for row in X],
               rules=[[[j, op, t] for j, op, t in r] for r in RULES], design=D.tolist(), cases=cases)
    with open(OUT, "w") as f:
        json.dump(doc, f)
        f.write("\n")


if __name__ == "__main__":
    main()
