#!/usr/bin/python3
"""The frame services' window answers as pandas 1.5.3 writes them
(to_json(orient="split") of the window, numbered from 0), for the frame
built the same way in tests/vennelcore/interpretation/ondemand/. Only the
window is converted to a data frame, so an integer column with a missing
value is a real column in the windows that hold the missing value only."""
import math
import os

import pandas as pd

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "interpretation", "ondemand_split_golden.txt")

df = pd.DataFrame({
    "r": [0.1, 1.0 / 3.0, math.nan, 1e20, -2.5e-7, 123456.78901234567],
    "i": [1, -2, 3, 40000000000, 5, 6],
    "s": ["a", "\u00e9t\u00e9", None, 'x"y/z', "\u4e2d\U0001F600", "tab\there"],
    "b": [True, False, True, False, True, False],
    "caf\u00e9": [0.5, 0.25, 0.125, 1e-16, 2.0, -0.0],
})

n = [1, None, 3, 4, 5, 6]

with open(OUT, "w") as f:
    for a, b in [(0, 6), (2, 4), (5, 9), (6, 8)]:
        w = df.iloc[a:b].reset_index(drop=True)
        part = n[a:b]
        w.insert(2, "n", pd.Series(part, dtype="float64" if None in part else "int64"))
        f.write(w.to_json(orient="split") + "\n")
