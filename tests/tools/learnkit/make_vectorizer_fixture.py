#!/usr/bin/python3
"""Reference analyzer terms, count and tf-idf matrices for
tests/framekit/text/text_analyzer_test.cpp and
tests/vennelcore/learnkit/text/vectorizers_test.cpp.

Made once with Debian's python3-sklearn 1.2.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_vectorizer_fixture.py > tests/data/learnkit/vectorizers.json
"""
import json

from sklearn.feature_extraction.text import CountVectorizer, TfidfVectorizer

# Composed and decomposed accents, underscores, one-letter tokens, capitals
# outside ASCII, runs of white space and words that tie on frequency.
docs = ["Café crème", "cafe\u0301 CRE\u0300ME au lait", "snake_case and x_y z", "a b c a b c",
        "ÉCOLE école Ecole", "ΟΔΟΣ οδός", "Straße STRASSE", "İstanbul istanbul",
        "tab\there  two\u00a0\u00a0spaces\n\nlines", "zebra apple mango zebra apple mango",
        "42 4.2 x42 _", "", "!!! ???", "naïve naive NAÏVE ﬁne"]
new = ["café au lait", "unknown", "zebra zebra é", "", "ecole ÉCOLE"]

analyzers = [
    {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b"},
    {"analyzer": "word", "token_pattern": r"\b\w+\b"},
    {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b", "strip_accents": "unicode"},
    {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b", "strip_accents": "ascii"},
    {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b", "lowercase": False},
    {"analyzer": "word", "token_pattern": r"\b\w+\b", "ngram_range": [1, 3], "stop_words": ["a", "and"]},
    {"analyzer": "word", "token_pattern": r"\w*"},
    {"analyzer": "word", "token_pattern": r"(\w)\w*"},
    {"analyzer": "word", "token_pattern": r"(x)?\w+"},
    {"analyzer": "word", "token_pattern": r"(?i)[a-z]+"},
    {"analyzer": "char", "ngram_range": [1, 3]},
    {"analyzer": "char", "ngram_range": [2, 2], "strip_accents": "unicode"},
    {"analyzer": "char_wb", "ngram_range": [2, 4]},
    {"analyzer": "char_wb", "ngram_range": [5, 6]},
]


def settings(a):
    kw = {"analyzer": a["analyzer"], "lowercase": a.get("lowercase", True),
          "strip_accents": a.get("strip_accents"), "ngram_range": tuple(a.get("ngram_range", [1, 1]))}
    if a["analyzer"] == "word":
        kw["token_pattern"] = a["token_pattern"]
        kw["stop_words"] = a.get("stop_words")
    return kw


analyzer_cases = []
for a in analyzers:
    analyze = CountVectorizer(**settings(a)).build_analyzer()
    analyzer_cases.append({"settings": a, "terms": [analyze(d) for d in docs]})

counts = []
for kw in [{"min_df": 1, "max_df": 1.0},
           {"min_df": 2, "max_df": 1.0, "strip_accents": "unicode"},
           {"min_df": 0.05, "max_df": 1, "ngram_range": (1, 2)},
           {"max_features": 4, "token_pattern": r"\b\w+\b"},
           {"max_features": 7, "token_pattern": r"\b\w+\b", "binary": True},
           {"analyzer": "char_wb", "ngram_range": (2, 3), "max_features": 10}]:
    v = CountVectorizer(**kw)
    X = v.fit_transform(docs)
    counts.append({"settings": {k: list(x) if isinstance(x, tuple) else x for k, x in kw.items()},
                   "vocabulary": v.get_feature_names_out().tolist(),
                   "X": X.toarray().tolist(), "new": v.transform(new).toarray().tolist()})

tfidf = []
for kw in [{},
           {"sublinear_tf": True, "strip_accents": "unicode", "ngram_range": (1, 3), "min_df": 1, "max_df": 1.0},
           {"norm": "l1", "smooth_idf": False},
           {"norm": None, "use_idf": False, "binary": True},
           {"sublinear_tf": True, "max_features": 5, "token_pattern": r"\b\w+\b"}]:
    v = TfidfVectorizer(**kw)
    X = v.fit_transform(docs)
    tfidf.append({"settings": {k: list(x) if isinstance(x, tuple) else x for k, x in kw.items()},
                  "vocabulary": v.get_feature_names_out().tolist(),
                  "idf": v.idf_.tolist() if v.use_idf else [],
                  "X": X.toarray().tolist(), "new": v.transform(new).toarray().tolist()})

errors = []
for d, kw in [(["!!", "?", ""], {}),
              (["x x", "x"], {"min_df": 3, "max_df": 0.9}),
              (["same", "same", "same"], {"min_df": 1, "max_df": 0.9}),
              (["aa bb", "cc"], {"min_df": 2, "max_df": 0.9}),
              (["aa bb"], {"token_pattern": r"(a)(b)"})]:
    try:
        TfidfVectorizer(**kw).fit(d)
        errors.append({"docs": d, "settings": kw, "error": None})
    except ValueError as e:
        errors.append({"docs": d, "settings": kw, "error": str(e)})

print(json.dumps({"docs": docs, "new": new, "analyzers": analyzer_cases, "counts": counts, "tfidf": tfidf,
                  "errors": errors}, indent=1, ensure_ascii=False))
