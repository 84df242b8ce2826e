#!/usr/bin/python3
"""The peers of a free-text set with a two-class target, as a user would run
them in Python: TF-IDF of word 1-2 grams with logistic regression (C chosen
by 3-fold CV over 0.1-100), and XGBoost 1.7.4 at defaults on the text's
category codes (what the tabular peers of peers.tsv get).

    /usr/bin/python3 bench/text/peer_tfidf_logreg.py TRAIN.csv TEST.csv TARGET

Prints peers.tsv rows: fine_foods binary PEER AUC SCORE SECONDS.
"""
import os
import sys
import time

import pandas as pd
import xgboost as xgb
from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import roc_auc_score
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import make_pipeline


def main():
    train_path, test_path, target = sys.argv[1:4]
    name = os.path.basename(train_path).rsplit("_train.csv", 1)[0]
    train = pd.read_csv(train_path, keep_default_na=False)
    test = pd.read_csv(test_path, keep_default_na=False)
    y, y_test = train.pop(target), test.pop(target)
    positive = sorted(y.unique())[-1]
    y, y_test = (y == positive).astype(int), (y_test == positive).astype(int)
    text = [c for c in train.columns if train[c].dtype == object][0]

    start = time.time()
    pipe = make_pipeline(TfidfVectorizer(ngram_range=(1, 2), sublinear_tf=True, min_df=2),
                         LogisticRegression(max_iter=2000))
    search = GridSearchCV(pipe, {"logisticregression__C": [0.1, 1, 10, 100]}, cv=3, scoring="roc_auc")
    search.fit(train[text], y)
    auc = roc_auc_score(y_test, search.predict_proba(test[text])[:, 1])
    print("%s\tbinary\ttfidf_logreg\tAUC\t%.5f\t%.1f" % (name, auc, time.time() - start))

    start = time.time()
    cats = pd.Categorical(pd.concat([train[text], test[text]])).categories
    codes = pd.DataFrame({text: pd.Categorical(train[text], categories=cats).codes})
    codes_test = pd.DataFrame({text: pd.Categorical(test[text], categories=cats).codes})
    model = xgb.XGBClassifier(tree_method="hist", n_jobs=4, random_state=42).fit(codes, y)
    auc = roc_auc_score(y_test, model.predict_proba(codes_test)[:, 1])
    print("%s\tbinary\txgb_default\tAUC\t%.5f\t%.1f" % (name, auc, time.time() - start))


if __name__ == "__main__":
    main()
