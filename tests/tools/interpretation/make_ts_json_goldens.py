#!/usr/bin/python3
"""JSON goldens of the time-series interpretation's files, written by pandas.

For each case the input table goes to <case>.csv and pandas' JSON text of
the result to <case>.json, in tests/vennelcore/interpretation/fixtures/ts_json/.
Run with /usr/bin/python3 (python3-pandas 1.5.3).
"""
import os

import numpy as np
import pandas as pd

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vennelcore", "interpretation",
                   "fixtures", "ts_json")


def save(case, df, text):
    df.to_csv(os.path.join(OUT, case + ".csv"), index=False)
    with open(os.path.join(OUT, case + ".json"), "w") as f:
        f.write(text)


def top_bottom(df):
    if len(df) <= 10:
        sel = df.rename(columns={"count": "Count"})
        if len(df) == 1 and "index" in sel.columns:
            sel = sel.drop(columns=["index"])
    else:
        sel = pd.concat([df.head(5), df.tail(5)]).rename(columns={"count": "Count"})
    return sel.to_json(orient="records", double_precision=3)


def unique_groups(df, tgc):
    g = df.groupby(tgc).agg("count").reset_index()
    return g[tgc].to_json(orient="table")


def global_importance(df):
    means = df.mean()
    bias = means["bias"]
    rest = means.drop("bias").sort_values(ascending=False)
    rest["bias"] = bias
    return rest.to_json()


def main():
    rng = np.random.RandomState(7)
    # Eleven groups, best first, one without a score.
    n = 11
    scores = np.sort(rng.uniform(0.1, 0.99, n))[::-1].copy()
    scores[-1] = np.nan
    t11 = pd.DataFrame({"store": ["s%02d" % i for i in range(n)], "R2": scores,
                        "count": rng.randint(5, 40, n).astype(float)})
    save("top_bottom_11", t11, top_bottom(t11))
    t10 = t11.head(10).copy()
    save("top_bottom_10", t10, top_bottom(t10))
    single = pd.DataFrame({"index": [0], "R2": [0.98765], "count": [25.0]})
    save("top_bottom_single", single, top_bottom(single))
    grouped1 = pd.DataFrame({"store": ["caf\u00e9"], "dept": [3], "RMSE": [12.34567], "count": [7.0]})
    save("top_bottom_grouped_one", grouped1, top_bottom(grouped1))
    big = pd.DataFrame({"store": ["a", "b"], "RMSE": [123456.78949, 0.0004], "count": [1e6, 3.0]})
    save("top_bottom_big", big, top_bottom(big))

    keys = pd.DataFrame({"a": ["a", "a", "b", "a", None, "b"], "b": ["x", "x", "y", "y", "x", "y"],
                         "k": [2, 2, 1, 1, 5, 1], "v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]})
    save("unique_groups_text", keys, unique_groups(keys, ["a", "b"]))
    save("unique_groups_int", keys, unique_groups(keys, ["b", "k"]))

    m = rng.normal(size=(6, 4))
    m[2, 1] = np.nan
    shap = pd.DataFrame(m * [1.0, 1e-6, 250.0, 3.0], columns=["f_one", "f\u00e9", "contrib_x", "bias"])
    save("shapley_global", shap, global_importance(shap))

    frame = pd.DataFrame({"t": ["2021-03-%02d" % (i % 28 + 1) for i in range(40)],
                          "x": rng.normal(size=40) * 1000.0, "s": ["g%d" % (i % 3) for i in range(40)]})
    frame.loc[23, "x"] = np.nan
    save("split_window", frame, frame.iloc[20:30].reset_index(drop=True).to_json(orient="split"))


if __name__ == "__main__":
    main()
