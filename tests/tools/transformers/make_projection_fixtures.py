#!/usr/bin/python3
"""Reference cluster distances and random projections for
tests/vennelcore/transformers/numeric/cluster_dist_test.cpp and elm_test.cpp.

Cluster distances: mean imputation, standard scaling (or row normalisation)
and scikit-learn's MiniBatchKMeans(batch_size=10000, max_iter=100, tol=0.001,
random_state=seed, n_init=3) with its centres, per-centre counts, inertia and
distance transform. Random projections: numpy's
RandomState(seed).standard_normal((2n, k)) weights over the imputed,
standardised columns and their missing-value indicators, through the
logistic function. Made once with Debian's python3-sklearn 1.2.1 and
python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/transformers/make_projection_fixtures.py > tests/data/transformers/projections.json
NaN is written as null.
"""
import json
import warnings

import numpy as np
from sklearn.cluster import MiniBatchKMeans
from sklearn.impute import SimpleImputer
from sklearn.preprocessing import Normalizer, StandardScaler

warnings.simplefilter("ignore")
rs = np.random.RandomState(17)


def nulls(a):
    return [[None if np.isnan(v) else float(v) for v in row] for row in np.asarray(a, dtype=float)]


def blobs(rows, cols, spread, nan_share):
    centres = rs.uniform(-5, 5, size=(4, cols))
    X = centres[rs.randint(0, len(centres), rows)] + rs.normal(0, spread, size=(rows, cols))
    X[rs.uniform(size=X.shape) < nan_share] = np.nan
    return X


def cluster_case(X, k, l2, seed):
    imp = SimpleImputer()
    A = imp.fit_transform(X)
    pre = Normalizer() if l2 else StandardScaler()
    B = pre.fit_transform(A)
    km = MiniBatchKMeans(n_clusters=k, max_iter=100, batch_size=10000, tol=0.001, compute_labels=True,
                         random_state=seed, n_init=3)
    km.fit(B)
    Z = X[: min(len(X), 12)].copy()
    Z[0, 0] = np.nan
    return {"X": nulls(X), "k": k, "l2_norm": l2, "seed": seed,
            "centers": km.cluster_centers_.tolist(), "counts": km._counts.tolist(),
            "inertia": float(km.inertia_), "Z": nulls(Z),
            "distances": km.transform(pre.transform(imp.transform(Z))).tolist()}


def elm_case(X, k, seed, non_linear):
    n = X.shape[1]
    m = np.random.RandomState(seed).standard_normal((2 * n, k))
    imp = SimpleImputer().fit(X)
    sc = StandardScaler().fit(imp.transform(X))
    Z = X.copy()
    Z[1, 0] = np.nan
    J = np.hstack([sc.transform(imp.transform(Z)), np.isnan(Z).astype(np.float32)])
    P = J.dot(m)
    if non_linear:
        P = 1.0 / (1.0 + np.exp(-P))
    return {"X": nulls(X), "k": k, "seed": seed, "non_linear": non_linear, "m": m.tolist(),
            "Z": nulls(Z), "out": P.tolist()}


clusters = [cluster_case(blobs(60, 2, 0.6, 0.05), 5, False, 42),
            cluster_case(blobs(300, 3, 1.0, 0.1), 8, False, 7),
            cluster_case(blobs(80, 4, 0.8, 0.0), 3, True, 42)]
elm = [elm_case(blobs(30, 3, 1.0, 0.1), 4, 42, True),
       elm_case(blobs(25, 2, 2.0, 0.1), 10, 5, False)]
print(json.dumps({"clusters": clusters, "elm": elm}, indent=1))
