#!/usr/bin/python3
"""The example input of the scoring-pipeline build test: the schema's
non-target columns by raw name, ten rows drawn with Python's random seeded
1234 (one column after another, random.choice per value), RFC 4180 quoting
(csv.QUOTE_MINIMAL), lines ending in a line feed and no line end after the
last. Writes tests/data/scoring/example.csv."""
import csv
import io
import os
import random

# name, raw name, sample levels: the schema of tests/vennelcore/scoring/build_test.cpp.
COLUMNS = [
    ("f0", "f0", [0.5, 1.25, -2.0, 3.0]),
    ("f1", "F one", [1.0, 2.0, 4.5]),
    ("f2", "f2", [10.0, 20.0, 30.0, 40.0, 50.0]),
    ("note", "note", ["plain", "x,y", 'say "hi"']),
]

random.seed(1234)
drawn = [[random.choice(levels) for _ in range(10)] for _, _, levels in COLUMNS]
buf = io.StringIO()
w = csv.writer(buf, lineterminator="\n", quoting=csv.QUOTE_MINIMAL)
w.writerow([raw for _, raw, _ in COLUMNS])
for i in range(10):
    w.writerow([str(col[i]) for col in drawn])
out = os.path.join(os.path.dirname(__file__), "..", "data", "scoring", "example.csv")
with open(out, "w", newline="") as f:
    f.write(buf.getvalue().rstrip("\n"))
