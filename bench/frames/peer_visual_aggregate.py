"""NumPy's side of visual_aggregate.sh: numpy.histogram with 100 bins on one
column of ROWS normal values and numpy.histogram2d with 25 x 25 bins on two,
best of REPS; prints "1d <seconds>" and "2d <seconds>"."""
import sys
import time

import numpy as np


def best_of(fn, reps):
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    rows, reps = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(0)
    x = rng.standard_normal(rows)
    y = rng.standard_normal(rows)
    print("1d %.6f" % best_of(lambda: np.histogram(x, bins=100), reps))
    print("2d %.6f" % best_of(lambda: np.histogram2d(x, y, bins=(25, 25)), reps))


if __name__ == "__main__":
    main()
