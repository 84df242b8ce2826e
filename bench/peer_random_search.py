#!/usr/bin/python3
"""The time yardstick of bench/experiment_phases.sh: a 20-candidate XGBoost
random search at 3 folds, as peers.tsv's xgb_random20 was run.

    /usr/bin/python3 bench/peer_random_search.py TRAIN.csv TEST.csv TARGET PROBLEM [THREADS]

PROBLEM is binary, multiclass or regression. Text columns become category
codes (as the peers got them). The search draws n_estimators (100-800),
max_depth (3-10), learning_rate (0.02-0.2), subsample and colsample_bytree
(0.5-1), min_child_weight (1-10) and reg_lambda (0.1-10, log-uniform) with a
fixed seed, refits the best on all training rows and scores the test file.
THREADS (default 4) are XGBoost's; the search runs one candidate at a time.
Prints "random_search <seconds> <test score>" (AUC, log loss or RMSE).
"""
import sys
import time

import numpy as np
import pandas as pd
import xgboost as xgb
from scipy.stats import loguniform, randint, uniform
from sklearn.metrics import log_loss, mean_squared_error, roc_auc_score
from sklearn.model_selection import RandomizedSearchCV


def frames(train_path, test_path, target):
    train, test = pd.read_csv(train_path), pd.read_csv(test_path)
    y, y_test = train.pop(target), test.pop(target)
    for col in train.columns:
        if train[col].dtype == object:
            cats = pd.Categorical(pd.concat([train[col], test[col]])).categories
            train[col] = pd.Categorical(train[col], categories=cats).codes
            test[col] = pd.Categorical(test[col], categories=cats).codes
    return train, y, test, y_test


def main():
    train_path, test_path, target, problem = sys.argv[1:5]
    threads = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    X, y, X_test, y_test = frames(train_path, test_path, target)
    if problem != "regression":
        classes = sorted(pd.concat([y, y_test]).unique())
        code = {c: i for i, c in enumerate(classes)}
        y, y_test = y.map(code), y_test.map(code)
        model = xgb.XGBClassifier(tree_method="hist", n_jobs=threads, random_state=42)
        scoring = "roc_auc" if problem == "binary" else "neg_log_loss"
    else:
        model = xgb.XGBRegressor(tree_method="hist", n_jobs=threads, random_state=42)
        scoring = "neg_root_mean_squared_error"
    space = {
        "n_estimators": randint(100, 801),
        "max_depth": randint(3, 11),
        "learning_rate": uniform(0.02, 0.18),
        "subsample": uniform(0.5, 0.5),
        "colsample_bytree": uniform(0.5, 0.5),
        "min_child_weight": randint(1, 11),
        "reg_lambda": loguniform(0.1, 10),
    }
    start = time.time()
    search = RandomizedSearchCV(model, space, n_iter=20, cv=3, scoring=scoring, random_state=42, n_jobs=1)
    search.fit(X, y)
    seconds = time.time() - start
    best = search.best_estimator_
    if problem == "binary":
        score = roc_auc_score(y_test, best.predict_proba(X_test)[:, 1])
    elif problem == "multiclass":
        score = log_loss(y_test, best.predict_proba(X_test), labels=list(range(len(classes))))
    else:
        score = float(np.sqrt(mean_squared_error(y_test, best.predict(X_test))))
    print(f"random_search {seconds:.1f} {score:.5f}")


if __name__ == "__main__":
    main()
