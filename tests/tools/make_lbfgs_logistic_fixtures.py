#!/usr/bin/python3
"""Reference fits of the L-BFGS logistic regression (tests/data/learnkit/lbfgs_logistic.json).

Run once with Debian's interpreter: /usr/bin/python3 tests/tools/make_lbfgs_logistic_fixtures.py

scikit-learn 1.2.1's LogisticRegression with its defaults (solver "lbfgs",
C = 1, L2, unpenalised intercept, 100 iterations, tol 1e-4), and the same
model fitted to tol 1e-10 as the optimum the coefficients are held to.
"""
import json
import os

import numpy as np
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import roc_auc_score

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "learnkit")


def case(name, X, y, Xt, yt, C=1.0):
    default = LogisticRegression(C=C).fit(X, y)
    tight = LogisticRegression(C=C, tol=1e-10, max_iter=10000).fit(X, y)
    proba = default.predict_proba(Xt)
    out = {
        "name": name, "C": C, "X": X.tolist(), "y": y.tolist(), "Xt": Xt.tolist(),
        "classes": default.classes_.tolist(),
        "coef": default.coef_.tolist(), "intercept": default.intercept_.tolist(),
        "coef_tight": tight.coef_.tolist(), "intercept_tight": tight.intercept_.tolist(),
        "proba": proba.tolist(),
    }
    if len(default.classes_) == 2:
        out["auc"] = float(roc_auc_score(yt, proba[:, 1]))
        out["yt"] = yt.tolist()
    return out


def one_hot(codes, k):
    m = np.zeros((len(codes), k))
    m[np.arange(len(codes)), codes] = 1.0
    return m


def main():
    rng = np.random.RandomState(3)
    cases = []
    X = rng.normal(size=(200, 4))
    w = np.array([1.5, -2.0, 0.0, 0.7])
    y = (X @ w + 0.4 + rng.logistic(size=200) > 0).astype(float)
    Xt = rng.normal(size=(60, 4))
    yt = (Xt @ w + 0.4 + rng.logistic(size=60) > 0).astype(float)
    cases.append(case("dense_binary", X, y, Xt, yt))
    cases.append(case("dense_binary_C0.1", X, y, Xt, yt, C=0.1))

    # Indicator columns of one categorical column, as the shift test fits them.
    codes = rng.randint(0, 5, size=300)
    p = np.array([0.2, 0.5, 0.5, 0.7, 0.9])[codes]
    y = (rng.uniform(size=300) < p).astype(float)
    tcodes = rng.randint(0, 5, size=80)
    yt = (rng.uniform(size=80) < np.array([0.2, 0.5, 0.5, 0.7, 0.9])[tcodes]).astype(float)
    cases.append(case("one_hot_binary", one_hot(codes, 5), y, one_hot(tcodes, 5), yt))

    # Labels 2 and 7: the second is the positive class.
    yl = np.where(y > 0, 7.0, 2.0)
    cases.append(case("labels_2_7", one_hot(codes, 5), yl, one_hot(tcodes, 5), np.where(yt > 0, 7.0, 2.0)))

    X = rng.normal(size=(150, 3))
    scores = X @ np.array([[1.0, -1.0, 0.5], [0.0, 1.0, -1.0], [-1.0, 0.2, 0.8]]).T
    y = np.argmax(scores + rng.gumbel(size=scores.shape), axis=1).astype(float)
    Xt = rng.normal(size=(30, 3))
    cases.append(case("dense_multinomial", X, y, Xt, None))

    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "lbfgs_logistic.json"), "w") as f:
        json.dump({"cases": cases}, f)


if __name__ == "__main__":
    main()
