#!/usr/bin/env python3
"""The peer of rulefit_bench (compare_rulefit.sh).

  peer_rulefit.py gen WORK ROWS   data (40 features, 10 % missing) and a booster
                                  of 100 trees of depth 5 (hist, leaf-wise)
  peer_rulefit.py run WORK        the rule matrix of WORK/rules.json in NumPy
                                  (float32 compares, as the booster routes rows),
                                  Lasso and LogisticRegression(l1, liblinear) on it

"run" prints "matrix_s M nnz Z lasso_s A logistic_s B" and writes
WORK/coef_{reg,bin}_peer.f64.
"""
import json
import os
import sys
import time

import numpy as np
import scipy.sparse as sp
import xgboost as xgb
from sklearn.linear_model import Lasso, LogisticRegression

ALPHA = 0.001


def gen(work, rows):
    os.makedirs(work, exist_ok=True)
    rng = np.random.RandomState(5)
    X = rng.normal(size=(rows, 40)).astype(np.float32)
    X[rng.uniform(size=X.shape) < 0.1] = np.nan
    z = np.nan_to_num(X[:, :6], nan=0.0).astype(np.float64)
    f = np.sin(z[:, 0]) + z[:, 1] * (z[:, 2] > 0) - 0.5 * z[:, 3] ** 2 + 0.3 * z[:, 4] * z[:, 5]
    y_reg = f + rng.normal(scale=0.5, size=rows)
    y_reg = (y_reg - y_reg.mean()) / y_reg.std()
    y_bin = (rng.uniform(size=rows) < 1 / (1 + np.exp(-2 * f))).astype(np.float64)
    d = xgb.DMatrix(X, label=y_reg, missing=np.nan)
    bst = xgb.train(dict(tree_method="hist", grow_policy="lossguide", max_depth=5, max_leaves=0, seed=1,
                         learning_rate=0.1), d, num_boost_round=100)
    X.tofile(os.path.join(work, "X.f32"))
    y_reg.tofile(os.path.join(work, "y_reg.f64"))
    y_bin.tofile(os.path.join(work, "y_bin.f64"))
    with open(os.path.join(work, "shape.txt"), "w") as fh:
        fh.write("%d %d\n" % X.shape)
    with open(os.path.join(work, "model.json"), "wb") as fh:
        fh.write(bst.save_raw("json"))


def rule_matrix(X, rules):
    cols = []
    for conds in rules:
        keep = np.ones(X.shape[0], dtype=bool)
        for feature, op, threshold, nans in conds:
            col = X[:, feature]
            t = np.float32(threshold)
            test = col < t if op == "<" else col >= t
            if nans:
                test |= np.isnan(col)
            keep &= test
        cols.append(sp.csr_matrix(keep.reshape(-1, 1)))
    return sp.hstack(cols, format="csr", dtype=bool)


def run(work):
    rows, ncols = map(int, open(os.path.join(work, "shape.txt")).read().split())
    X = np.fromfile(os.path.join(work, "X.f32"), dtype=np.float32).reshape(rows, ncols)
    y_reg = np.fromfile(os.path.join(work, "y_reg.f64"))
    y_bin = np.fromfile(os.path.join(work, "y_bin.f64"))
    rules = json.load(open(os.path.join(work, "rules.json")))
    t = time.time()
    Z = rule_matrix(X, rules)
    matrix_s = time.time() - t
    Zf = Z.astype(np.float64).tocsc()
    t = time.time()
    reg = Lasso(alpha=ALPHA).fit(Zf, y_reg)
    lasso_s = time.time() - t
    t = time.time()
    cls = LogisticRegression(penalty="l1", solver="liblinear", C=1.0 / (rows * ALPHA), intercept_scaling=1e4).fit(
        Z.astype(np.float64), y_bin)
    logistic_s = time.time() - t
    reg.coef_.astype(np.float64).tofile(os.path.join(work, "coef_reg_peer.f64"))
    cls.coef_[0].astype(np.float64).tofile(os.path.join(work, "coef_bin_peer.f64"))
    ours = np.fromfile(os.path.join(work, "coef_reg_ours.f64"))
    print("matrix_s %g nnz %d lasso_s %g logistic_s %g" % (matrix_s, Z.nnz, lasso_s, logistic_s), end=" ")
    print("lasso_obj_ours %.12g lasso_kkt_ours %.3g lasso_obj_peer %.12g lasso_kkt_peer %.3g"
          % (*lasso_check(Zf, y_reg, ours), *lasso_check(Zf, y_reg, reg.coef_)))


def lasso_check(Z, y, w):
    """The Lasso objective at w (with its best intercept) and the largest
    violation of the optimality conditions: |z_j'r/n| <= alpha where w_j = 0,
    z_j'r/n = alpha sign(w_j) elsewhere."""
    n = Z.shape[0]
    r = y - Z @ w
    r -= r.mean()
    obj = 0.5 * np.dot(r, r) / n + ALPHA * np.abs(w).sum()
    g = Z.T @ r / n
    nz = np.abs(w) > 0
    viol = np.where(nz, np.abs(g - ALPHA * np.sign(w)), np.maximum(np.abs(g) - ALPHA, 0))
    return obj, float(viol.max()) if viol.size else 0.0


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(sys.argv[2], int(sys.argv[3]))
    else:
        run(sys.argv[2])
