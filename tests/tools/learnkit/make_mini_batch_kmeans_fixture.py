#!/usr/bin/python3
"""Reference mini-batch k-means fits for tests/vennelcore/learnkit/estimators/mini_batch_kmeans_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_mini_batch_kmeans_fixture.py > tests/data/learnkit/mini_batch_kmeans.json
"""
import json
import warnings

import numpy as np
from sklearn.cluster import MiniBatchKMeans

warnings.simplefilter("ignore")
rs = np.random.RandomState(5)
cases = []
# rows, columns, clusters, batch size, tol, seed, blob spread
for rows, cols, k, batch, tol, seed, spread in [(40, 2, 3, 10000, 0.01, 42, 0.3), (60, 3, 5, 10000, 0.01, 7, 1.0),
                                                (200, 2, 4, 50, 0.01, 42, 0.5), (120, 4, 8, 30, 0.0, 3, 2.0),
                                                (9, 2, 9, 10000, 0.01, 42, 1.0), (25, 1, 2, 10000, 0.01, 42, 0.1)]:
    centres = rs.uniform(-5, 5, size=(max(2, k // 2), cols))
    X = centres[rs.randint(0, len(centres), rows)] + rs.normal(0, spread, size=(rows, cols))
    km = MiniBatchKMeans(n_clusters=k, max_iter=30, batch_size=batch, tol=tol, compute_labels=True,
                         random_state=seed)
    km.fit(X)
    Z = rs.uniform(-6, 6, size=(10, cols))
    cases.append({"X": X.tolist(), "k": k, "batch_size": batch, "tol": tol, "seed": seed,
                  "centers": km.cluster_centers_.tolist(), "labels": km.labels_.tolist(),
                  "n_steps": int(km.n_steps_), "inertia": float(km.inertia_),
                  "Z": Z.tolist(), "predict": km.predict(Z).tolist()})
print(json.dumps(cases, indent=1))
