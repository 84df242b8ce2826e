#!/usr/bin/python3
"""Reference fits of the blend-weight search for
tests/vennelcore/ensemble/blender_fixture_test.cpp.

Made once with Debian's python3-numpy 1.24.2, python3-sklearn 1.2.1 and
python3-scipy 1.10.1:
    /usr/bin/python3 tests/tools/ensemble/make_blender_fixture.py > tests/data/ensemble/blender.json

A plain reimplementation of the blender on seeded out-of-fold matrices: the
hill climber's pass orders come from sklearn's shuffle with random_state
(s * n_iter + i) mod (2**32 - 1), the meta-learner sample from
StratifiedShuffleSplit (classification) or the global NumPy generator
(regression), differential evolution from scipy. Weighted terms are added
model by model and weight sums taken left to right, as the engine does, so
equal blends score equally on both sides.
"""
import json
import math

import numpy as np
import scipy
import sklearn
from scipy.optimize import differential_evolution
from sklearn.metrics import log_loss, r2_score
from sklearn.model_selection import StratifiedShuffleSplit
from sklearn.utils import shuffle

MODULUS = 2 ** 32 - 1


def left_sum(v):
    s = 0.0
    for x in v:
        s += x
    return s


def scale_weights(w):
    w = np.array(w, dtype=float)
    w[w < 0] = 0
    if left_sum(w) < 1e-15:
        w = w + 1.0
    return w / left_sum(w)


def arithmetic_mean(X, w, pdim):
    terms = np.nan_to_num(X * np.repeat(w, pdim)[np.newaxis, :])
    res = terms[:, 0:pdim].copy()
    for m in range(1, len(w)):
        res = res + terms[:, m * pdim:(m + 1) * pdim]
    return res


def rmse(y, p, w):
    d = y - p[:, -1]
    if w is None:
        return math.sqrt(np.cumsum(d * d)[-1] / len(y))
    return math.sqrt(np.cumsum(w * (d * d))[-1] / np.cumsum(w)[-1])


def r2(y, p, w):
    return r2_score(y, p[:, -1], sample_weight=w)


def logloss(y, p, w, labels):
    if p.shape[1] == 1:
        p = p[:, 0]
    return log_loss(y, p, sample_weight=w, labels=labels, eps=1e-15)


SCORERS = {"RMSE": (rmse, False, False), "R2": (r2, True, False), "LOGLOSS": (logloss, False, True)}


class Blender:
    def __init__(self, num_classes, scorer, classification, labels, precision, repeats, seed, optimizer):
        self.f, self.maximize, self.takes_labels = SCORERS[scorer]
        self.classification = classification
        self.n_classes = num_classes
        self.labels = labels
        self.pdim = 1 if (not classification or num_classes == 2) else num_classes
        self.popsize = max(5, 5 * precision)
        self.n_iter = 5
        if precision <= 1:
            self.increment, self.rounds = 0.2, 5
        elif precision == 2:
            self.increment, self.rounds = 0.1, 10
        else:
            self.increment, self.rounds = 0.0625, 16
        self.repeats, self.seed, self.optimizer = repeats, seed, optimizer
        self.lines = []

    def metric(self, y, p, w):
        if self.takes_labels:
            return self.f(y, p, w, self.labels)
        return self.f(y, p, w)

    def objective(self, w, X, y, sw):
        s = scale_weights(w)
        m = self.metric(y, arithmetic_mean(X, s, self.pdim), sw)
        return -m if self.maximize else m

    def generator(self, s):
        a = np.zeros(self.n_models)
        for i in range(self.n_iter):
            order = shuffle(list(range(self.n_models)), random_state=(s * self.n_iter + i) % MODULUS)
            for c in order:
                t = a.copy()
                for j in range(self.rounds):
                    t[c] = (j + 1) * self.increment
                    improved = yield t
                    if improved:
                        a[c] = t[c]

    def hc(self, X, y, sw, s):
        res = {"fun": np.finfo(float).max, "x": None}
        gen = self.generator(s)
        improved = False
        try:
            t = next(gen)
            while True:
                v = self.objective(t.copy(), X, y, sw)
                improved = v < res["fun"]
                if improved:
                    res = {"fun": v, "x": scale_weights(t)}
                t = gen.send(improved)
        except StopIteration:
            pass
        return res

    def evo(self, X, y, sw, s):
        r = differential_evolution(self.objective, [(-0.1, 1)] * self.n_models, args=(X, y, sw), maxiter=1000,
                                   popsize=self.popsize, polish=False, seed=s)
        return {"fun": r.fun, "x": r.x}

    def _fit(self, X, y, sw):
        self.n_models = X.shape[1] // self.pdim
        if self.n_models == 1:
            raw = np.array([1.0])
        else:
            search = self.evo if self.optimizer == "evo" else self.hc
            results = [search(X, y, sw, self.seed + k) for k in range(self.repeats)]
            held = [r for r in results if r["x"] is not None]
            funs = [np.inf if np.isnan(r["fun"]) else r["fun"] for r in held]
            raw = np.array(held[int(np.argmin(funs))]["x"])
        if not np.all(np.isfinite(raw)):
            raw = np.ones(self.n_models)
        self.weights = scale_weights(raw)
        self.lines.append("LinearBlenderEx: final weights = [{}] (arithmetic_mean)".format(
            ", ".join("{0:.3f}".format(v) for v in self.weights)))

    def fit(self, X, y, sw, threshold):
        max_nrows = int(threshold / 100)
        n = X.shape[0]
        if n > max_nrows:
            if self.classification:
                counts = np.unique(y, return_counts=True)[1]
                ds_frac = max(max_nrows / n, 1.0 / counts.min())
                if 0 < ds_frac < 1:
                    sss = StratifiedShuffleSplit(n_splits=1, test_size=1 - ds_frac, random_state=self.seed)
                    idx = next(sss.split(np.zeros(n), y))[0]
                else:
                    idx = np.arange(n)
            else:
                idx = np.random.choice(n, max_nrows, replace=False)
            self.lines.append("Using %d samples of training data for meta-learner." % len(idx))
            X, y, sw = X[idx], y[idx], (None if sw is None else sw[idx])
        self._fit(X, y, sw)


def sigmoid(z):
    return 1 / (1 + np.exp(-z))


def data(kind, n, n_models, rs):
    if kind == "regression":
        y = rs.normal(size=n) * 3 + 1
        X = np.column_stack([y + rs.normal(size=n) * (1.0 + 0.3 * m) + 0.1 * m for m in range(n_models)])
        return X, y
    if kind == "binary":
        z = rs.normal(size=n) * 1.5
        y = (rs.uniform(size=n) < sigmoid(z)).astype(int)
        X = np.column_stack([sigmoid(z + rs.normal(size=n) * (0.8 + 0.2 * m)) for m in range(n_models)])
        return X, y
    k = 3
    z = rs.normal(size=(n, k)) * 1.5
    pz = np.exp(z) / np.exp(z).sum(axis=1, keepdims=True)
    y = np.array([rs.choice(k, p=row) for row in pz])
    cols = []
    for m in range(n_models):
        zz = z + rs.normal(size=(n, k)) * (0.6 + 0.2 * m)
        cols.append(np.exp(zz) / np.exp(zz).sum(axis=1, keepdims=True))
    return np.column_stack(cols), y


CASES = [
    dict(name="regression_hc", kind="regression", n=300, n_models=3, scorer="RMSE", weights=True, precision=1,
         repeats=5, seed=7, optimizer="hc", threshold=5e8, data_seed=1),
    dict(name="regression_evo", kind="regression", n=200, n_models=3, scorer="RMSE", weights=False, precision=1,
         repeats=2, seed=3, optimizer="evo", threshold=5e8, data_seed=2),
    dict(name="regression_r2", kind="regression", n=250, n_models=4, scorer="R2", weights=False, precision=3,
         repeats=3, seed=0, optimizer="hc", threshold=5e8, data_seed=3),
    dict(name="binary_hc", kind="binary", n=400, n_models=4, scorer="LOGLOSS", weights=False, precision=2,
         repeats=5, seed=11, optimizer="hc", threshold=5e8, data_seed=4),
    dict(name="multiclass_hc", kind="multiclass", n=300, n_models=3, scorer="LOGLOSS", weights=True, precision=3,
         repeats=4, seed=5, optimizer="hc", threshold=5e8, data_seed=5),
    dict(name="binary_sampled", kind="binary", n=500, n_models=3, scorer="LOGLOSS", weights=True, precision=1,
         repeats=3, seed=42, optimizer="hc", threshold=20000, data_seed=6),
    dict(name="regression_sampled", kind="regression", n=300, n_models=2, scorer="RMSE", weights=True, precision=1,
         repeats=2, seed=9, optimizer="hc", threshold=25000, data_seed=7, numpy_seed=123),
]

def main():
    out = []
    for c in CASES:
        rs = np.random.RandomState(c["data_seed"])
        X, y = data(c["kind"], c["n"], c["n_models"], rs)
        sw = rs.uniform(0.5, 2.0, size=c["n"]) if c["weights"] else None
        classification = c["kind"] != "regression"
        num_classes = 1 if not classification else (2 if c["kind"] == "binary" else 3)
        labels = list(range(num_classes)) if classification else None
        b = Blender(num_classes, c["scorer"], classification, labels, c["precision"], c["repeats"], c["seed"],
                    c["optimizer"])
        if "numpy_seed" in c:
            np.random.seed(c["numpy_seed"])
        b.fit(X, y, sw, c["threshold"])
        out.append(dict(c, num_classes=num_classes, X=X.tolist(), y=y.tolist(),
                        sample_weight=None if sw is None else sw.tolist(), expected_weights=b.weights.tolist(),
                        expected_lines=b.lines))
    print(json.dumps({"numpy": np.__version__, "sklearn": sklearn.__version__, "scipy": scipy.__version__,
                      "cases": out}))


if __name__ == "__main__":
    main()
