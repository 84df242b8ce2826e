#!/usr/bin/python3
"""The JSON text pandas 1.5.3 gives a series with its default settings, for
numbers of every magnitude and for labels that need escapes.

    /usr/bin/python3 tests/tools/framekit/make_pandas_json_fixture.py > tests/data/framekit/pandas_series_json.tsv

Lines: "num", repr of the number, its text as a series value; "label", the
label's UTF-8 bytes in hex, its text as a member name.
"""
import json

import numpy as np
import pandas as pd

assert pd.__version__ == "1.5.3", pd.__version__


def value_text(x):
    out = pd.Series([x], index=["v"]).to_json()
    assert out.startswith('{"v":') and out.endswith("}")
    return out[5:-1]


def label_text(label):
    out = pd.Series([1.0], index=[label]).to_json()
    assert out.endswith(":1.0}")
    return out[1:-5]


rng = np.random.RandomState(20261228)
numbers = [0.0, -0.0, 1.0, 2.0, -2.5, 0.1, 0.30000000000000004, 0.5, 1.5, 2.5, 0.99999999999, 0.999999999949,
           1e-15, 9.99e-16, 1e-16, -2.5e-15, 5e-11, 4.9999e-11, 1.5e-5, 123456.78901234567, 1e16 - 1, 1e16, 1e16 + 2,
           1.2345678901234567e17, 1e300, -1e-300, 0.00000000005, 0.00000000015, 0.00000000025, 12345678.123456789]
numbers += list(rng.uniform(-1, 1, 300))
numbers += list(rng.uniform(-1, 1, 300) * 10.0 ** rng.randint(-18, 19, 300))
numbers += [round(x, d) for x, d in zip(rng.uniform(-100, 100, 200), rng.randint(0, 12, 200))]
labels = ["plain", "a/b", "é", "日本", "😀", 'q"d', "back\\slash", "tab\there", "line\nfeed", "\x01ctl", "1_a b",
          "0_Freq:e", "contrib_x"]
for x in numbers:
    print("num\t%r\t%s" % (float(x), value_text(float(x))))
for label in labels:
    print("label\t%s\t%s" % (label.encode("utf-8").hex(), label_text(label)))
# A missing value.
print("nan\tnan\t%s" % value_text(float("nan")))
