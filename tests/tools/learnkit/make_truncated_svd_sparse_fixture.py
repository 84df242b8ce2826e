#!/usr/bin/env python3
"""Reference truncated SVDs of sparse term matrices, made once with Debian's
python3-sklearn (1.2.1): TruncatedSVD(algorithm="arpack") on random sparse
matrices shaped like tf-idf rows (non-negative, rows scaled to unit length),
one wider than tall and one taller than wide. The matrices are stored as
row-major triplets.

Run with Debian's interpreter:
  /usr/bin/python3 tests/tools/learnkit/make_truncated_svd_sparse_fixture.py
Writes tests/data/learnkit/truncated_svd_sparse.json.
"""
import json
import os

import numpy as np
import scipy.sparse as sp
import sklearn
from sklearn.decomposition import TruncatedSVD
from sklearn.preprocessing import normalize

assert sklearn.__version__ == "1.2.1", sklearn.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "learnkit", "truncated_svd_sparse.json")


def main():
    rng = np.random.RandomState(44)
    cases = []
    for rows, cols, density, k in [(40, 120, 0.08, 6), (150, 30, 0.2, 10), (25, 25, 0.3, 24)]:
        X = sp.random(rows, cols, density=density, format="csr", random_state=rng)
        X = normalize(X).tocsr()
        X.sort_indices()
        svd = TruncatedSVD(n_components=k, algorithm="arpack", random_state=0)
        scores = svd.fit_transform(X)
        coo = X.tocoo()
        cases.append({
            "rows": rows,
            "cols": cols,
            "k": k,
            "i": coo.row.tolist(),
            "j": coo.col.tolist(),
            "v": coo.data.tolist(),
            "scores": scores.tolist(),
            "components": svd.components_.tolist(),
            "singular_values": svd.singular_values_.tolist(),
        })
    with open(OUT, "w") as f:
        json.dump(cases, f, indent=None)
        f.write("\n")


if __name__ == "__main__":
    main()
