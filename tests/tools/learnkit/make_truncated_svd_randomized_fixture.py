#!/usr/bin/env python3
"""Reference randomized truncated SVDs, made once with Debian's
python3-sklearn (1.2.1, NumPy 1.24.2, SciPy 1.10.1):
TruncatedSVD(algorithm="randomized", n_iter=5, random_state=seed), the
library's defaults otherwise (10 oversamples, LU-normalised power
iterations). Cases: a dense matrix taller than wide, one wider than tall
(the finder then works on the transpose), a sparse wide one, and the
single-precision sparse one-hot encoding of a class column reduced to one
component. Beside each fit, "exact_gap" is how far the fully converged
components lie from the randomized ones.

Run with Debian's interpreter:
  /usr/bin/python3 tests/tools/learnkit/make_truncated_svd_randomized_fixture.py
Writes tests/data/learnkit/truncated_svd_randomized.json.
"""
import json
import os

import numpy as np
import scipy.sparse as sp
import sklearn
from sklearn.decomposition import TruncatedSVD

assert sklearn.__version__ == "1.2.1", sklearn.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "learnkit", "truncated_svd_randomized.json")


def main():
    rng = np.random.RandomState(5)
    onehot_codes = rng.randint(0, 15, size=300)
    onehot = sp.csr_matrix(
        (np.ones(300, dtype=np.float32), (np.arange(300), onehot_codes)), shape=(300, 15), dtype=np.float32)
    inputs = [
        ("dense tall", rng.standard_normal((60, 30)), 3, 42),
        ("dense wide", rng.standard_normal((20, 50)), 4, 7),
        ("sparse wide", sp.random(60, 200, density=0.05, format="csr", random_state=rng), 5, 3),
        ("one-hot float32", onehot, 1, 42),
    ]
    cases = []
    for name, X, k, seed in inputs:
        svd = TruncatedSVD(n_components=k, algorithm="randomized", n_iter=5, random_state=seed)
        scores = svd.fit_transform(X)
        dense = X.toarray() if sp.issparse(X) else X
        _, _, vt = np.linalg.svd(dense.astype(np.float64), full_matrices=False)
        exact = vt[:k] * np.sign(np.sum(vt[:k] * svd.components_, axis=1))[:, None]
        case = {
            "name": name,
            "k": k,
            "seed": seed,
            "sparse": bool(sp.issparse(X)),
            "dtype": str(X.dtype),
            "rows": X.shape[0],
            "cols": X.shape[1],
            "components": svd.components_.astype(np.float64).tolist(),
            "singular_values": svd.singular_values_.astype(np.float64).tolist(),
            "scores": scores.astype(np.float64).tolist(),
            "exact_gap": float(np.abs(exact - svd.components_).max()),
        }
        if sp.issparse(X):
            coo = X.tocoo()
            case.update(i=coo.row.tolist(), j=coo.col.tolist(), v=coo.data.astype(np.float64).tolist())
        else:
            case["X"] = X.tolist()
        cases.append(case)
    with open(OUT, "w") as f:
        json.dump(cases, f, indent=None)
        f.write("\n")


if __name__ == "__main__":
    main()
