#!/usr/bin/python3
# pandas' quantile-interval labels of a few columns at the two precisions the
# interpretation uses: one line per column and precision, "name precision"
# then the label text of every row (tab-separated), "nan" for a missing value.
# Rows are placed in the labelled intervals (not by the cut's own codes): the
# first one within machine epsilon of its left edge, (left, right], the last
# one up to a step above its right edge, otherwise missing.
import numpy as np
import pandas as pd

rng = np.random.RandomState(3)
columns = {
    "uniform": rng.uniform(0, 1, 40).round(4),
    "wide": np.concatenate([rng.normal(1000, 300, 38).round(2), [np.nan, -5.5]]),
    "small": rng.uniform(0, 1e-4, 40),
    "ints": rng.randint(-50, 50, 40).astype(float),
}
eps = np.finfo(float).eps


def place(cats, v):
    for i, c in enumerate(cats):
        if i == 0 and c.left - eps <= v <= c.left + eps:
            return str(c)
        if c.left < v <= c.right:
            return str(c)
        if i == len(cats) - 1 and cats[0].left < v <= np.nextafter(c.right, c.right + 1):
            return str(c)
    return "nan"


with open("tests/data/interpretation/qcut_labels.tsv", "w") as out:
    for name, values in columns.items():
        out.write(name + "\t" + "\t".join(repr(float(v)) for v in values) + "\n")
        for precision in (19, 3):
            cats = list(pd.qcut(values, 4, precision=precision).categories)
            labels = [place(cats, v) for v in values]
            out.write("%s %d\t%s\n" % (name, precision, "\t".join(labels)))
