#!/usr/bin/python3
"""The reference blender fit on blend_bench's matrix: `peer_blend.py DIR THREADS`.

Runs the reference implementation of the search (tests/tools/ensemble/
make_blender_fixture.py) on the same data and settings, its repeats on a
thread pool of THREADS, and prints "blend fit_seconds" and its weights line.
"""
import os
import sys
import time
from multiprocessing.pool import ThreadPool

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools", "ensemble"))
import make_blender_fixture as ref  # noqa: E402

d, threads = sys.argv[1], int(sys.argv[2])
X = np.fromfile(os.path.join(d, "oof_X.f64")).reshape(-1, 3)
y = np.fromfile(os.path.join(d, "oof_y.f64"))
b = ref.Blender(2, "LOGLOSS", True, [0, 1], 1, 5, 1234, "hc")
b.n_models = 3
t0 = time.perf_counter()
with ThreadPool(threads) as pool:
    results = pool.map(lambda k: b.hc(X, y, None, b.seed + k), range(b.repeats))
held = [r for r in results if r["x"] is not None]
raw = np.array(held[int(np.argmin([r["fun"] for r in held]))]["x"])
w = ref.scale_weights(raw)
secs = time.perf_counter() - t0
print("blend %.4f" % secs)
print("LinearBlenderEx: final weights = [{}] (arithmetic_mean)".format(", ".join("{0:.3f}".format(v) for v in w)))
