#!/usr/bin/env python3
"""The GLM's regularisation path on a many-class set, walked by python3-xgboost.

    python3 bench/models/peer_glm_path_classes.py TRAIN.csv TARGET [--threads N] [--steps N]
        [--lambda0 X] [--fraction X] [--tolerance X] [--json OUT]

Takes two thirds of TRAIN.csv's rows to train on and the rest to validate
(seeded), standard-scales them, and walks the path as the engine's default
linear individual does at accuracy 7: `--steps` penalty pairs (reg_lambda,
reg_alpha = reg_lambda / 2) from `--lambda0` down to `--fraction` of it,
evenly in log10, each fitted from scratch on the linear booster (learning
rate 0.5, coordinate descent, the booster's `tolerance`, up to 600 rounds,
early stopping after 10 rounds on the validation log loss). Every step runs
to its own early stop without a threshold, its history kept, so the effect
of an early-stopping threshold can be read off the same histories.

Prints one line per step (penalty, rounds, log loss at the best round,
seconds), then per threshold (none, 1e-5, 1e-4): the rounds the path runs
before it stops (a step kept when it beats the best by more than the
tolerance, the path ended after more than 3 steps without that) and the best
step's log loss. Bench aid only; the engine does not use it.
"""
import argparse
import csv
import json
import math
import time

import numpy as np
import xgboost as xgb


def load(path, target):
    with open(path) as f:
        rows = list(csv.reader(f))
    head, body = rows[0], rows[1:]
    t = head.index(target)
    labels = sorted({r[t] for r in body})
    code = {v: i for i, v in enumerate(labels)}
    X = np.array([[float(v) for j, v in enumerate(r) if j != t] for r in body])
    y = np.array([code[r[t]] for r in body])
    return X, y, len(labels)


def stop_at(history, rounds, threshold):
    """Rounds run and the best round when early stopping has this threshold."""
    best, best_i, since = None, 0, 0
    for i, s in enumerate(history):
        if best is None or best - threshold > s:
            best, best_i, since = s, i, 0
        else:
            since += 1
        if since >= rounds:
            return i + 1, best_i
    return len(history), best_i


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("train")
    ap.add_argument("target")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--steps", type=int, default=25)
    ap.add_argument("--lambda0", type=float, default=0.05)
    ap.add_argument("--fraction", type=float, default=1e-5)
    ap.add_argument("--tolerance", type=float, default=1e-3)
    ap.add_argument("--json")
    a = ap.parse_args()
    X, y, k = load(a.train, a.target)
    order = np.random.RandomState(0).permutation(len(y))
    cut = len(y) * 2 // 3
    tr, va = order[:cut], order[cut:]
    mu, sd = X[tr].mean(0), X[tr].std(0)
    sd[sd == 0] = 1
    Xs = (X - mu) / sd
    objective = "multi:softprob" if k > 2 else "binary:logistic"
    metric = "mlogloss" if k > 2 else "logloss"
    dtrain, dvalid = xgb.DMatrix(Xs[tr], y[tr]), xgb.DMatrix(Xs[va], y[va])
    dlambda = math.log10(a.fraction) / (a.steps - 1) if a.steps > 1 else 0.0
    steps = []
    t0 = time.perf_counter()
    for i in range(a.steps):
        lam = a.lambda0 * 10 ** (dlambda * i)
        params = {"booster": "gblinear", "objective": objective, "eta": 0.5, "reg_lambda": lam,
                  "reg_alpha": lam / 2, "updater": "coord_descent", "tolerance": a.tolerance,
                  "eval_metric": metric, "nthread": a.threads}
        if k > 2:
            params["num_class"] = k
        res = {}
        t = time.perf_counter()
        b = xgb.train(params, dtrain, 600, evals=[(dvalid, "v")], early_stopping_rounds=10,
                      verbose_eval=False, evals_result=res)
        h = res["v"][metric]
        steps.append({"step": i, "reg_lambda": lam, "seconds": time.perf_counter() - t, "history": h})
        print(f"step {i:2d} reg_lambda {lam:.3g} rounds {len(h)} logloss {h[b.best_iteration]:.5f} "
              f"{steps[-1]['seconds']:.1f} s", flush=True)
    print(f"path of {a.steps} steps: {time.perf_counter() - t0:.1f} s at {a.threads} thread(s)")
    for threshold in (0.0, 1e-5, 1e-4):
        total, best, worse, stopped = 0, None, 0, None
        for s in steps:
            n, bi = stop_at(s["history"], 10, threshold)
            total += n
            score = s["history"][bi]
            if best is None or best > score + a.tolerance:
                best, worse = score, 0
            else:
                worse += 1
                if worse > 3:
                    stopped = s["step"]
                    break
        print(f"threshold {threshold:g}: {total} rounds until the path ends "
              f"(stops at step {stopped}), best log loss {best:.5f}")
    if a.json:
        with open(a.json, "w") as f:
            json.dump(steps, f)


if __name__ == "__main__":
    main()
