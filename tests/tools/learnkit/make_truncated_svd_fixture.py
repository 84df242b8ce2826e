#!/usr/bin/python3
"""Reference truncated SVDs for tests/vennelcore/learnkit/estimators/truncated_svd_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_truncated_svd_fixture.py > tests/data/learnkit/truncated_svd.json
"""
import json

import numpy as np
from sklearn.decomposition import TruncatedSVD

rs = np.random.RandomState(3)
cases = []
for rows, cols, k, algorithm in [(8, 5, 2, "arpack"), (8, 5, 3, "randomized"), (6, 4, 5, "arpack"),
                                 (20, 6, 4, "randomized"), (3, 7, 2, "arpack")]:
    X = rs.uniform(0, 1, size=(rows, cols))
    svd = TruncatedSVD(n_components=min(k, min(rows, cols) - 1) if algorithm == "arpack" else k,
                       algorithm=algorithm, n_iter=5, tol=0.05, random_state=42)
    scores = svd.fit_transform(X)
    cases.append({"X": X.tolist(), "k": k, "algorithm": algorithm, "scores": scores.tolist(),
                  "components": svd.components_.tolist(), "singular_values": svd.singular_values_.tolist()})
print(json.dumps(cases, indent=1))
