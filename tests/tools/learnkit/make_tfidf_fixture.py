#!/usr/bin/python3
"""Reference tf-idf vectors for tests/vennelcore/learnkit/text/tfidf_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_tfidf_fixture.py > tests/data/learnkit/tfidf.json
"""
import json

from sklearn.feature_extraction.text import TfidfVectorizer

docs = ["The cat sat on the mat", "the dog sat", "A dog and a cat", "cats_and dogs 42 42", "THE END",
        "mat mat mat", "dog-eat-dog world", "", "on the other hand", "sat sat on it"]
new = ["the cat", "unknown words only", "dog dog mat", ""]
cases = []
for max_features, ngram, min_df, max_df in [(100, 1, 1, 1.0), (5, 1, 1, 1.0), (100, 2, 2, 0.9), (3, 2, 1, 0.5),
                                            (None, 1, 1, 0.95)]:
    v = TfidfVectorizer(max_features=max_features, ngram_range=(1, ngram), min_df=min_df, max_df=max_df,
                        token_pattern=r"\b\w+\b")
    X = v.fit_transform(docs)
    cases.append({"max_features": max_features, "ngram": ngram, "min_df": min_df, "max_df": max_df,
                  "vocabulary": sorted(v.vocabulary_, key=v.vocabulary_.get), "idf": v.idf_.tolist(),
                  "X": X.toarray().tolist(), "new": v.transform(new).toarray().tolist()})
errors = []
for d, min_df, max_df in [(["x x", "x"], 3, 0.9), (["same", "same", "same"], 1, 0.9), (["!!", "?"], 1, 1.0),
                          (["a b", "c"], 2, 0.9)]:
    try:
        TfidfVectorizer(min_df=min_df, max_df=max_df, token_pattern=r"\b\w+\b").fit(d)
        errors.append({"docs": d, "min_df": min_df, "max_df": max_df, "error": None})
    except ValueError as e:
        errors.append({"docs": d, "min_df": min_df, "max_df": max_df, "error": str(e)})
print(json.dumps({"docs": docs, "new": new, "cases": cases, "errors": errors}, indent=1))
