#!/usr/bin/python3
"""How much of an accuracy gap the test file itself can explain.

    /usr/bin/python3 bench/accuracy_test_noise.py DATASET [test_preds.csv ...]

On one dataset of ../shared/data/accuracy/ (loaded as accuracy_recipe_replica.py
loads it, the peers' way) it prints
  - the test file's size, and the spread of a default XGBoost's test score when
    only the column order (ten orders) or the sampling seed (ten seeds, with
    subsample and colsample_bytree 0.8) changes: the score a single peer run
    reports is one draw of that spread;
  - for each experiment's test predictions given (an experiment directory's
    test_preds.csv), its test score, the standard deviation of that score over
    2000 bootstrap resamples of the test rows, and the paired difference to the
    default XGBoost on the same resamples (mean, 90 % interval, and how often
    the experiment is the worse of the two); from the second file on, also the
    paired difference to the first (a variant beside its baseline).
A gap to a peer inside the paired interval is not shown by this test file.
"""
import os
import sys

import numpy as np
import pandas as pd
import xgboost as xgb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accuracy_recipe_replica import DATA, load, score  # noqa: E402

RESAMPLES = 2000


def target_of(name):
    tasks = pd.read_csv(os.path.join(DATA, "tasks.tsv"), sep="\t").set_index("name")
    return tasks.loc[name, "target"]


def engine_predictions(path, name, problem, n_classes):
    """The experiment's predictions in the replica's layout (class columns in label order)."""
    frame = pd.read_csv(path)
    if problem == "regression":
        return frame.iloc[:, -1].values.astype(float)
    prefix = target_of(name) + "."
    labels = sorted(c[len(prefix):] if c.startswith(prefix) else c for c in frame.columns)
    by_label = {(c[len(prefix):] if c.startswith(prefix) else c): c for c in frame.columns}
    if len(labels) != n_classes:
        raise SystemExit(f"{path}: {len(labels)} class columns, the data have {n_classes} classes")
    return np.column_stack([frame[by_label[label]].values for label in labels]).astype(float)


def spread(values):
    return f"mean {np.mean(values):.5f}, min {np.min(values):.5f}, max {np.max(values):.5f}"


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    name = sys.argv[1]
    X, y, Xt, yt, problem, scorer = load(name)
    n_classes = 1 if problem == "regression" else len(set(y))
    Model = xgb.XGBRegressor if n_classes == 1 else xgb.XGBClassifier

    def predict(m, A):
        return m.predict(A) if n_classes == 1 else m.predict_proba(A)

    print(f"{name} ({scorer}): {X.shape[0]} training rows, {len(yt)} test rows")
    if n_classes == 2:
        print(f"  test rows of the last class: {int(yt.sum())}")
    reference = predict(Model(tree_method="hist", n_jobs=4).fit(X, y), Xt)
    print(f"  default XGBoost: {score(scorer, yt, reference):.5f}")
    orders = []
    for s in range(10):
        perm = np.random.RandomState(s).permutation(X.shape[1])
        m = Model(tree_method="hist", n_jobs=4).fit(X[:, perm], y)
        orders.append(score(scorer, yt, predict(m, Xt[:, perm])))
    print(f"  default XGBoost, 10 column orders: {spread(orders)}")
    seeds = []
    for s in range(10):
        m = Model(tree_method="hist", n_jobs=4, subsample=0.8, colsample_bytree=0.8, random_state=s).fit(X, y)
        seeds.append(score(scorer, yt, predict(m, Xt)))
    print(f"  default XGBoost, subsample 0.8, 10 seeds: {spread(seeds)}")

    rng = np.random.RandomState(0)
    resamples = []
    while len(resamples) < RESAMPLES:
        rows = rng.randint(0, len(yt), len(yt))
        if n_classes == 1 or len(set(yt[rows])) == n_classes:
            resamples.append(rows)
    lower_is_better = scorer in ("RMSE", "LOGLOSS")

    def paired(own, other, label):
        diff = own - other
        worse = (diff > 0).mean() if lower_is_better else (diff < 0).mean()
        low, high = np.percentile(diff, [5, 95])
        return f"minus {label} {diff.mean():+.5f} [{low:+.5f}, {high:+.5f}], worse in {worse:.0%} of resamples"

    reference_scores = np.array([score(scorer, yt[r], reference[r]) for r in resamples])
    first = None
    for path in sys.argv[2:]:
        preds = engine_predictions(path, name, problem, n_classes)
        own = np.array([score(scorer, yt[r], preds[r]) for r in resamples])
        print(f"  {path}: {score(scorer, yt, preds):.5f}, bootstrap sd {own.std():.5f}")
        print(f"    {paired(own, reference_scores, 'default XGBoost')}")
        if first is None:
            first = own
        else:
            print(f"    {paired(own, first, 'the first file')}")


if __name__ == "__main__":
    main()
