"""pandas' timings of the operations framekit_bench times, on the same files:
/usr/bin/python3 peer_pandas.py DIR [REPS]. One "operation<TAB>seconds" line
per timing, the best of REPS runs. pandas runs these operations on one
thread. PANDAS_WRITE=0 skips the CSV write, by far the slowest step."""
import os
import sys
import time

import numpy as np
import pandas as pd


def timed(op, fn, reps):
    best, result = float("inf"), None
    for _ in range(reps):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    print(f"{op}\t{best:.6f}", flush=True)
    return result


def main():
    d = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    write = os.environ.get("PANDAS_WRITE", "1") != "0"
    mixed = timed("read_csv_mixed", lambda: pd.read_csv(os.path.join(d, "mixed.csv")), reps)
    timed("read_csv_numeric", lambda: pd.read_csv(os.path.join(d, "numeric.csv")), reps)
    if write:
        out = os.path.join(d, "out_pandas.csv")
        timed("write_csv_mixed", lambda: mixed.to_csv(out, index=False), 1)
        os.remove(out)
    timed("groupby_sum", lambda: mixed.groupby("s1")[["r1", "i2"]].sum(), reps)
    lookup = pd.DataFrame({"s2": [f"key{k:06d}" for k in range(100000)], "val": np.arange(100000) * 0.5})
    j = timed("join_keyed", lambda: mixed.merge(lookup, on="s2", how="left"), reps)
    assert len(j) == len(mixed)
    timed("sort_2keys", lambda: mixed.sort_values(["i1", "r1"], kind="stable"), reps)


if __name__ == "__main__":
    main()
