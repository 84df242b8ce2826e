#!/usr/bin/python3
"""Reference runs of differential evolution for
tests/vennelcore/learnkit/solvers/differential_evolution_test.cpp.

Made once with Debian's python3-scipy 1.10.1 and python3-numpy 1.24.2:
    /usr/bin/python3 tests/tools/learnkit/make_differential_evolution_fixture.py \
        > tests/data/learnkit/differential_evolution.json

The objectives add their terms one by one in plain floats, so the C++ side
computes exactly the same values; each is named and rebuilt by the test.
"""
import json
import math

import scipy
from scipy.optimize import differential_evolution

CENTRE = [0.3, 0.7, 0.05, 0.9]


def sphere(x):
    s = 0.0
    for i, v in enumerate(x):
        d = v - CENTRE[i]
        s += d * d
    return s


def rosenbrock(x):
    s = 0.0
    for i in range(len(x) - 1):
        a = x[i + 1] - x[i] * x[i]
        b = 1.0 - x[i]
        s += 100.0 * a * a + b * b
    return s


def nan_below_zero(x):
    # NaN where the first weight is negative: a broken blend.
    if x[0] < 0:
        return float("nan")
    return sphere(x)


def flat(x):
    return 1.0


FUNCS = {"sphere": sphere, "rosenbrock": rosenbrock, "nan_below_zero": nan_below_zero, "flat": flat}

cases = []
for name, dim, popsize, maxiter, seed in [("sphere", 3, 5, 1000, 0), ("sphere", 3, 5, 1000, 11),
                                          ("sphere", 4, 10, 1000, 5), ("sphere", 2, 5, 3, 2),
                                          ("rosenbrock", 2, 5, 1000, 1), ("rosenbrock", 3, 15, 1000, 3),
                                          ("nan_below_zero", 3, 5, 1000, 4), ("flat", 2, 5, 1000, 9),
                                          ("sphere", 1, 5, 1000, 6)]:
    bounds = [(-0.1, 1.0)] * dim
    r = differential_evolution(FUNCS[name], bounds, maxiter=maxiter, popsize=popsize, polish=False, seed=seed)
    cases.append({"func": name, "dim": dim, "popsize": popsize, "maxiter": maxiter, "seed": seed,
                  "x": r.x.tolist(), "fun": None if math.isnan(r.fun) else float(r.fun), "nfev": int(r.nfev),
                  "nit": int(r.nit), "success": bool(r.success)})
print(json.dumps({"scipy": scipy.__version__, "centre": CENTRE, "cases": cases}, indent=1))
