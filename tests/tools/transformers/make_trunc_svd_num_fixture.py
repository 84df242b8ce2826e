#!/usr/bin/python3
"""Reference outputs for the truncated-SVD features in
tests/vennelcore/transformers/numeric/trunc_svd_num_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/transformers/make_trunc_svd_num_fixture.py \
        > tests/data/transformers/trunc_svd_num.json

Each case: training columns (in sorted order) with missing and infinite
values, the reference's mean imputation (infinities counted as missing, an
all-missing column entered as zeros) and arpack components, and the scores of
the training rows and of new rows.
"""
import json

import numpy as np
from sklearn.decomposition import TruncatedSVD
from sklearn.impute import SimpleImputer
from sklearn.pipeline import Pipeline

rs = np.random.RandomState(7)


def prepared(X, nas):
    X = X.copy()
    X[:, nas] = np.where(np.isnan(X[:, nas]), 0.0, X[:, nas])
    X[np.isinf(X)] = np.nan
    return X


def enc(a):
    return [[None if np.isnan(v) else ("inf" if v == np.inf else ("-inf" if v == -np.inf else float(v)))
             for v in row] for row in a]


cases = []
for rows, cols, k, all_missing in [(12, 3, 2, None), (15, 4, 3, 1), (10, 2, 1, None), (9, 5, 2, 4)]:
    X = rs.normal(size=(rows, cols)) * np.arange(1, cols + 1) + np.arange(cols)
    X[rs.uniform(size=X.shape) < 0.1] = np.nan
    X[1, 0] = np.inf
    X[2, cols - 1] = -np.inf
    nas = []
    if all_missing is not None:
        X[:, all_missing] = np.nan
        nas = [all_missing]
    model = Pipeline([("impute", SimpleImputer()),
                      ("calc", TruncatedSVD(n_components=k, algorithm="arpack", n_iter=5, tol=0.05,
                                            random_state=42))])
    train = model.fit_transform(prepared(X, nas))
    T = rs.normal(size=(4, cols)) * 2
    T[0, 0] = np.nan
    T[1, cols - 1] = np.inf
    test = model.transform(prepared(T, nas))
    cases.append({"X": enc(X), "k": k, "nas_columns": nas, "train": train.tolist(),
                  "T": enc(T), "test": test.tolist()})
print(json.dumps(cases, indent=1))
