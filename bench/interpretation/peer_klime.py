#!/usr/bin/python3
# scikit-learn's K-LIME steps on the data of klime_bench.cpp's shape: KMeans
# (n_init=1) on the top 6 standardised columns for 1 to 6 clusters, an
# ElasticNet per cluster and a global one. Prints "klime_fit_seconds <s>",
# the best of three runs. Run with OMP_NUM_THREADS set like the engine's.
import time
import warnings

import numpy as np
from sklearn.cluster import KMeans
from sklearn.linear_model import ElasticNet

# A near-zero penalty on 20 columns: scikit-learn warns of its duality gap.
warnings.filterwarnings("ignore")
n, p = 100000, 20
rng = np.random.RandomState(51)
X = rng.normal(size=(n, p))
w = np.where(np.arange(p) % 3 == 0, 1.0, 0.2)
y = X @ w + (X[:, 0] > 0) * 1.5 + 0.1 * rng.normal(size=n)


def fit():
    ElasticNet(alpha=1e-6, l1_ratio=0.0).fit(X, y)
    Z = X[:, :6]
    Z = (Z - Z.mean(0)) / Z.std(0)
    best = -np.inf
    for k in range(1, 7):
        labels = np.zeros(n, dtype=int) if k == 1 else KMeans(n_clusters=k, init="k-means++", n_init=1,
                                                               random_state=0).fit_predict(Z)
        r2 = 0.0
        for c in range(k):
            rows = labels == c
            m = ElasticNet(alpha=1e-6, l1_ratio=0.0).fit(X[rows], y[rows])
            r2 += m.score(X[rows], y[rows]) * rows.sum()
        best = max(best, r2 / n)
    return best


times = []
for _ in range(3):
    t0 = time.perf_counter()
    fit()
    times.append(time.perf_counter() - t0)
print("klime_fit_seconds %.4f" % min(times))
