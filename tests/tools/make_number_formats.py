#!/usr/bin/python3
"""Golden texts of the report's number formats, printed by Python itself.

Run with /usr/bin/python3 (Debian's numpy); writes
tests/data/core/number_formats.json.
"""
import json
import os
from decimal import Decimal

import numpy as np

FLOATS = [0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.1, 0.0625, 0.1875, 0.1235, 0.0004, 0.87654,
          0.99951, 2.675, 0.125, 12.345, 59.999, 999.995, 999.9995, -3.5, 1234.5, 1234.5678,
          1234.56789, 123456789.125, 12345.6789, 1e15, 1e16, 1.2345e20, 1e-5, 3.14159e-7,
          0.00045, 5e-324, -1234567.891, 0.015, 0.005, 1.005, 99.5, 0.995, 0.35, 0.45]
INTS = [0, 1, -1, 999, 1000, -1234, 1234567, 9223372036854775807, -9223372036854775807 - 1]
SPECIAL = [float("nan"), float("inf"), float("-inf")]

rows = []
for x in FLOATS + SPECIAL:
    finite = x == x and abs(x) != float("inf")
    rows.append({
        "x": repr(x),
        "thousands": "{:,}".format(x),
        "fixed3": "{:,.3f}".format(x),
        "fixed2": "{:,.2f}".format(x),
        "plain4": "{:.4f}".format(x),
        "round3": repr(round(x, 3)) if finite else repr(x),
        "round_neg1": repr(round(x, -1)) if finite else repr(x),
        "np4": repr(float(np.round(np.float64(x), 4))),
        "pct0": "{0:.0%}".format(x),
        "sci2": "{0:.2E}".format(Decimal(x)),
    })
ints = [{"x": str(i), "thousands": "{:,}".format(i)} for i in INTS]
out = os.path.join(os.path.dirname(__file__), "..", "data", "core", "number_formats.json")
with open(out, "w") as f:
    json.dump({"floats": rows, "ints": ints}, f, indent=1)
    f.write("\n")
