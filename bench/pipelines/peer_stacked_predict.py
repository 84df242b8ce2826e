#!/usr/bin/python3
"""The peer's prediction of stacked_fit_bench's ensemble: `peer_stacked_predict.py DIR NJOBS`.

Loads the 15 fold boosters the bench wrote (booster_M_F.json), predicts the
new rows (Xp.f64) with each on NJOBS threads, averages each model's folds and
the three models' means (the average meta learner) in numpy; prints "predict
seconds" and the largest difference from the bench's own p(class 1)
(pred.f64).
"""
import glob
import os
import sys
import time

import numpy as np
import xgboost as xgb

d, n_jobs = sys.argv[1], int(sys.argv[2])
cols = int(open(os.path.join(d, "shape.txt")).read().split()[1])
Xp = np.fromfile(os.path.join(d, "Xp.f64")).reshape(-1, cols)
ours = np.fromfile(os.path.join(d, "pred.f64"))
boosters = {}
for path in sorted(glob.glob(os.path.join(d, "booster_*_*.json"))):
    m, f = os.path.basename(path)[len("booster_"):-len(".json")].split("_")
    b = xgb.Booster(model_file=path)
    b.set_param({"nthread": n_jobs})
    boosters.setdefault(int(m), []).append(b)
names = ["f%d" % j for j in range(cols)]
t0 = time.perf_counter()
dm = xgb.DMatrix(Xp, feature_names=names, nthread=n_jobs)
means = [np.mean([b.predict(dm) for b in folds], axis=0) for _, folds in sorted(boosters.items())]
p = np.mean(means, axis=0)
secs = time.perf_counter() - t0
print("predict %.4f" % secs)
print("max_abs_diff %.3g" % np.max(np.abs(p - ours)))
