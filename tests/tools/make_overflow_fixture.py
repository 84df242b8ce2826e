"""Cases of the cumulative-sum overflow check, decided by NumPy.

Each case is a column (dtype and values) and whether the running sum of its
sorted absolute finite values, in NumPy's accumulation type, wraps negative
or becomes infinite. Float cases are scaled so that their sum lands just
below, at and just above the largest finite value, where rounding decides.

Run with Debian's interpreter: /usr/bin/python3 tests/tools/make_overflow_fixture.py
"""
import json
import os

import numpy as np


def threatened(x):
    x = x[np.isfinite(x)]
    c = np.cumsum(np.sort(np.abs(x)))
    return bool(np.argmax(c < 0) != 0 or not np.all(np.isfinite(c)))


def case(name, x):
    vals = [repr(float(v)) if x.dtype.kind == "f" else int(v) for v in x]
    return {"name": name, "dtype": str(x.dtype), "values": vals, "threatened": threatened(x)}


def main():
    cases = []
    i64 = np.int64
    cases.append(case("int64 2^62 and 2^62-1", np.array([2**62, 2**62 - 1], dtype=i64)))
    cases.append(case("int64 2^62 twice", np.array([2**62, 2**62], dtype=i64)))
    cases.append(case("int64 2^62 and -2^62", np.array([2**62, -(2**62)], dtype=i64)))
    cases.append(case("int32 max twice", np.array([2**31 - 1] * 2, dtype=np.int32)))
    cases.append(case("float64 1e308 twice", np.array([1e308, 1e308])))
    cases.append(case("float32 3e38 twice", np.array([3e38, 3e38], dtype=np.float32)))
    cases.append(case("float64 inf and 1", np.array([np.inf, 1.0])))
    cases.append(case("float64 nan, -inf and 2", np.array([np.nan, -np.inf, 2.0])))
    rs = np.random.RandomState(20261227)
    for k in range(6):
        v = rs.randint(0, 2**40, size=40).astype(i64) * 2**16
        total = int(np.sort(v).astype(object).sum())
        shift = (2**63 - 1) - total + (k - 3)
        v[0] += shift if v[0] + shift >= 0 else 0
        v = v * np.where(rs.random_sample(40) < 0.5, -1, 1).astype(i64)
        cases.append(case("int64 near the top %d" % k, v))
    fmax64 = np.finfo(np.float64).max
    for k, d in enumerate([-1e-13, -1e-15, -2e-16, 0.0, 2e-16, 1e-15, 1e-13]):
        v = rs.random_sample(50)
        total = np.cumsum(np.sort(v))[-1]
        x = v * (fmax64 / total * (1 + d))
        x[rs.random_sample(50) < 0.3] *= -1
        cases.append(case("float64 near the top %d" % k, x))
    fmax32 = float(np.finfo(np.float32).max)
    for k, d in enumerate([-1e-5, -1e-7, 0.0, 1e-7, 1e-5]):
        v = rs.random_sample(50).astype(np.float32)
        total = float(np.cumsum(np.sort(v))[-1])
        x = (v.astype(np.float64) * (fmax32 / total * (1 + d))).astype(np.float32)
        x = x[np.isfinite(x)]
        cases.append(case("float32 near the top %d" % k, x))
    out = os.path.join(os.path.dirname(__file__), "..", "data", "diagnostics", "overflow_cases.json")
    with open(out, "w") as f:
        json.dump(cases, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
