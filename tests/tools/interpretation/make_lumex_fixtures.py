#!/usr/bin/python3
# Tiny interpretation inputs: a model's predictions beside its rows, for a
# binary, a three-class and a regression model (fixed seed).
import numpy as np
import pandas as pd

rng = np.random.RandomState(51)
n = 240
x1 = rng.uniform(0, 1, n).round(4)
x2 = rng.uniform(0, 1, n).round(4)
c = np.array(["a", "b", "c"])[rng.randint(0, 3, n)]
ids = ["r%03d" % i for i in range(n)]
out = "tests/data/interpretation/"

margin = 3 * x1 - 1.5 + (c == "a") * 1.0
p = 1 / (1 + np.exp(-margin))
y = np.where(rng.uniform(0, 1, n) < p, "yes", "no")
pd.DataFrame({"id": ids, "x1": x1, "x2": x2, "c": c, "y": y, "p_yes": p.round(6)}).to_csv(
    out + "lumex_binary.csv", index=False)

klass = np.where(x1 < 0.33, "low", np.where(x1 < 0.66, "mid", "high"))
pd.DataFrame({"id": ids, "x1": x1, "x2": x2, "c": c, "y": klass, "pred": klass}).to_csv(
    out + "lumex_multiclass.csv", index=False)

pred = 2 * x1 + 0.5 * x2 + (c == "b") * 0.7
pd.DataFrame({"id": ids, "x1": x1, "x2": x2, "c": c, "price": (pred + rng.normal(0, 0.1, n)).round(4),
              "pred": pred.round(6)}).to_csv(out + "lumex_regression.csv", index=False)
