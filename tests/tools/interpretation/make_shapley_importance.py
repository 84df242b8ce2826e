#!/usr/bin/python3
"""The global Shapley importance as pandas 1.5.3 writes it, for a fixed
contribution table: the column means, the bias taken out, the rest sorted
largest first (missing last), the bias appended, Series.to_json().

    /usr/bin/python3 tests/tools/interpretation/make_shapley_importance.py tests/data/interpretation

writes shapley_contribs.csv (the table) and shapley_globalvarimp.json (its golden).
"""
import os
import sys

import numpy as np
import pandas as pd

assert pd.__version__ == "1.5.3", pd.__version__
out = sys.argv[1]
rng = np.random.RandomState(51)
n = 1000
df = pd.DataFrame({
    "a/b": rng.normal(0, 1e-3, n),
    "\u00e9t\u00e9": rng.normal(0.25, 2.0, n),
    "tie_1": np.zeros(n),
    "tie_2": np.zeros(n),
    "big": rng.normal(0, 1, n) * 1e17,
    "gaps": np.where(rng.uniform(size=n) < 0.3, np.nan, rng.normal(-0.1, 1, n)),
    "empty": np.full(n, np.nan),
    "tiny": rng.normal(0, 1, n) * 1e-16,
    "bias": np.full(n, -0.2749225199173) + rng.normal(0, 1e-12, n),
})
with open(os.path.join(out, "shapley_contribs.csv"), "w") as f:
    f.write(",".join(df.columns) + "\n")
    for row in df.itertuples(index=False):
        f.write(",".join("" if np.isnan(v) else repr(float(v)) for v in row) + "\n")
back = pd.read_csv(os.path.join(out, "shapley_contribs.csv"), float_precision="round_trip")
assert back.equals(df)
means = df.mean()
bias = means.pop("bias")
means = means.sort_values(ascending=False)
means["bias"] = bias
with open(os.path.join(out, "shapley_globalvarimp.json"), "w") as f:
    f.write(means.to_json())
