"""Reference values for the scoring-pipeline runtime's kernels.

Run once with Debian's interpreter (python3-numpy, python3-sklearn 1.2.1,
python3-xgboost 1.7.4); the outputs are committed under
tests/data/vexo_runtime/:

    /usr/bin/python3 tests/tools/make_vexo_runtime_fixtures.py

- xgb_<case>.json: the booster's JSON model (Booster.save_raw("json"));
  xgb_<case>_data.json: the rows (null for NaN), the tree limit and the
  margins of Booster.predict(output_margin=True), float32 values written as
  the doubles they are.
- countvec.json: texts, vectoriser settings, the fitted vocabulary and the
  counts of CountVectorizer.transform.
- sklearn.json: KMeans centres, labels and distances; StandardScaler means,
  scales and outputs; Normalizer outputs for l1, l2 and max.
- goldens.json: per op, its parameters, input columns and the outputs that
  NumPy, pandas and scikit-learn give (the program's golden outputs).
"""
import json
import math
import os

import numpy as np
import xgboost as xgb
from sklearn.cluster import KMeans
from sklearn.feature_extraction.text import CountVectorizer
from sklearn.preprocessing import Normalizer, StandardScaler

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "vexo_runtime")


def rows(a):
    return [[None if math.isnan(v) else float(v) for v in r] for r in np.asarray(a, dtype=np.float64)]


def write(name, obj):
    with open(os.path.join(OUT, name), "w") as f:
        json.dump(obj, f)


def xgb_case(name, X, y, params, rounds, tree_limit):
    booster = xgb.train(params, xgb.DMatrix(X, label=y), rounds)
    with open(os.path.join(OUT, "xgb_%s.json" % name), "wb") as f:
        f.write(booster.save_raw("json"))
    # The runtime's input: the rows read back from the model's float32 view.
    d = xgb.DMatrix(X)
    if tree_limit:
        per_round = int(params.get("num_parallel_tree", 1))
        margins = booster.predict(d, output_margin=True, iteration_range=(0, tree_limit // per_round))
    else:
        margins = booster.predict(d, output_margin=True)
    margins = np.asarray(margins, dtype=np.float32).reshape(len(X), -1)
    write("xgb_%s_data.json" % name, {"rows": rows(X), "num_tree_limit": tree_limit, "margins": rows(margins)})


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.RandomState(0)
    X = rng.normal(size=(120, 5)).astype(np.float32)
    X[rng.rand(*X.shape) < 0.1] = np.nan
    yb = (np.nan_to_num(X[:, 0]) + np.nan_to_num(X[:, 1]) > 0).astype(np.float32)
    ym = (np.nan_to_num(X[:, 2] * 3).astype(int) % 3).astype(np.float32)
    yr = np.nan_to_num(X[:, 3]) * 2.0 + 1.0
    xgb_case("binary", X, yb, {"objective": "binary:logistic", "max_depth": 3, "seed": 0}, 20, 0)
    xgb_case("multi", X, ym, {"objective": "multi:softprob", "num_class": 3, "max_depth": 3, "seed": 0}, 12, 0)
    xgb_case("limit", X, yr, {"objective": "reg:squarederror", "max_depth": 4, "seed": 0}, 30, 10)
    xgb_case("forest", X, yr, {"objective": "reg:squarederror", "max_depth": 3, "num_parallel_tree": 2,
                                "subsample": 0.8, "colsample_bynode": 0.8, "seed": 0}, 6, 8)
    xgb_case("lossguide", X, yr, {"objective": "reg:squarederror", "tree_method": "hist", "grow_policy": "lossguide",
                                   "max_leaves": 7, "max_depth": 0, "seed": 0}, 15, 0)

    texts = [
        "The quick brown fox jumps over the lazy dog",
        "Crème brûlée and café au lait, naïve façade!",
        "  Spaces   and\ttabs\nand   lines  ",
        "UPPER lower MiXeD 123 4567 a_b c-d",
        "",
        "Ünïcödé wörds: Straße, ΑΘΗΝΑ, Москва",
        "the the the and and fox",
    ]
    configs = [
        {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b", "lowercase": True, "ngram_range": [1, 2],
         "stop_words": ["the", "and"], "strip_accents": None, "binary": False},
        {"analyzer": "word", "token_pattern": r"(?u)\b\w+\b", "lowercase": False, "ngram_range": [1, 1],
         "stop_words": [], "strip_accents": "unicode", "binary": False},
        {"analyzer": "word", "token_pattern": r"(?u)\b\w\w+\b", "lowercase": True, "ngram_range": [1, 1],
         "stop_words": [], "strip_accents": "ascii", "binary": True},
        {"analyzer": "char", "lowercase": True, "ngram_range": [1, 3], "strip_accents": "ascii", "binary": False},
        {"analyzer": "char_wb", "lowercase": True, "ngram_range": [2, 4], "strip_accents": "unicode",
         "binary": False},
        {"analyzer": "char_wb", "lowercase": False, "ngram_range": [5, 6], "strip_accents": None, "binary": False},
    ]
    cases = []
    for cfg in configs:
        kw = dict(cfg)
        kw["ngram_range"] = tuple(kw["ngram_range"])
        if kw["analyzer"] == "word":
            kw["stop_words"] = kw["stop_words"] or None
        v = CountVectorizer(**kw).fit(texts)
        counts = v.transform(texts).toarray()
        cases.append({"config": cfg, "vocabulary": {k: int(i) for k, i in v.vocabulary_.items()},
                      "counts": counts.astype(int).tolist()})
    write("countvec.json", {"texts": texts, "cases": cases})

    A = rng.normal(size=(60, 3)) * np.array([1.0, 3.0, 0.5]) + np.array([0.0, 2.0, -1.0])
    km = KMeans(n_clusters=4, n_init=10, random_state=0).fit(A)
    B = rng.normal(size=(25, 3)) * 2.0
    sc = StandardScaler().fit(A)
    norms = {n: Normalizer(norm=n).transform(np.vstack([B, np.zeros((1, 3))])).tolist() for n in ("l1", "l2", "max")}
    write("sklearn.json", {
        "rows": B.tolist(),
        "kmeans": {"centres": km.cluster_centers_.tolist(), "labels": km.predict(B).tolist(),
                   "distances": km.transform(B).tolist()},
        "scaler": {"mean": sc.mean_.tolist(), "scale": sc.scale_.tolist(), "out": sc.transform(B).tolist()},
        "normalizer": {"rows": np.vstack([B, np.zeros((1, 3))]).tolist(), "out": norms},
    })




def goldens():
    """goldens.json: one case per op: the op's NAME, its parameters, the input
    and output columns (name, type, values with null for NA), the outputs
    computed here with NumPy, pandas and scikit-learn."""
    import pandas as pd
    from scipy.special import softmax
    from sklearn.preprocessing import normalize

    rng = np.random.RandomState(1)
    n = 12
    x = rng.normal(size=n) * 3
    x[[2, 7]] = np.nan
    pos = np.abs(x) + 0.5
    cols3 = rng.normal(size=(3, n))
    cols3[1, 4] = np.nan
    cols3[:, 9] = np.nan

    def col(name, values, dtype="float64"):
        return {"name": name, "dtype": dtype, "values": [None if (isinstance(v, float) and math.isnan(v)) else v
                                                         for v in np.asarray(values).tolist()]}

    def one(op, params, inputs, outputs):
        return {"op": op, "params": params, "inputs": inputs, "outputs": outputs}

    three = [col("a", cols3[0]), col("b", cols3[1]), col("c", cols3[2])]
    with np.errstate(all="ignore"):
        cases = [
            one("Sigmoid", {}, [col("x", x)], [col("y", 1 / (1 + np.exp(-x)))]),
            one("Log", {}, [col("x", pos)], [col("y", np.log(pos))]),
            one("Exp", {}, [col("x", x)], [col("y", np.exp(x))]),
            one("ExpM1", {}, [col("x", x / 100)], [col("y", np.expm1(x / 100))]),
            one("Sqrt", {}, [col("x", pos)], [col("y", np.sqrt(pos))]),
            one("Power", {"exp": 0.25}, [col("x", pos)], [col("y", np.power(pos, 0.25))]),
            one("Power", {"exp": 2}, [col("x", x)], [col("y", np.power(x, 2))]),
            one("Clip", {"min": -1.0, "max": 2}, [col("x", x)], [col("y", np.clip(x, -1.0, 2))]),
            one("Scale", {"mean": 0.75, "scale": 2.5}, [col("x", x)], [col("y", (x - 0.75) / 2.5)]),
            one("Softmax", {}, three, [col("s%d" % i, v) for i, v in enumerate(softmax(cols3, axis=0))]),
            one("Agg", {"op": "sum"}, three, [col("y", cols3.sum(axis=0))]),
            one("Agg", {"op": "multiply"}, three, [col("y", cols3.prod(axis=0))]),
            one("Agg", {"op": "min"}, three, [col("y", cols3.min(axis=0))]),
            one("Agg", {"op": "max"}, three, [col("y", cols3.max(axis=0))]),
            one("Moment", {"order": 3}, three,
                [col("y", np.nanmean((cols3 - np.nanmean(cols3, axis=0)) ** 3, axis=0))]),
            one("Median", {}, three, [col("y", np.nanmedian(cols3, axis=0))]),
            one("Normalize", {"norm": "l2"}, [col("a", np.nan_to_num(cols3[0])), col("b", np.nan_to_num(cols3[1]))],
                [col("a", v) for v in normalize(np.nan_to_num(cols3[:2].T), norm="l2").T]),
            one("BinaryOp", {"op": "divide", "eps": 0.001}, [col("a", cols3[0]), col("b", np.round(cols3[1]))],
                [col("y", cols3[0] / (np.round(cols3[1]) + np.where(np.round(cols3[1]) < 0, -0.001, 0.001)))]),
            one("BinaryOp", {"op": "subtract"}, [col("a", cols3[0]), col("b", cols3[1])],
                [col("y", cols3[0] - cols3[1])]),
            one("ConstBinaryOp", {"op": "pow", "const": 2.0, "pos": "left"}, [col("x", x)], [col("y", 2.0 ** x)]),
            one("ConstBinaryOp", {"op": "divide", "const": 1.0, "pos": "left", "eps": 1e-15}, [col("x", x)],
                [col("y", 1.0 / (x + np.where(x < 0, -1e-15, 1e-15)))]),
            one("ImputeNa", {"strategy": "mean"}, three,
                [col(c, np.where(np.isnan(cols3[i]), np.nan_to_num(np.nanmean(cols3, axis=0)), cols3[i]))
                 for i, c in enumerate("abc")]),
            one("MatrixProduct", {"matrix": [[0.5, -1.0, 2.0], [1.5, 0.25, -0.75]]},
                [col("a", np.nan_to_num(cols3[0])), col("b", np.nan_to_num(cols3[1])), col("c", np.nan_to_num(cols3[2]))],
                [col("p%d" % j, v) for j, v in
                 enumerate(np.array([[0.5, -1.0, 2.0], [1.5, 0.25, -0.75]]) @ np.nan_to_num(cols3))]),
            one("IntervalMap", {"breakpoints": [-1.0, 0.0, 2.5], "values": [[1.0], [2.0], [3.0], [4.0], [-9.0]]},
                [col("x", np.where(np.arange(n) == 5, 0.0, x))],
                [col("bin", np.where(np.isnan(x), -9.0,
                                     np.array([1.0, 2.0, 3.0, 4.0])[np.searchsorted([-1.0, 0.0, 2.5],
                                                                              np.nan_to_num(np.where(np.arange(n) == 5, 0.0, x)),
                                                                              side="left")]))]),
        ]
    stamps = pd.to_datetime(["2021-01-03 00:00:00", "2020-12-31 23:59:58", "2019-06-15 12:30:45", None,
                             "1969-12-31 23:00:01", "2024-02-29 08:05:09"])
    texts = [None if pd.isna(s) else s.strftime("%Y-%m-%d %H:%M:%S") for s in stamps]
    s = pd.Series(stamps)
    parts = {"year": s.dt.year, "quarter": s.dt.quarter, "month": s.dt.month,
             "week": s.dt.isocalendar().week.astype("float"), "weekday": s.dt.weekday, "day": s.dt.day,
             "dayofyear": s.dt.dayofyear, "hour": s.dt.hour, "minute": s.dt.minute, "second": s.dt.second}
    for fn, v in parts.items():
        v = v.astype("float").tolist()
        cases.append(one("Datepart", {"fn": fn}, [{"name": "t", "dtype": "datetime64", "values": texts}],
                         [{"name": fn, "dtype": "int64", "values": [None if math.isnan(u) else int(u) for u in v]}]))
    write("goldens.json", {"cases": cases})


if __name__ == "__main__":
    main()
    goldens()
