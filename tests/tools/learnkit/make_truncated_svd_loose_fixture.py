#!/usr/bin/env python3
"""Reference truncated SVDs that stop early, made once with Debian's
python3-sklearn (1.2.1, SciPy 1.10.1): TruncatedSVD(algorithm="arpack",
n_iter=5, tol=0.05, random_state=seed) on tf-idf term matrices of random
word lists (the text transformers' settings): taller than wide, wider than
tall, and two fitted on the matrix cast to float32 (one narrow enough for
the fully converging solver's small-Gram route); then two dense Gaussian
matrices. Beside each fit,
"converged_gap" is how far the fully converged components (tol 0) lie from
the early-stopped ones.

Run with Debian's interpreter:
  /usr/bin/python3 tests/tools/learnkit/make_truncated_svd_loose_fixture.py
Writes tests/data/learnkit/truncated_svd_loose.json.
"""
import json
import os

import numpy as np
import sklearn
from sklearn.decomposition import TruncatedSVD
from sklearn.feature_extraction.text import TfidfVectorizer

assert sklearn.__version__ == "1.2.1", sklearn.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "learnkit", "truncated_svd_loose.json")


def term_matrix(rng, rows, vocabulary, length):
    words = ["w%d" % i for i in range(vocabulary)]
    p = 1.0 / np.arange(1, vocabulary + 1)
    p /= p.sum()
    docs = [" ".join(rng.choice(words, size=rng.randint(2, length), p=p)) for _ in range(rows)]
    X = TfidfVectorizer(token_pattern=r"\b\w+\b", min_df=3, max_df=0.9).fit_transform(docs).tocsr()
    X.sort_indices()
    return X


def main():
    rng = np.random.RandomState(71)
    cases = []
    for rows, vocabulary, length, k, seed, dtype in [
        (1200, 500, 10, 50, 42, "float64"),
        (150, 3000, 200, 50, 7, "float64"),
        (1200, 500, 10, 50, 42, "float32"),
        (500, 50, 8, 3, 42, "float32"),
    ]:
        X = term_matrix(rng, rows, vocabulary, length)
        Xf = X.astype(np.float32) if dtype == "float32" else X
        svd = TruncatedSVD(n_components=k, algorithm="arpack", n_iter=5, tol=0.05, random_state=seed)
        svd.fit(Xf)
        full = TruncatedSVD(n_components=k, algorithm="arpack", tol=0.0, random_state=seed).fit(X)
        coo = X.tocoo()
        cases.append({
            "rows": X.shape[0],
            "cols": X.shape[1],
            "k": k,
            "seed": seed,
            "dtype": dtype,
            "i": coo.row.tolist(),
            "j": coo.col.tolist(),
            "v": coo.data.tolist(),
            "components": svd.components_.astype(np.float64).tolist(),
            "singular_values": svd.singular_values_.astype(np.float64).tolist(),
            "converged_gap": float(np.abs(full.components_ - svd.components_).max()),
        })
    # Dense matrices (the numeric and categorical reducers' input): the same
    # solver on the same Gram product.
    rng = np.random.RandomState(72)
    for rows, cols in [(120, 40), (300, 25)]:
        X = rng.standard_normal((rows, cols)) * (1 + 0.1 * np.arange(cols))
        svd = TruncatedSVD(n_components=3, algorithm="arpack", n_iter=5, tol=0.05, random_state=42).fit(X)
        full = TruncatedSVD(n_components=3, algorithm="arpack", tol=0.0, random_state=42).fit(X)
        i, j = np.indices(X.shape)
        cases.append({
            "rows": rows,
            "cols": cols,
            "k": 3,
            "seed": 42,
            "dtype": "float64",
            "dense": True,
            "i": i.ravel().tolist(),
            "j": j.ravel().tolist(),
            "v": X.ravel().tolist(),
            "components": svd.components_.tolist(),
            "singular_values": svd.singular_values_.tolist(),
            "converged_gap": float(np.abs(full.components_ - svd.components_).max()),
        })
    with open(OUT, "w") as f:
        json.dump(cases, f, indent=None)
        f.write("\n")


if __name__ == "__main__":
    main()
