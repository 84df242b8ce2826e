#!/usr/bin/python3
"""Reference folds and splits for tests/vennelcore/utils/folds_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/utils/make_fold_fixtures.py > tests/data/folds/sklearn_folds.json
"""
import json

import numpy as np
from sklearn.model_selection import GroupKFold, KFold, StratifiedKFold, train_test_split


def folds(splitter, n, y=None, groups=None):
    return [[tr.tolist(), te.tolist()] for tr, te in splitter.split(np.zeros(n), y, groups)]


cases = {"kfold": [], "stratified": [], "group": [], "split": [], "stratified_split": []}
for n, k, seed in [(10, 3, 0), (17, 5, 42), (100, 4, 7), (7, 7, 123)]:
    cases["kfold"].append({"n": n, "k": k, "seed": seed, "folds": folds(KFold(k, shuffle=True, random_state=seed), n)})

rs = np.random.RandomState(5)
for y, k, seed in [
    ([0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2], 3, 1),
    (["b", "a", "b", "a", "c", "c", "a", "b", "b", "c"], 2, 9),
    (rs.randint(0, 3, size=50).tolist(), 5, 44),
    ([0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.0], 2, 3),
]:
    cases["stratified"].append({"y": y, "k": k, "seed": seed,
                                "folds": folds(StratifiedKFold(k, shuffle=True, random_state=seed), len(y), y)})

for groups, k in [
    ([1, 1, 2, 2, 2, 3, 4, 4, 4, 4], 3),
    # More than 16 groups, many of equal size: the unstable argsort decides.
    (np.repeat(np.arange(40), np.tile([3, 2, 2, 1], 10)).tolist(), 5),
    (["x", "y", "x", "z", "w", "y", "x"], 2),
]:
    cases["group"].append({"groups": groups, "k": k, "folds": folds(GroupKFold(k), len(groups), groups=groups)})

for n, size, seed in [(10, 7, 0), (25, 0.6, 11), (100, 33, 5)]:
    tr, te = train_test_split(np.arange(n), train_size=size, random_state=seed)
    cases["split"].append({"n": n, "size": size, "seed": seed, "train": tr.tolist(), "test": te.tolist()})

for y, size, seed in [
    ([0, 0, 1, 1, 1, 0, 1, 1, 2, 2, 2, 2], 6, 0),
    (rs.randint(0, 4, size=60).tolist(), 0.7, 21),
    (["a", "b", "a", "b", "b", "c", "c", "c", "a"], 5, 3),
]:
    tr, te = train_test_split(np.arange(len(y)), train_size=size, random_state=seed, stratify=y)
    cases["stratified_split"].append({"y": y, "size": size, "seed": seed, "train": tr.tolist(), "test": te.tolist()})

print(json.dumps(cases))
