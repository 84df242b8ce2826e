#!/usr/bin/python3
"""Reference logistic-regression, ridge and NB-SVM fits for
tests/vennelcore/learnkit/linear/linear_models_test.cpp, on a small tf-idf matrix.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2
(the liblinear defaults of older releases passed explicitly):
    /usr/bin/python3 tests/tools/learnkit/make_linear_models_fixture.py > tests/data/learnkit/linear_models.json
"""
import json

import numpy as np
from scipy import sparse
from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.linear_model import LogisticRegression, Ridge

rng = np.random.RandomState(7)
words = ["alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta", "iota", "kappa", "lam", "mu"]
docs = [" ".join(rng.choice(words, size=rng.randint(2, 8))) for _ in range(60)]
X = TfidfVectorizer(token_pattern=r"\b\w+\b", sublinear_tf=True).fit_transform(docs).tocsr()
score = np.asarray(X[:, :4].sum(axis=1)).ravel() - np.asarray(X[:, 6:9].sum(axis=1)).ravel()
y2 = np.where(score + 0.3 * rng.randn(60) > 0, 1.0, 0.0)
y3 = np.digitize(score + 0.3 * rng.randn(60), [-0.3, 0.3]).astype(float) * 2.0 + 5.0  # labels 5, 7, 9
yr = 3.0 * score + 0.1 * rng.randn(60) + 2.0


def rows(m):
    return m.toarray().tolist() if sparse.issparse(m) else np.asarray(m).tolist()


logistic = []
for name, y, kw in [("binary", y2, {}), ("three", y3, {}), ("binary_dual", y2, {"C": 10.0, "dual": True}),
                    ("three_c", y3, {"C": 0.3}), ("binary_l1", y2, {"penalty": "l1", "C": 3.0, "tol": 1e-8})]:
    m = LogisticRegression(solver="liblinear", multi_class="ovr", **kw).fit(X, y)
    logistic.append({"name": name, "y": y.tolist(), "settings": kw, "classes": m.classes_.tolist(),
                     "coef": m.coef_.tolist(), "intercept": m.intercept_.tolist(),
                     "proba": m.predict_proba(X).tolist()})

ridge = []
for alpha in [1.0, 0.1]:
    m = Ridge(alpha=alpha, tol=1e-12).fit(X, yr)
    ridge.append({"alpha": alpha, "coef": m.coef_.tolist(), "intercept": float(m.intercept_),
                  "predict": m.predict(X).tolist()})


def pr(x, y_i, y):
    p = x[y == y_i].sum(0)
    return (p + 1) / ((y == y_i).sum() + 1)


nbsvm = []
for name, y, kw in [("binary", y2, {"C": 1.0}), ("three", np.where(y3 == 5.0, 0.0, np.where(y3 == 7.0, 1.0, 2.0)),
                                                   {"C": 4.0}), ("regression", yr, {"C": 2.0})]:
    r = np.log(pr(X, 1, y) / pr(X, 0, y))
    xnb = X.multiply(r).tocsr()
    if name == "regression":
        m = Ridge(alpha=1.0 / kw["C"], tol=1e-12).fit(xnb, y)
        out = m.predict(xnb).reshape(-1, 1)
    else:
        m = LogisticRegression(solver="liblinear", multi_class="ovr", C=kw["C"]).fit(xnb, y)
        out = m.predict_proba(xnb)
    nbsvm.append({"name": name, "y": y.tolist(), "settings": kw, "r": np.asarray(r).ravel().tolist(),
                  "proba": out.tolist()})

print(json.dumps({"X": rows(X), "logistic": logistic, "ridge": ridge, "nbsvm": nbsvm}))
