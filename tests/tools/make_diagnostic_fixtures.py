"""Predictions files for the model diagnostics and what scikit-learn and
NumPy make of them: the ROC area of each classification file and the
residual histogram of the regression file.

  binary.csv      200 rows: scores of "no" and "yes", then "Actual"
  multiclass.csv  10 rows of three classes "a", "b", "c"; one row is of the
                  unseen class "d" and one has no actual value
  regression.csv  300 rows: prediction, then "Actual" (some values negative)

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_diagnostic_fixtures.py
"""
import json
import math
import os

import numpy as np
from sklearn.metrics import roc_auc_score
from sklearn.preprocessing import label_binarize

HERE = os.path.dirname(__file__)
OUT = os.path.join(HERE, "..", "data", "diagnostics")


def write(name, header, rows):
    with open(os.path.join(OUT, name), "w") as f:
        f.write(",".join(header) + "\n")
        for r in rows:
            f.write(",".join(r) + "\n")


def main():
    rs = np.random.RandomState(50)
    expected = {}

    y = rs.randint(0, 2, 200)
    p = np.clip(0.35 * y + rs.random_sample(200) * 0.65, 0, 1).round(4)
    write("binary.csv", ["no", "yes", "Actual"],
          [[repr(round(1 - a, 4)), repr(float(a)), ["no", "yes"][b]] for a, b in zip(p, y)])
    expected["binary_auc"] = roc_auc_score(y, p)

    classes = ["a", "b", "c"]
    actual = ["a", "b", "c", "a", "d", "b", "c", "", "a", "b"]
    probs = rs.dirichlet([1, 1, 1], 10).round(4)
    write("multiclass.csv", classes + ["Actual"],
          [[repr(float(v)) for v in row] + [a] for row, a in zip(probs, actual)])
    keep = [i for i, a in enumerate(actual) if a in classes]
    yk = [actual[i] for i in keep]
    pk = probs[keep]
    expected["multiclass_auc_micro"] = roc_auc_score(label_binarize(yk, classes=classes), pk, average="micro")
    expected["multiclass_kept_rows"] = len(keep)

    pred = rs.normal(5, 2, 300).round(3)
    act = (pred + rs.normal(0, 1.5, 300)).round(3)
    write("regression.csv", ["prediction", "Actual"], [[repr(float(a)), repr(float(b))] for a, b in zip(pred, act)])
    res = act - pred
    x_lim = max(abs(res.max()), abs(res.min()))
    n = len(res)
    num_bars = int(3 + ((math.log(n) / math.log(2)) * math.log(n)) / math.log(10))
    counts, edges = np.histogram(res, bins=num_bars, range=(-x_lim, x_lim))
    expected["regression_hist_counts"] = [int(c) for c in counts]
    expected["regression_hist_ticks"] = [repr(float(e)) for e in edges]
    expected["regression_residual_mean"] = float(res.mean())
    expected["regression_residual_sd"] = float(res.std(ddof=1))
    expected["regression_has_negative"] = bool((act < 0).any() or (pred < 0).any())

    with open(os.path.join(OUT, "diagnostic_expected.json"), "w") as f:
        json.dump(expected, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
