#!/usr/bin/env python3
"""Prints the bin edges and codes pandas' qcut gives for the cases of
PandasCompat.QcutEdgesAndCodes in tests/framekit/pandas/pandas_compat_test.cpp.

    /usr/bin/python3 tests/tools/framekit/make_qcut_fixtures.py
"""
import pandas as pd

# NumPy interpolates a quantile from the upper neighbour once the fraction
# reaches 0.5, so some edges differ in the last bit from v[k] + d * frac.
for values, q in [([3.1, 8.5], 6), ([3.1, 8.5, 6.7], 6)]:
    codes, bins = pd.qcut(pd.Series(values), q, labels=False, retbins=True, duplicates="drop")
    print(values, q, [repr(float(b)) for b in bins], list(codes))
