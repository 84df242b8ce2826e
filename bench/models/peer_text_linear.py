"""scikit-learn's side of compare_text_linear.sh, on the files text_linear_bench gen wrote.

    peer_text_linear.py DIR tfidf|logistic|textlin

Prints the same line as the C++ bench: the mode, the seconds and a check value.
The linear models run with the older defaults passed explicitly (liblinear,
one-vs-rest); the text linear model is the NB-SVM pipeline over 5 KFold folds
plus a final fit on every row, the vectoriser fitted once on all rows.
"""
import sys
import time

import numpy as np
from scipy import sparse
from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import KFold


def read(d):
    with open(f"{d}/docs.txt", encoding="utf-8") as f:
        docs = f.read().split("\n")[:-1]
    y = np.loadtxt(f"{d}/y.txt")
    return docs, y


def nbsvm_fit(x, y):
    p = (np.asarray(x[y == 1].sum(0)).ravel() + 1) / ((y == 1).sum() + 1)
    q = (np.asarray(x[y == 0].sum(0)).ravel() + 1) / ((y == 0).sum() + 1)
    r = sparse.csr_matrix(np.log(p / q))
    m = LogisticRegression(C=1.0, solver="liblinear", multi_class="ovr").fit(x.multiply(r).tocsr(), y)
    return r, m


def main():
    d, mode = sys.argv[1], sys.argv[2]
    docs, y = read(d)
    if mode == "tfidf":
        v = TfidfVectorizer(ngram_range=(1, 3))
        t0 = time.perf_counter()
        x = v.fit_transform(docs)
        print(f"tfidf {time.perf_counter() - t0:.3f} {x.nnz} {x.sum():.6f}")
    elif mode == "logistic":
        x = TfidfVectorizer().fit_transform(docs)
        t0 = time.perf_counter()
        m = LogisticRegression(solver="liblinear", multi_class="ovr").fit(x, y)
        print(f"logistic {time.perf_counter() - t0:.3f} {np.abs(m.coef_).sum():.6f}")
    elif mode == "textlin":
        t0 = time.perf_counter()
        v = TfidfVectorizer(strip_accents="unicode", token_pattern=r"(?u)\b\w+\b", min_df=3, max_df=0.9,
                            sublinear_tf=True)
        x = v.fit_transform(docs)
        oof = np.zeros(len(docs))
        for train, test in KFold(n_splits=5, shuffle=True, random_state=42).split(x):
            r, m = nbsvm_fit(x[train], y[train])
            oof[test] = m.predict_proba(x[test].multiply(r).tocsr())[:, 1]
        nbsvm_fit(x, y)
        print(f"textlin {time.perf_counter() - t0:.3f} {oof.mean():.6f}")
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
