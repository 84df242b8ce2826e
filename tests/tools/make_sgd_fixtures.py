#!/usr/bin/env python3
"""Reference fits of the rule model's stochastic-gradient estimators on
boolean designs, made once with Debian's python3-sklearn (1.2.1).

Each design is a random boolean CSR matrix (columns of varied density, as
rules are) with a target built from a few of its columns. The references are
SGDRegressor (squared loss) and SGDClassifier (logistic loss) with the
settings the rule model gives them: the penalty, alpha, l1_ratio 0.15,
max_iter 500, tol 0.001, shuffling, epsilon 1.0, power_t 0.5, the learning
rate schedule and eta0, and a fixed random_state.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_sgd_fixtures.py
Writes tests/data/learnkit/sgd.json.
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

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "learnkit", "sgd.json")


def design(rng, n, p):
    density = rng.uniform(0.05, 0.4, size=p)
    return rng.uniform(size=(n, p)) < density


def columns(Z):
    return [np.flatnonzero(Z[:, j]).tolist() for j in range(Z.shape[1])]


def settings(penalty, alpha, schedule, eta0, seed):
    return dict(penalty=penalty, alpha=alpha, l1_ratio=0.15, fit_intercept=True, max_iter=500, tol=0.001,
                shuffle=True, verbose=0, epsilon=1.0, random_state=seed, learning_rate=schedule, eta0=eta0,
                power_t=0.5, warm_start=False, average=False)


def main():
    rng = np.random.RandomState(20270101)
    n, p = 200, 16
    cases = []
    w = np.zeros(p)
    w[[1, 4, 7, 11]] = [1.5, -2.0, 0.8, 1.1]

    Z = design(rng, n, p)
    y = Z @ w + 0.3 + rng.normal(scale=0.3, size=n)
    for penalty, schedule, eta0 in (("l1", "constant", 0.01), ("l2", "constant", 0.1), ("l1", "invscaling", 0.1)):
        m = SGDRegressor(loss="squared_error", **settings(penalty, 0.001, schedule, eta0, 42))
        m.fit(sp.csr_matrix(Z.astype(float)), y)
        cases.append(dict(name="regression_%s_%s" % (penalty, schedule), classes=1, penalty=penalty, alpha=0.001,
                          schedule=schedule, eta0=eta0, seed=42, coef=[m.coef_.tolist()],
                          intercept=m.intercept_.tolist(), n_iter=int(m.n_iter_),
                          design=dict(rows=n, columns=columns(Z), y=y.tolist())))

    Zb = design(rng, n, p)
    yb = (rng.uniform(size=n) < 1 / (1 + np.exp(-(Zb @ w - 0.4)))).astype(float)
    for penalty, schedule, eta0 in (("l1", "optimal", 0.01), ("l2", "constant", 0.1)):
        m = SGDClassifier(loss="log_loss", n_jobs=1, class_weight=None, **settings(penalty, 0.001, schedule, eta0, 7))
        m.fit(sp.csr_matrix(Zb.astype(float)), yb)
        cases.append(dict(name="binary_%s_%s" % (penalty, schedule), classes=2, penalty=penalty, alpha=0.001,
                          schedule=schedule, eta0=eta0, seed=7, coef=m.coef_.tolist(),
                          intercept=m.intercept_.tolist(), n_iter=int(m.n_iter_),
                          proba_head=m.predict_proba(sp.csr_matrix(Zb.astype(float)))[:5].tolist(),
                          design=dict(rows=n, columns=columns(Zb), y=yb.tolist())))

    Zm = design(rng, n, p)
    W = rng.normal(scale=1.5, size=(p, 3)) * (rng.uniform(size=(p, 3)) < 0.3)
    ym = (Zm @ W + rng.gumbel(size=(n, 3))).argmax(axis=1).astype(float)
    m = SGDClassifier(loss="log_loss", n_jobs=1, class_weight=None, **settings("l1", 0.001, "optimal", 0.01, 3))
    m.fit(sp.csr_matrix(Zm.astype(float)), ym)
    cases.append(dict(name="three_classes_l1_optimal", classes=3, penalty="l1", alpha=0.001, schedule="optimal",
                      eta0=0.01, seed=3, coef=m.coef_.tolist(), intercept=m.intercept_.tolist(),
                      n_iter=int(m.n_iter_), proba_head=m.predict_proba(sp.csr_matrix(Zm.astype(float)))[:5].tolist(),
                      design=dict(rows=n, columns=columns(Zm), y=ym.tolist())))
    with open(OUT, "w") as f:
        json.dump(dict(sklearn=sklearn.__version__, cases=cases), f)
        f.write("\n")


if __name__ == "__main__":
    main()
