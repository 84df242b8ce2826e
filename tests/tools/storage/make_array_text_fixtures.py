#!/usr/bin/python3
"""Reference texts of NumPy's str() of the small arrays the data-import
summary prints (one line per column of sample values).

Run with Debian's python3 (python3-numpy):
    /usr/bin/python3 tests/tools/storage/make_array_text_fixtures.py > tests/data/storage/array_text.jsonl

Each output line is a JSON object: the column kind as the engine holds it
("int", "float64", "float32", "bool", "str"), its values (null for a missing
value) and the text NumPy prints for the array a data-frame library would hold
them in (an int column with missing values as float64, text and bools with
missing values as objects).
"""
import json
import math

import numpy as np

CASES = [
    ("int", [7, 8, 9, 10, 11]),
    ("int", [-5, 3]),
    ("int", [0]),
    ("int", []),
    ("int", [1234567890123, 2]),
    ("int", [42, None, 37]),
    ("int", [None, None]),
    ("float64", [122.8, 132.9, 130.0, 77.58, 135.1]),
    ("float64", [0.038075906433423026, -0.0018820165277906047, 0.08529890629667548,
                 -0.0890629393522567, 0.005383060374248237]),
    ("float64", [5380000.0, 6505000.0, 9285000.0, 9730000.0, 10590000.0]),
    ("float64", [2000.0, 2000.08333333333, 2000.16666666667, 2000.25, 2000.33333333333]),
    ("float64", [1e-05, 1.0]),
    ("float64", [1e8, 2.5]),
    ("float64", [0.0, 0.0]),
    ("float64", [1.5, math.inf, -math.inf, None]),
    ("float64", [None]),
    ("float64", [1.0, math.inf]),
    ("float64", [-0.0, 1.0]),
    ("float64", [123456789.123, 1e-10]),
    ("float64", [0.1, 0.2, 0.30000000000000004]),
    ("float64", [1e300, -1e-300]),
    ("float64", [3.14159265358979, 2.718281828459045]),
    ("float64", [1e-05, None, 3.0]),
    ("float64", [0.5, 1000.5]),
    ("float64", [0.038075906433423026, -0.0018820165277906047, 0.08529890629667548,
                 -0.0890629393522567, 0.005383060374248237, -0.09269547780327612,
                 -0.04547247794002365, 0.06350367559056457, 0.04170844488444244,
                 -0.07090024709715959]),
    ("float32", [0.1, 0.2]),
    ("float32", [16777216.0, 1.5]),
    ("bool", [True, False]),
    ("bool", [True, True]),
    ("bool", [True, None]),
    ("str", ["good", "bad"]),
    ("str", ["a'b", 'x"y']),
    ("str", [None, "x"]),
    ("str", ["café", "naïve"]),
    ("str", ["SACRAMENTO", "CITRUS_HEIGHTS", "ELK_GROVE", "EL_DORADO_HILLS", "RANCHO_CORDOVA",
             "SACRAMENTO", "CITRUS_HEIGHTS", "ELK_GROVE", "EL_DORADO_HILLS", "RANCHO_CORDOVA"]),
]


def as_array(kind, values):
    has_na = any(v is None for v in values)
    if kind == "int":
        if has_na:
            return np.array([np.nan if v is None else float(v) for v in values], dtype=np.float64)
        return np.array(values, dtype=np.int64)
    if kind in ("float64", "float32"):
        return np.array([np.nan if v is None else v for v in values], dtype=kind)
    if kind == "bool":
        if has_na:
            return np.array(values, dtype=object)
        return np.array(values, dtype=bool)
    return np.array(values, dtype=object)


def main():
    for kind, values in CASES:
        text = str(as_array(kind, values))
        # JSON has no infinities: they travel as the texts "inf" and "-inf".
        stored = ["inf" if v == math.inf else "-inf" if v == -math.inf else v for v in values]
        print(json.dumps({"kind": kind, "values": stored, "text": text}, ensure_ascii=False))


if __name__ == "__main__":
    main()
