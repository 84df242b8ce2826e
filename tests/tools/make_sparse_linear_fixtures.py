#!/usr/bin/env python3
"""Reference fits of the sparse linear models on boolean designs, made once
with Debian's python3-sklearn (1.2.1).

Each design is a random boolean matrix (columns of varied density, as rules
are) with a target built from a few of its columns. The references use the
same objectives as the engine's coordinate descent, with the same alpha:
Lasso(alpha), Ridge(n * alpha), LogisticRegression(C = 1 / (n * alpha)) with
the L1 penalty (saga, which leaves the intercept unpenalised) and the L2
penalty (newton-cg), one class against the rest for more than two classes.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_sparse_linear_fixtures.py
Writes tests/data/learnkit/sparse_linear.json.
"""
import json
import os
import warnings

import numpy as np
import sklearn
from sklearn.linear_model import Lasso, LogisticRegression, Ridge

assert sklearn.__version__ == "1.2.1", sklearn.__version__
warnings.simplefilter("ignore")

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "learnkit", "sparse_linear.json")


def design(rng, n, p):
    density = rng.uniform(0.05, 0.6, size=p)
    return rng.uniform(size=(n, p)) < density


def columns(Z):
    return [np.flatnonzero(Z[:, j]).tolist() for j in range(Z.shape[1])]


def main():
    rng = np.random.RandomState(20240601)
    cases = []
    n, p = 240, 18
    Z = design(rng, n, p)
    w = np.zeros(p)
    w[[1, 4, 7, 11]] = [1.5, -2.0, 0.8, 1.1]
    y = Z @ w + 0.3 + rng.normal(scale=0.5, size=n)
    for alpha in (0.01, 0.05):
        m = Lasso(alpha=alpha, tol=1e-12, max_iter=1000000).fit(Z.astype(float), y)
        cases.append(dict(name="lasso_%g" % alpha, kind="squared", penalty="l1", alpha=alpha, classes=1))
        cases[-1].update(coef=[m.coef_.tolist()], intercept=[float(m.intercept_)])
        cases[-1]["design"] = dict(rows=n, columns=columns(Z), y=y.tolist())
    alpha = 0.01
    m = Ridge(alpha=n * alpha, tol=1e-12).fit(Z.astype(float), y)
    cases.append(dict(name="ridge", kind="squared", penalty="l2", alpha=alpha, classes=1,
                      coef=[m.coef_.tolist()], intercept=[float(m.intercept_)],
                      design=dict(rows=n, columns=columns(Z), y=y.tolist())))

    Zb = design(rng, n, p)
    logit = Zb @ w - 0.4
    yb = (rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(float)
    for penalty, solver in (("l1", "saga"), ("l2", "newton-cg")):
        m = LogisticRegression(penalty=penalty, C=1.0 / (n * alpha), solver=solver, tol=1e-12,
                               max_iter=1000000).fit(Zb.astype(float), yb)
        proba = m.predict_proba(Zb.astype(float))[:5].tolist()
        cases.append(dict(name="logistic_" + penalty, kind="logistic", penalty=penalty, alpha=alpha, classes=2,
                          coef=m.coef_.tolist(), intercept=m.intercept_.tolist(), proba_head=proba,
                          design=dict(rows=n, columns=columns(Zb), y=yb.tolist())))

    Zm = design(rng, n, p)
    W = rng.normal(scale=1.5, size=(p, 3)) * (rng.uniform(size=(p, 3)) < 0.3)
    scores = Zm @ W + rng.gumbel(size=(n, 3))
    ym = scores.argmax(axis=1).astype(float)
    m = LogisticRegression(penalty="l1", C=1.0 / (n * alpha), solver="saga", multi_class="ovr", tol=1e-12,
                           max_iter=1000000).fit(Zm.astype(float), ym)
    cases.append(dict(name="logistic_ovr_l1", kind="logistic", penalty="l1", alpha=alpha, classes=3,
                      coef=m.coef_.tolist(), intercept=m.intercept_.tolist(),
                      proba_head=m.predict_proba(Zm.astype(float))[:5].tolist(),
                      design=dict(rows=n, columns=columns(Zm), y=ym.tolist())))
    with open(OUT, "w") as f:
        json.dump(dict(sklearn=sklearn.__version__, cases=cases), f)
        f.write("\n")


if __name__ == "__main__":
    main()
