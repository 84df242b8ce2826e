"""The measurements of latency.sh, run inside the scoring package's
environment: MODULE DATA ROWS THREADS VEXO_RUNTIME PIPELINE WORK_DIR."""
import importlib
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import xgboost as xgb

from timing import CALLS, booster_rows, load, median_ms

module, data, rows, threads, runtime, pipeline, work = sys.argv[1:8]
rows, threads = int(rows), int(threads)
# SAVE=DIR keeps score_batch's frame and vexo-runtime's predictions there.
SAVE = os.environ.get("SAVE", "")


scorer = importlib.import_module(module).Scorer()
names = scorer.get_column_names()
base = pd.read_csv(data)
frame = pd.concat([base] * (rows // len(base) + 1), ignore_index=True).iloc[:rows][names]
single = frame.iloc[:CALLS].astype(object).where(frame.iloc[:CALLS].notna(), None).values.tolist()

# The boosters of the model's members and the rows as each sees them.
members = []
# A package built before the hook existed scores without the comparison.
library_inputs = getattr(scorer._native, "_library_inputs", lambda columns: [])
for model_bytes, (_, values) in library_inputs(scorer._columns(frame)):
    booster = xgb.Booster()
    booster.load_model(bytearray(model_bytes))
    members.append((booster, np.ascontiguousarray(values, dtype=np.float32)))


def boosters_one_row(i):
    for booster, x in members:
        booster_rows(booster, x[i:i + 1])


print("model: %d booster(s); %d rows, %d threads" % (len(members), rows, threads))
line = "%-42s %10s   load %s"
l0 = load()
print(line % ("Scorer.score, median of %d" % CALLS, "%.3f ms" % median_ms(scorer.score, single), l0))
for booster, _ in members:
    booster.set_param({"nthread": 1})
if members:
    l0 = load()
    print(line % ("the boosters' one-row predict, median", "%.3f ms" % median_ms(boosters_one_row, list(range(CALLS))),
                  l0))

# The first batch of several blocks also reads the model's copies for the
# blocks' threads: timed apart, as a warm-up.
warm = frame.iloc[:min(rows, 8192)]
l0 = load()
t0 = time.perf_counter()
scorer.score_batch(warm)
print(line % ("Scorer.score_batch, first %d rows" % len(warm), "%.0f rows/s" % (len(warm) / (time.perf_counter() - t0)),
              l0))
l0 = load()
t0 = time.perf_counter()
preds = scorer.score_batch(frame)
print(line % ("Scorer.score_batch", "%.0f rows/s" % (rows / (time.perf_counter() - t0)), l0))
if SAVE:
    preds.to_csv(os.path.join(SAVE, "score_batch.csv"), index=False, float_format="%.17g")

csv = os.path.join(work, "rows.csv")
frame.to_csv(csv, index=False)
out = os.path.join(work, "scores.csv")
l0 = load()
t0 = time.perf_counter()
subprocess.run([runtime, pipeline, csv, out], check=True)
print(line % ("vexo-runtime (reading and writing CSV)", "%.0f rows/s" % (rows / (time.perf_counter() - t0)), l0))
if SAVE:
    shutil.copyfile(out, os.path.join(SAVE, "vexo_runtime.csv"))

for booster, _ in members:
    booster.set_param({"nthread": threads})
matrices = [(booster, xgb.DMatrix(x, missing=np.nan, nthread=threads)) for booster, x in members]
l0 = load()
t0 = time.perf_counter()
for booster, m in matrices:
    booster.predict(m, validate_features=False)
if members:
    print(line % ("the boosters' predict (matrices built)", "%.0f rows/s" % (rows / (time.perf_counter() - t0)), l0))
