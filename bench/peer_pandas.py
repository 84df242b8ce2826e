"""pandas' timings of the operations framekit_bench times, on the same files:
/usr/bin/python3 peer_pandas.py DIR. One "operation<TAB>seconds" line per
timing. pandas runs these operations on one thread."""
import os
import sys
import time

import numpy as np
import pandas as pd


def timed(op, fn):
    t0 = time.perf_counter()
    result = fn()
    print(f"{op}\t{time.perf_counter() - t0:.6f}", flush=True)
    return result


def main():
    d = sys.argv[1]
    write = os.environ.get("PANDAS_WRITE", "1") != "0"
    mixed = timed("read_csv_mixed", lambda: pd.read_csv(os.path.join(d, "mixed.csv")))
    timed("read_csv_numeric", lambda: pd.read_csv(os.path.join(d, "numeric.csv")))
    if write:
        out = os.path.join(d, "out_pandas.csv")
        timed("write_csv_mixed", lambda: mixed.to_csv(out, index=False))
        os.remove(out)
    timed("groupby_sum", lambda: mixed.groupby("s1")[["r1", "i2"]].sum())
    lookup = pd.DataFrame({"s2": [f"key{k:06d}" for k in range(100000)], "val": np.arange(100000) * 0.5})
    j = timed("join_keyed", lambda: mixed.merge(lookup, on="s2", how="left"))
    assert len(j) == len(mixed)
    timed("sort_2keys", lambda: mixed.sort_values(["i1", "r1"], kind="stable"))


if __name__ == "__main__":
    main()
