#!/usr/bin/env python3
"""Reference text features of one text column, made once with Debian's
python3-sklearn (1.2.1, SciPy 1.10.1): the tf-idf vectoriser of the text
transformer (token pattern \\b\\w+\\b, min_df 3, max_df 0.9, no vocabulary
cap), then TruncatedSVD(n_components=3, algorithm="arpack", n_iter=5,
tol=0.05, random_state=42) fitted on the term matrix at the working
precision (float64, or the matrix cast to float32) and applied to the term
matrix as the vectoriser gives it. "converged_gap" is how far the features
of a fully converged SVD (tol 0, float64) lie from the float64 ones.

Run with Debian's interpreter:
  /usr/bin/python3 tests/tools/transformers/make_text_svd_fixture.py
Writes tests/data/transformers/text_svd.json.
"""
import json
import os

import numpy as np
import sklearn
from sklearn.decomposition import TruncatedSVD
from sklearn.feature_extraction.text import TfidfVectorizer

assert sklearn.__version__ == "1.2.1", sklearn.__version__

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "transformers", "text_svd.json")


def main():
    rng = np.random.RandomState(79)
    words = ["w%d" % i for i in range(300)]
    p = 1.0 / np.arange(1, 301)
    p /= p.sum()
    docs = [" ".join(rng.choice(words, size=rng.randint(3, 14), p=p)) for _ in range(400)]
    X = TfidfVectorizer(token_pattern=r"\b\w+\b", min_df=3, max_df=0.9).fit_transform(docs)
    out = {"docs": docs}
    for dtype in ["float64", "float32"]:
        svd = TruncatedSVD(n_components=3, algorithm="arpack", n_iter=5, tol=0.05, random_state=42)
        svd.fit(X.astype(np.float32) if dtype == "float32" else X)
        out[dtype] = svd.transform(X).astype(dtype).astype(np.float64).tolist()
    full = TruncatedSVD(n_components=3, algorithm="arpack", tol=0.0, random_state=42).fit(X)
    out["converged_gap"] = float(np.abs(full.transform(X) - np.array(out["float64"])).max())
    with open(OUT, "w") as f:
        json.dump(out, f, indent=None)
        f.write("\n")


if __name__ == "__main__":
    main()
