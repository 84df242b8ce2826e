#!/usr/bin/python3
"""PCHIP reference values from Debian's python3-scipy (1.10.1).

Writes tests/data/report_plot/pchip.txt: for each case a line "case <name>",
then the knots "x ..." and "y ...", then "at ..." and "want ..." with the
interpolant at 300 evenly spaced points (the partial dependence figure's grid)
and a few points outside the knots. Run with /usr/bin/python3.
"""
import os

import numpy as np
from scipy.interpolate import pchip_interpolate

CASES = {
    "monotone": ([0.0, 1.0, 2.5, 3.0, 7.0], [0.0, 0.3, 0.9, 1.0, 4.0]),
    "turns": ([-3.0, -1.0, 0.0, 0.5, 2.0, 4.0], [1.0, 2.0, 2.0, -1.0, 0.25, 3.0]),
    "edge_overshoot": ([0.0, 0.1, 1.0, 1.1], [0.0, 5.0, 5.5, 0.0]),
    "two_points": ([2.0, 5.0], [1.0, -2.0]),
    "uneven": ([1.0, 1.001, 10.0, 100.0, 1000.0], [3.0, 3.1, 2.0, 2.0, 7.5]),
}


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "data", "report_plot", "pchip.txt")
    lines = []
    for name, (x, y) in CASES.items():
        at = list(np.linspace(min(x), max(x), 300)) + [x[0] - 0.5, x[-1] + 0.25]
        want = pchip_interpolate(np.array(x), np.array(y), np.array(at))
        lines += ["case " + name, "x " + fmt(x), "y " + fmt(y), "at " + fmt(at), "want " + fmt(want)]
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
