#!/usr/bin/python3
"""Reference values of the scorers, made once with Debian's python3-sklearn
(1.2.1) and committed as tests/data/metrics/sklearn_reference.json.

Run: /usr/bin/python3 tests/tools/metrics/make_metric_fixtures.py

Where the engine's definition differs from the library's on purpose, the
case carries a "note" and the value the engine must give is computed here
from that definition instead:
- R2 is the square of the weighted Pearson correlation.
- RMSPE, MAPE and MER score 0 on rows whose actual value is 0, and those rows
  count (RMSPE divides by the number of rows; its weights scale the score).
- The threshold-optimised scores are the best value over every cut of the
  predictions (all-negative cut included), found here by brute force with the
  library's metric at each cut. With one column per class the score is that
  of the arg-max decisions, every (row, class) cell one two-class case
  (ACCURACY too: the share of right cells, not of right rows).
- GINI: rows with equal predictions form one step of the Lorenz curve (their
  actual values averaged), so for 0/1 actual values it equals
  2 * roc_auc_score - 1 and is taken from the library there; for regression
  it is computed here from that definition (gini_of below).
- LOGLOSS: the library clips at its long-standing default eps=1e-15 (the
  system's own library version), passed explicitly since 1.2 defaults to
  the dtype's epsilon.
- MER: the median of the absolute percentage errors (numpy's median; the
  weighted median of the engine, weighted_median below, with weights).
"""
import json
import os

import numpy as np
import sklearn
from sklearn import metrics

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "metrics", "sklearn_reference.json")


def fl(x):
    return [float(v) for v in np.asarray(x, dtype=np.float64).ravel()]


def weighted_median(v, w):
    if w is None:
        return float(np.median(v))
    if not np.any(w > 0):
        return 0.0
    order = np.lexsort((w, v))
    sv, sw = v[order], w[order]
    mid = 0.5 * sw.sum()
    if np.any(w > mid):
        return float(v[np.argmax(w)])
    cw = np.cumsum(sw)
    k = np.where(cw <= mid)[0][-1]
    if mid - cw[k] < np.finfo(np.float64).eps:
        return float((sv[k] + sv[k + 1]) / 2)
    return float(sv[k + 1])


def lorenz(a, key, w, weighted):
    order = np.lexsort((np.arange(len(a)), -key))
    a, key, w = a[order], key[order], w[order]
    a = a.astype(np.float64).copy()
    # tie blocks: each row takes the block's weighted mean actual value
    start = 0
    for i in range(1, len(a) + 1):
        if i == len(a) or key[i] != key[start]:
            if i - start > 1:
                a[start:i] = np.sum(a[start:i] * w[start:i]) / np.sum(w[start:i])
            start = i
    if not weighted:
        n = len(a)
        return (np.cumsum(a).sum() / (a.sum() + 1e-15) - (n + 1) / 2.0) / n
    ws = w.sum()
    wcs = np.cumsum(w / ws)
    lor = np.cumsum(a * w) / ((a * w).sum() + 1e-15)
    return np.sum(lor[1:] * wcs[:-1]) - np.sum(lor[:-1] * wcs[1:])


def gini_of(a, p, w):
    weighted = w is not None
    wv = np.ones_like(a, dtype=np.float64) if w is None else w
    g = lorenz(a, p, wv, weighted) / (lorenz(a, a, wv, weighted) + 1e-15)
    return float(np.clip(g, -1, 1))


def regression_cases():
    rs = np.random.RandomState(7)
    a = np.round(rs.normal(10, 3, 40), 2)
    p = np.round(a + rs.normal(0, 1.5, 40), 2)
    p[5] = p[6]  # ties
    w = np.round(rs.uniform(0.1, 3.0, 40), 3)
    cases = []
    z = a.copy()
    z[[0, 9, 17]] = 0.0  # actual values of 0: no percentage error there
    pz = p.copy()
    pz[3] = pz[4]  # more ties
    for name, aa, pp, ww in [("small", np.array([1.0, 2, 3, 4]), np.array([2.0, 4, 6, 8]), None),
                             ("random", a, p, None), ("random_weighted", a, p, w),
                             ("with_zeros", z, pz, None), ("with_zeros_weighted", z, pz, w)]:
        c = {"name": name, "actual": fl(aa), "predicted": fl(pp), "weights": None if ww is None else fl(ww)}
        c["MSE"] = metrics.mean_squared_error(aa, pp, sample_weight=ww)
        c["RMSE"] = float(np.sqrt(c["MSE"]))
        c["MAE"] = metrics.mean_absolute_error(aa, pp, sample_weight=ww)
        c["RMSLE"] = float(np.sqrt(metrics.mean_squared_log_error(aa, pp, sample_weight=ww)))
        c["R2_LEGACY"] = metrics.r2_score(aa, pp, sample_weight=ww)
        wv = np.ones_like(aa) if ww is None else ww
        ma, mp = np.average(aa, weights=wv), np.average(pp, weights=wv)
        cov = np.average((aa - ma) * (pp - mp), weights=wv)
        va, vp = np.average((aa - ma) ** 2, weights=wv), np.average((pp - mp) ** 2, weights=wv)
        c["R2"] = float((cov / (np.sqrt(va * vp) + 1e-15)) ** 2)
        nz = aa != 0
        rw = np.zeros(len(aa))
        rw[nz] = 1.0 / (aa[nz] ** 2 + 1e-300) * (1.0 if ww is None else ww[nz])
        c["RMSPE"] = float(np.sqrt(np.mean(rw * (aa - pp) ** 2)))
        ape = 100 * np.abs((aa - pp) / (aa + 1e-15))
        ape[~nz] = 0.0
        c["MAPE"] = float(np.average(ape, weights=wv))
        sape = np.abs(aa - pp) / (0.5 * (np.abs(aa) + np.abs(pp)) + 1e-15) * 100
        sape[(aa == 0) & (pp == 0)] = 0.0
        c["SMAPE"] = float(np.average(sape, weights=wv))
        c["MER"] = weighted_median(ape, ww)
        c["GINI"] = gini_of(aa, pp, ww)
        c["note"] = ("R2, RMSPE, MAPE, SMAPE, MER and GINI from the engine's definitions (module docstring); "
                     "the rest from sklearn")
        cases.append(c)
    return cases


def best_over_cuts(y, s, w, fn):
    cuts = list(np.unique(s)) + [np.inf]
    best = -np.inf
    for t in cuts:
        pred = (s >= t).astype(int)
        best = max(best, fn(y, pred, w))
    return float(best)


def f_beta(beta):
    return lambda y, p, w: metrics.fbeta_score(y, p, beta=beta, sample_weight=w, zero_division=0)


def binary_cases():
    rs = np.random.RandomState(11)
    n = 60
    y = (rs.uniform(size=n) < 0.4).astype(int)
    s = np.round(np.clip(0.3 * y + rs.uniform(size=n) * 0.7, 0, 1), 1)  # one decimal: many ties
    w = np.round(rs.uniform(0.2, 2.0, n), 3)
    cases = []
    for name, ww in [("binary_ties", None), ("binary_ties_weighted", w)]:
        c = {"name": name, "actual": fl(y), "predicted": fl(s), "weights": None if ww is None else fl(ww)}
        c["AUC"] = metrics.roc_auc_score(y, s, sample_weight=ww)
        c["AUCPR"] = metrics.average_precision_score(y, s, sample_weight=ww)
        c["LOGLOSS"] = metrics.log_loss(y, np.clip(s, 2 ** -51, 1 - 2 ** -51), eps=1e-15, sample_weight=ww)
        c["F1"] = best_over_cuts(y, s, ww, f_beta(1))
        c["F05"] = best_over_cuts(y, s, ww, f_beta(0.5))
        c["F2"] = best_over_cuts(y, s, ww, f_beta(2))
        c["MCC"] = best_over_cuts(y, s, ww, lambda a, p, w: metrics.matthews_corrcoef(a, p, sample_weight=w))
        c["ACCURACY"] = best_over_cuts(y, s, ww, lambda a, p, w: metrics.accuracy_score(a, p, sample_weight=w))
        c["GINI"] = 2 * c["AUC"] - 1
        c["note"] = ("threshold scores: best over every cut (brute force with sklearn's metric at each cut); "
                     "GINI = 2 * AUC - 1 (ties count half)")
        cases.append(c)
    return cases


def multiclass_cases():
    rs = np.random.RandomState(5)
    n, k = 30, 3
    y = rs.randint(0, k, n)
    raw = rs.uniform(size=(n, k)) + np.eye(k)[y] * 0.6
    prob = np.round(raw / raw.sum(axis=1, keepdims=True), 2)
    w = np.round(rs.uniform(0.5, 2.0, n), 3)
    ind = np.eye(k)[y]
    cases = []
    for name, ww in [("multiclass", None), ("multiclass_weighted", w)]:
        c = {"name": name, "actual": fl(y), "predicted": fl(prob), "cols": k, "weights": None if ww is None else fl(ww)}
        c["LOGLOSS"] = metrics.log_loss(y, np.clip(prob, 2 ** -51, 1 - 2 ** -51), eps=1e-15, sample_weight=ww,
                                        labels=[0, 1, 2])
        c["AUC"] = metrics.roc_auc_score(ind, prob, average="micro", sample_weight=ww)
        c["MACROAUC"] = metrics.roc_auc_score(ind, prob, average="macro", sample_weight=ww)
        c["AUCPR"] = metrics.average_precision_score(ind, prob, average="micro", sample_weight=ww)
        am = prob.argmax(axis=1)
        # the arg-max decisions as (row, class) cells, each with its row's weight
        cells_y, cells_p = ind.ravel(), np.eye(k)[am].ravel()
        cw = None if ww is None else np.repeat(ww, k)
        c["ACCURACY"] = float(metrics.accuracy_score(cells_y, cells_p, sample_weight=cw))
        c["F1"] = float(metrics.f1_score(cells_y, cells_p, sample_weight=cw))
        c["F05"] = float(metrics.fbeta_score(cells_y, cells_p, beta=0.5, sample_weight=cw))
        c["F2"] = float(metrics.fbeta_score(cells_y, cells_p, beta=2, sample_weight=cw))
        c["MCC"] = float(metrics.matthews_corrcoef(cells_y, cells_p, sample_weight=cw))
        c["GINI"] = 2 * c["AUC"] - 1
        c["confusion_matrix"] = [fl(r) for r in metrics.confusion_matrix(y, am, sample_weight=ww)]
        c["note"] = ("ACCURACY, F1, F05, F2, MCC: the arg-max decisions pooled over (row, class) cells (the "
                     "engine's multi-class definitions); GINI = 2 * micro AUC - 1")
        cases.append(c)
    return cases


def main():
    doc = {"sklearn_version": sklearn.__version__, "regression": regression_cases(), "binary": binary_cases(),
           "multiclass": multiclass_cases()}
    tmp = OUT + ".tmp"
    with open(tmp, "w") as f:
        json.dump(doc, f, indent=1)
    os.replace(tmp, OUT)


if __name__ == "__main__":
    main()
