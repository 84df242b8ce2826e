#!/usr/bin/python3
"""Reference for the weight-of-evidence reduction test: per fold, the
key-by-class WoE table of the fold's fitting rows reduced by a truncated SVD
(scores signed so that the largest absolute score of each component is
positive), the reduced tables averaged per level over the folds, the
fold-averaged priors of the first classes as fill values.

    /usr/bin/python3 tests/tools/woe_reduction_fixture.py
"""
import numpy as np
N = 102
def key(i): return "k8" if i >= 96 and i % 3 == 0 else "k%d" % (i % 8)
keys = [key(i) for i in range(N)]
y = [(i * 7 + (i // 8) * (i % 8) + (i % 5)) % 6 for i in range(N)]
K, max_k = 6, 2
def woe(n, s): return np.log((n + 1) / (s + 0.5) - 1)
def svd_scores(m, k):
    u, s, vt = np.linalg.svd(m, full_matrices=False)
    sc = u[:, :k] * s[:k]
    for j in range(k):
        if sc[np.argmax(np.abs(sc[:, j])), j] < 0: sc[:, j] *= -1
    return sc
folds = [([i for i in range(N) if i % 3 != f], [i for i in range(N) if i % 3 == f]) for f in range(3)]
oof = np.full((N, max_k), np.nan)
tables, priors = [], []
for tr, te in folds:
    lv = sorted(set(keys[i] for i in tr))
    m = np.zeros((len(lv), K))
    for r, l in enumerate(lv):
        rows = [i for i in tr if keys[i] == l]
        for c in range(K): m[r, c] = woe(len(rows), sum(1 for i in rows if y[i] == c))
    p = [woe(len(tr), sum(1 for i in tr if y[i] == c)) for c in range(K)]
    k = min(min(m.shape) - 1, max_k)
    sc = svd_scores(m, k)
    t = dict(zip(lv, sc))
    for i in te:
        oof[i] = t[keys[i]] if keys[i] in t else p[:k]
    tables.append(t); priors.append(p)
allk = sorted(set(keys))
avg = {l: np.mean([t[l] for t in tables if l in t], axis=0) for l in allk}
woes = np.mean(np.array(priors), axis=0)[:max_k]
print("levels", allk)
print("joint", ", ".join("{%.12f, %.12f}" % tuple(avg[l]) for l in allk))
print("woes %.12f %.12f" % tuple(woes))
print("fold0 prior %.12f %.12f" % tuple(priors[0][:2]))
print("oof96 %.12f %.12f" % tuple(oof[96]))
print("oof0-5", ", ".join("{%.12f, %.12f}" % tuple(oof[i]) for i in range(6)))
