#!/usr/bin/python3
"""Time-structure detection against its Python peers, on the same inputs.

1. The time-group key search on date x stores x depts (200 x 50 per date by
   default, 2M rows) plus 20 noise columns: ours (ts_detect_bench groups)
   against the same steps written with pandas 1.5.3 (target ratio <= 0.5).
2. The adversarial shift test on ROWS x 40 columns (column c0 shifted in the
   second frame): the whole-frame test and the per-column test, ours
   (ts_detect_bench shift) against the same fits through python3-xgboost's
   scikit-learn wrapper (target ratio <= 1.1).

Prints both wall times (inputs loaded, not counted), their ratio and whether
the answers agree. OpenMP runs with OMP_WAIT_POLICY=PASSIVE on both sides
unless the environment sets it.

    /usr/bin/python3 bench/experiment/ts_detect_compare.py
    DAYS=40 SHIFT_ROWS=100000 BUILD=build/bench /usr/bin/python3 bench/experiment/ts_detect_compare.py

Settings (environment): DAYS (200), STORES (200), DEPTS (50), SHIFT_ROWS
(1000000), THREADS (8), WORK (/tmp/ts_detect_bench), BUILD (build directory,
default build/bench; configured and built here in Release unless it already
holds the program), ONLY ("groups" or "shift" to run one part).
"""
import concurrent.futures
import math
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DAYS = int(os.environ.get("DAYS", 200))
STORES = int(os.environ.get("STORES", 200))
DEPTS = int(os.environ.get("DEPTS", 50))
SHIFT_ROWS = int(os.environ.get("SHIFT_ROWS", 1000000))
THREADS = int(os.environ.get("THREADS", 8))
WORK = os.environ.get("WORK", "/tmp/ts_detect_bench")
BUILD = os.environ.get("BUILD", os.path.join(REPO, "build", "bench"))
ONLY = os.environ.get("ONLY", "")
BENCH = os.path.join(BUILD, "bench", "ts_detect_bench")


def build():
    if os.access(BENCH, os.X_OK):
        return
    print("== building ts_detect_bench (Release) in %s" % BUILD, file=sys.stderr)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVENNEL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "ts_detect_bench", "--", "-j", "3"], check=True,
                   stdout=subprocess.DEVNULL)


def ours(*args):
    return subprocess.run([BENCH, *args], check=True, stdout=subprocess.PIPE, text=True).stdout.split()


# ---------------------------------------------------------------- time groups

def gen_groups():
    rng = np.random.RandomState(0)
    date, store, dept = np.meshgrid(np.arange(DAYS, dtype=np.int64) + 18000, np.arange(STORES, dtype=np.int64),
                                    np.arange(DEPTS, dtype=np.int64), indexing="ij")
    keys = np.column_stack([date.ravel(), store.ravel(), dept.ravel()])
    order = rng.permutation(keys.shape[0])
    keys = keys[order]
    noise = rng.normal(size=(keys.shape[0], 20))
    keys.tofile(os.path.join(WORK, "groups.i64"))
    noise.tofile(os.path.join(WORK, "groups_noise.f64"))


def load_groups():
    keys = np.fromfile(os.path.join(WORK, "groups.i64"), dtype=np.int64).reshape(-1, 3)
    noise = np.fromfile(os.path.join(WORK, "groups_noise.f64")).reshape(-1, 20)
    df = pd.DataFrame({"date": keys[:, 0], "store": keys[:, 1], "dept": keys[:, 2]})
    for j in range(20):
        df["noise%d" % j] = noise[:, j]
    return df


def is_superkey(X, key=None):
    return not X.duplicated(subset=key).any()


def peer_groups(X, time_column="date", n_jobs=THREADS, max_key_length=5, ub_multiplier=50):
    if is_superkey(X, [time_column]) or X.shape[1] == 1:
        return [[time_column]]
    all_times = pd.unique(X[time_column])
    present = X[time_column].notna()
    m = present.sum() / pd.Series(all_times).notna().sum()
    n = min(len(all_times), int(250000.0 // m))
    if n > 0:
        XX = X[X[time_column].isin(all_times[:n])].reset_index(drop=True)
    else:
        XX = X.iloc[:min(len(X), 250000)].copy()
    cols = sorted(c for c in XX.columns if c != time_column)

    def prune(c):
        v = XX[c]
        k = len(np.unique(v.values)) if v.dtype != object else len(np.unique(v.astype(str).values))
        if k < 2 or k > 0.9 * len(XX):
            return True
        return v.dtype == np.float64 and (np.round(v.dropna()) - v.dropna()).sum() > 0

    with concurrent.futures.ThreadPoolExecutor(n_jobs) as pool:
        pruned = [c for c, p in zip(cols, pool.map(prune, cols)) if p]
    tmp = XX.drop(columns=pruned)
    if tmp.shape[1] > 40:
        tmp = tmp[sorted(set([time_column] + list(tmp.columns[:20]) + list(tmp.columns[-20:])))]
    data_cols = [c for c in tmp.columns if c != time_column]
    if not data_cols:
        return [[time_column]]
    t0 = tmp[time_column].min()
    at0 = tmp[tmp[time_column] == t0]
    tcc = len(at0)
    ccs = np.array([at0[c].nunique(dropna=False) for c in data_cols])
    aix = np.argsort(ccs, kind="stable")
    candidates = []

    def get_candidates(candidate, positions, bounds):
        if not positions:
            return
        candidate = candidate + [positions[0]]
        prod = np.prod(ccs[aix[candidate]])
        if prod > bounds[1] or len(candidate) == max_key_length:
            return
        if bounds[0] <= prod <= bounds[1]:
            candidates.append(aix[candidate])
        get_candidates(candidate, positions[1:], bounds)
        get_candidates(candidate[:-1], positions[1:], bounds)

    get_candidates([], list(range(len(aix))), (tcc, tcc + tcc * ub_multiplier))
    accepted = []
    with concurrent.futures.ThreadPoolExecutor(n_jobs) as pool:
        for length in sorted(set(len(c) for c in candidates)):
            of_len = [c for c in candidates if len(c) == length]
            ok = list(pool.map(lambda c: is_superkey(XX[[time_column] + [data_cols[p] for p in c]]), of_len))
            passed = [c for c, r in zip(of_len, ok) if r]
            if passed:
                accepted = passed
                break
    return [[time_column] + [data_cols[p] for p in sorted(c)] for c in accepted]


def run_groups():
    gen_groups()
    got = ours("groups", WORK, str(THREADS))
    X = load_groups()
    t0 = time.perf_counter()
    keys = peer_groups(X)
    peer_secs = time.perf_counter() - t0
    ours_secs, ours_key = float(got[1]), got[2] if len(got) > 2 else ""
    peer_key = ",".join(keys[0]) if keys else ""
    print("time-group key search, %d rows x 23: ours %.3fs, peer %.3fs, ratio %.3f (target <= 0.5), key %s (%s)"
          % (len(X), ours_secs, peer_secs, ours_secs / peer_secs, ours_key,
             "agree" if ours_key == peer_key else "DIFFER: peer " + peer_key))


# ---------------------------------------------------------------- shift

def gen_shift():
    rng = np.random.RandomState(1)
    train = rng.normal(size=(SHIFT_ROWS, 40))
    test = rng.normal(size=(SHIFT_ROWS, 40))
    test[:, 0] += 0.5
    train.tofile(os.path.join(WORK, "shift_train.f64"))
    test.tofile(os.path.join(WORK, "shift_test.f64"))


def peer_shift():
    from sklearn.metrics import roc_auc_score
    from sklearn.model_selection import train_test_split
    from xgboost import XGBClassifier

    train = np.fromfile(os.path.join(WORK, "shift_train.f64")).reshape(-1, 40)
    test = np.fromfile(os.path.join(WORK, "shift_test.f64")).reshape(-1, 40)

    def model():
        return XGBClassifier(n_estimators=100, max_depth=4, learning_rate=0.3, tree_method="hist", max_bin=256,
                             grow_policy="depthwise", colsample_bytree=1, subsample=1, n_jobs=THREADS,
                             random_state=1234)

    t0 = time.perf_counter()
    tr1, te1 = train_test_split(np.arange(len(train)), test_size=0.5, random_state=1)
    tr2, te2 = train_test_split(np.arange(len(test)), test_size=0.5, random_state=1)
    x_train = np.vstack([train[tr1], test[tr2]])
    x_test = np.vstack([train[te1], test[te2]])
    y_train = np.concatenate([np.ones(len(tr1)), np.zeros(len(tr2))])
    y_test = np.concatenate([np.ones(len(te1)), np.zeros(len(te2))])
    whole = model().fit(x_train, y_train)
    auc = roc_auc_score(y_test, whole.predict_proba(x_test)[:, 1])
    secs_whole = time.perf_counter() - t0
    t0 = time.perf_counter()
    aucs = []
    for j in range(40):
        m = model().fit(x_train[:, [j]], y_train)
        aucs.append(roc_auc_score(y_test, m.predict_proba(x_test[:, [j]])[:, 1]))
    secs_columns = time.perf_counter() - t0
    return secs_whole, secs_columns, auc, aucs


def run_shift():
    gen_shift()
    got = ours("shift", WORK, str(THREADS))
    ours_whole, ours_columns = float(got[1]), float(got[2])
    peer_whole, peer_columns, auc, aucs = peer_shift()
    print("shift test, whole frame, %d + %d rows x 40: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.1), "
          "ours shifted=%s, peer AUC %.4f" % (SHIFT_ROWS, SHIFT_ROWS, ours_whole, peer_whole,
                                              ours_whole / peer_whole, got[3], auc))
    print("shift test, per column, 40 fits: ours %.3fs, peer %.3fs, ratio %.3f (target <= 1.1), ours dropped %s, "
          "peer best column AUC %.4f" % (ours_columns, peer_columns, ours_columns / peer_columns, got[4], max(aucs)))


def main():
    # OpenMP waits passively on both sides, as in the engine's workers
    # (pools/launcher.cpp); spinning threads distort both timings on a busy machine.
    os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    os.makedirs(WORK, exist_ok=True)
    build()
    if ONLY in ("", "groups"):
        run_groups()
    if ONLY in ("", "shift"):
        run_shift()


if __name__ == "__main__":
    main()
