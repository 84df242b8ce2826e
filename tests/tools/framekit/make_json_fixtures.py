#!/usr/bin/env python3
"""Prints the JSON texts that pandas' writer gives for the frame of
tests/framekit/pandas/frame_json_test.cpp, one orientation a line, as C++ raw
string literals to paste into that test.

    /usr/bin/python3 tests/tools/framekit/make_json_fixtures.py
"""
import numpy as np
import pandas as pd

nan = float("nan")
# The frame as framekit's to_pandas would give it: an int column with a
# missing value is float64, a bool column with a missing value is object.
df = pd.DataFrame({
    "a": np.array([1, -2, 3], dtype="int32"),
    "b": np.array([0.1 + 0.2, 1e20, nan]),
    "c": ["x/y", "\u00e9\"\n\U0001F600", None],
    "d": np.array([True, False, True]),
    "e": np.array([1.0, nan, 3.0]),
    "f": np.array([0.1, 2.5, -np.inf], dtype="float32"),
    "g": [True, None, False],
    "t": pd.to_datetime([0, 1700000000123, None], unit="ms"),
    "na\u00efve": np.array([1e-16, 0.00001, 2.675]),
    "h": np.array([123456.78901234567, -0.5, 0.99999999999]),
})

for orient in ["split", "records", "columns", "index", "values"]:
    print('{"%s", R"(%s)"},' % (orient, df.to_json(orient=orient)))
# The Table Schema document (to_json_table).
print('R"(%s)"' % df.to_json(orient="table"))

# The single values of the test's NumberForms table.
print(pd.Series([1.0, -0.0, 0.125, 1.0 / 3, 0.99999999999, 2.5e-11, 1e16, 1e17, -1.5e-16,
                 9999999999999998.0]).to_json(orient="values"))
print(pd.Series([2.0 / 3]).to_json(orient="values", double_precision=3),
      pd.Series([2.5]).to_json(orient="values", double_precision=0),
      pd.Series(["\x01<&>"]).to_json(orient="values"))
