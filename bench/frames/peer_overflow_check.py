"""NumPy's side of overflow_check.sh: cumsum(sort(abs(x))) of the finite
values of each column, one thread; prints "numpy <seconds>", best of REPS."""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402


def threatened(x):
    x = x[np.isfinite(x)]
    c = np.cumsum(np.sort(np.abs(x)))
    return bool(np.argmax(c < 0) != 0 or not np.all(np.isfinite(c)))


def main():
    rows, cols, reps = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rs = np.random.RandomState(0)
    # Column by column, as the engine's side draws them.
    data = [rs.standard_normal(rows) * 1e300 for _ in range(cols)]
    if len(sys.argv) > 4 and sys.argv[4] == "edge":
        fmax = np.finfo(np.float64).max
        data = [x * (fmax / np.sum(np.abs(x).astype(np.longdouble))) for x in data]
    best, found = float("inf"), 0
    with np.errstate(over="ignore"):
        for _ in range(reps):
            t0 = time.perf_counter()
            found = sum(threatened(x) for x in data)
            best = min(best, time.perf_counter() - t0)
    print("numpy %.6f threatened %d" % (best, found))


if __name__ == "__main__":
    main()
