#!/usr/bin/python3
"""Where an accuracy gap comes from: the final model's recipe replayed in python3-xgboost.

    /usr/bin/python3 bench/accuracy_recipe_replica.py DATASET [ensemble_model_params.json]

On one dataset of ../shared/data/accuracy/ (original columns only, text columns as
category codes, as the peers get them) it prints the test score of
  - a default XGBoost fitted on all training rows, without and with the
    monotonicity constraints the engine computes (sign of Pearson's r with the
    target beyond +-0.1, a two-class target taken as -1/+1);
  - the fold-model recipe of the final ensemble: one booster per stratified fold
    on the other folds' rows, early-stopped on its own fold, test predictions
    averaged over the folds, with and without the constraints;
  - the same recipe refitted once on all rows at the folds' mean tree count.
The recipe's parameters come from an experiment's ensemble_model_params.json
(its first row); without one, the level-2 defaults of a tree base model are used.
Engineered features and the regression target transform are not replayed: on data
where the search leans on them (biomass), the recipe lines are not the engine's.
Each line is one fit (or fold set) at a fixed seed, so a difference between
lines names a choice, not noise of the engine. Four threads.
"""
import json
import os
import sys

import numpy as np
import pandas as pd
import xgboost as xgb
from sklearn.metrics import log_loss, mean_squared_error, roc_auc_score
from sklearn.model_selection import KFold, StratifiedKFold

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("DATA", os.path.join(HERE, "..", "..", "shared", "data", "accuracy"))
LIBRARY_KEYS = {"n_estimators", "learning_rate", "reg_alpha", "reg_lambda", "gamma", "max_depth",
                "max_bin", "max_leaves", "min_child_weight", "subsample", "colsample_bytree",
                "grow_policy", "max_delta_step", "eval_metric", "early_stopping_rounds"}


def load(name):
    tasks = pd.read_csv(os.path.join(DATA, "tasks.tsv"), sep="\t").set_index("name")
    target, problem, scorer = tasks.loc[name, ["target", "problem", "scorer"]]
    train = pd.read_csv(os.path.join(DATA, f"{name}_train.csv"))
    test = pd.read_csv(os.path.join(DATA, f"{name}_test.csv"))
    y, yt = train.pop(target), test.pop(target)
    if problem != "regression":
        labels = sorted(set(y.astype(str)))
        y = y.astype(str).map(labels.index).values
        yt = yt.astype(str).map(labels.index).values
    else:
        y, yt = y.values.astype(float), yt.values.astype(float)
    for c in train.columns:
        if train[c].dtype == object or test[c].dtype == object:
            cats = pd.Categorical(pd.concat([train[c], test[c]]).astype(str)).categories
            train[c] = pd.Categorical(train[c].astype(str), categories=cats).codes
            test[c] = pd.Categorical(test[c].astype(str), categories=cats).codes
    return train.values.astype(np.float32), y, test.values.astype(np.float32), yt, problem, scorer


def constraints(X, y, classes):
    t = 2.0 * y - 1.0 if classes == 2 else y.astype(float)
    out = []
    for j in range(X.shape[1]):
        c = X[:, j].astype(float)
        if np.isnan(c).any() or c.std() == 0 or t.std() == 0:
            out.append(0)
            continue
        r = np.corrcoef(c, t)[0, 1]
        out.append(1 if r > 0.1 else -1 if r < -0.1 else 0)
    return "(" + ",".join(map(str, out)) + ")"


def score(scorer, yt, p):
    if scorer == "AUC":
        return roc_auc_score(yt, p[:, 1])
    if scorer == "LOGLOSS":
        return log_loss(yt, p, labels=list(range(p.shape[1])))
    return mean_squared_error(yt, p, squared=False)


def main():
    name = sys.argv[1]
    X, y, Xt, yt, problem, scorer = load(name)
    classes = 1 if problem == "regression" else len(set(y))
    Model = xgb.XGBRegressor if classes == 1 else xgb.XGBClassifier
    predict = (lambda m, A: m.predict(A)) if classes == 1 else (lambda m, A: m.predict_proba(A))
    recipe = {"n_estimators": 1800, "learning_rate": 0.04, "early_stopping_rounds": 100, "max_depth": 6}
    if len(sys.argv) > 2:
        row = {k: v["0"] for k, v in json.load(open(sys.argv[2])).items()}
        recipe = {k: v for k, v in row.items() if k in LIBRARY_KEYS}
    recipe.update(tree_method="hist", n_jobs=4, random_state=1234)
    monotone = classes <= 2

    def full(params, mono):
        p = dict(params, tree_method="hist", n_jobs=4)
        if mono:
            p["monotone_constraints"] = constraints(X, y, classes)
        return score(scorer, yt, predict(Model(**p).fit(X, y), Xt))

    def folds(mono, k=3):
        split = (KFold(k, shuffle=True, random_state=1234).split(X) if classes == 1 else
                 StratifiedKFold(k, shuffle=True, random_state=1234).split(X, y))
        pred, its = 0.0, []
        for a, b in split:
            p = dict(recipe)
            if mono:
                p["monotone_constraints"] = constraints(X[a], y[a], classes)
            m = Model(**p).fit(X[a], y[a], eval_set=[(X[b], y[b])], verbose=False)
            pred = pred + predict(m, Xt) / k
            its.append(m.best_iteration + 1)
        return score(scorer, yt, pred), its

    print(f"{name} ({scorer}), {X.shape[0]} training rows, {X.shape[1]} columns")
    print(f"  default, all rows:               {full({}, False):.5f}")
    if monotone:
        print(f"  default, all rows, constrained:  {full({}, True):.5f}")
    for mono in ([False, True] if monotone else [False]):
        s, its = folds(mono)
        refit = dict(recipe, n_estimators=int(np.ceil(np.mean(its))))
        refit.pop("early_stopping_rounds", None)
        label = ", constrained" if mono else ""
        print(f"  fold recipe{label}: {s:.5f} (trees {its}); refit on all rows: {full(refit, mono):.5f}")


if __name__ == "__main__":
    main()
