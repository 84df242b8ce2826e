#!/usr/bin/python3
"""Goldens of the report's table forms, made with Debian's pandas and
python3-tabulate 0.8.9 (run with /usr/bin/python3).

Each case is a frame given as named columns of cells; the goldens are the
inferred column types, the Markdown pipe text and the DOCX map. Writes
tests/data/report/tables.json.
"""
import json
import os
import re

import numpy as np
import pandas as pd
import tabulate

assert tabulate.__version__ == "0.8.9", tabulate.__version__

NAN = float("nan")
CASES = {
    "mixed": [
        ["text_col", ["a_b\nc", "plain", None, "x"]],
        ["count", [1234567, 999, -1234, 0]],
        ["real", [1234.56789, 0.1, NAN, -2.5]],
        ["maybe", [1, None, 3, 4]],
    ],
    "small_ints": [["n", [1, 22, 333]], ["name", ["a", "bb", "ccc"]]],
    "scores_text": [["Dataset", ["Internal Validation", "Test Data"]],
                    ["AUC", ["0.877", "Test Data not Provided"]]],
    "scores_numeric": [["Dataset", ["Provided Validation Data", "Test Data"]],
                       ["LOGLOSS", ["0.877", "1.0"]]],
    "numeric_texts": [["grouped", ["1,234.500", "0.500", "12.000"]],
                      ["plain", ["0.500", "12.000", "nan"]],
                      ["ints", ["-5", "12", "100"]],
                      ["words", ["inf", "1e5", "Infinity"]]],
    "kinds": [["flag", [True, False, True]],
              ["none", [None, None, None]],
              ["list", [["a", "b"], [], [1]]],
              ["mixed", [1, "two", 3.5]]],
    "empty": [["Feature Name", []], ["Total Missing", []]],
    "unicode": [["name", ["é", "日本", "abc"]], ["value", [1.5, 22.25, 3.0]]],
    "decimal": [["v", [1.5, 10.25, 100.0, 1e20, 5e-7]]],
}


def markdown_table(df):
    try:
        df = df.replace("_", "\\_", regex=True)
    except Exception:
        pass
    try:
        df = df.replace("\n", " ", regex=True)
    except Exception:
        pass
    df.columns = [re.sub("_", "\\\\_", c) for c in df.columns]
    for c in df.select_dtypes("int").columns:
        df[c] = df[c].map("{:,}".format)
    return tabulate.tabulate(df, headers="keys", showindex=False, tablefmt="pipe", floatfmt=",.3f")


def jsonable(v):
    if isinstance(v, (np.integer,)):
        return int(v)
    if isinstance(v, (np.floating,)):
        return float(v)
    if isinstance(v, np.bool_):
        return bool(v)
    if isinstance(v, list):
        return [jsonable(x) for x in v]
    return v


def docx_table(df):
    df = df.copy()
    ints = df.select_dtypes("int").columns
    df.is_copy = False
    for c in ints:
        df[c] = df[c].map("{:,}".format)
    df = df.round(4)
    rows = [{"cols": [jsonable(v) for v in row]} for row in df.values.tolist()]
    return {"col_labels": list(df.columns), "tbl_contents": rows}


out = {}
for name, cols in CASES.items():
    df = pd.DataFrame({c: cells for c, cells in cols})
    out[name] = {
        "columns": cols,
        "dtypes": [str(t) for t in df.dtypes],
        "md": markdown_table(df.copy()),
        "docx": docx_table(df),
    }
path = os.path.join(os.path.dirname(__file__), "..", "data", "report", "tables.json")
with open(path, "w") as f:
    json.dump(out, f, indent=1)
    f.write("\n")
for name, case in out.items():
    print(name, case["dtypes"])
    print(case["md"])
