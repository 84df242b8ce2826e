"""scikit-learn's peer of text_bench (compare_text.sh): the same corpus, the
same vectoriser settings as TextTransformer's first rung (token pattern
\\b\\w+\\b, 1- to 3-grams, min_df 3, max_df 0.9, no max_features) and the
arpack truncated SVD to 100 components. Prints "text seconds checksum"."""
import sys
import time

import numpy as np
from sklearn.decomposition import TruncatedSVD
from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.pipeline import Pipeline


def main(path):
    with open(path + "/docs.txt") as f:
        docs = f.read().splitlines()
    pipe = Pipeline([
        ("tfidf", TfidfVectorizer(ngram_range=(1, 3), token_pattern=r"\b\w+\b", min_df=3, max_df=0.9)),
        ("svd", TruncatedSVD(100, algorithm="arpack", random_state=42)),
    ])
    t0 = time.perf_counter()
    out = pipe.fit_transform(docs)
    secs = time.perf_counter() - t0
    print("text %.4f %.6f" % (secs, float(np.sum(out[:, 0] ** 2))))


if __name__ == "__main__":
    main(sys.argv[1])
