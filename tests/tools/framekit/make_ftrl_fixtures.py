#!/usr/bin/env python3
"""Writes the fixtures of tests/framekit/learn/ftrl_test.cpp: a small data set and,
for three learner settings, the weights of every bin after one epoch and the
predictions on the training rows, from a NumPy transcription of the
FTRL-Proximal per-coordinate update (McMahan et al., "Ad Click Prediction:
a View from the Trenches", 2013, Algorithm 1) over the learner's hashed
features.

    /usr/bin/python3 tests/tools/framekit/make_ftrl_fixtures.py
"""
import csv
import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "ftrl")
FNV_OFFSET = 14695981039346656037
FNV_PRIME = 1099511628211
MASK = (1 << 64) - 1


def fnv(text):
    h = FNV_OFFSET
    for b in text.encode("utf-8"):
        h ^= b
        h = (h * FNV_PRIME) & MASK
    return h


rng = np.random.RandomState(7)
n = 200
x1 = rng.normal(size=n)
x2 = rng.uniform(-2, 2, size=n)
x2[rng.rand(n) < 0.1] = np.nan
cats = np.array(["red", "green", "blue", "amber", "teal"])
c1 = cats[rng.randint(0, 5, size=n)].astype(object)
c1[rng.rand(n) < 0.1] = None
logit = 1.5 * x1 - np.nan_to_num(x2) + (c1 == "red") * 1.0
yb = rng.rand(n) < 1 / (1 + np.exp(-logit))
yr = 2.0 * x1 + 0.5 * np.nan_to_num(x2) + rng.normal(scale=0.3, size=n)
ym = np.where(logit > 1, "hi", np.where(logit < -1, "lo", "mid"))
columns = ["x1", "x2", "c1"]


def row_features(r, nbins, interactions):
    feats = [(nbins, 1.0)]
    vals = {"x1": x1[r], "x2": x2[r], "c1": c1[r]}
    for name in columns:
        v = vals[name]
        if name == "c1":
            if v is None:
                continue
            feats.append((fnv(name + "=" + v) % nbins, 1.0))
        else:
            if np.isnan(v):
                continue
            feats.append((fnv(name) % nbins, float(v)))
    for inter in interactions:
        parts, value, missing = [], 1.0, False
        for name in inter:
            v = vals[name]
            if name == "c1":
                if v is None:
                    missing = True
                    break
                parts.append(name + "=" + v)
            else:
                if np.isnan(v):
                    missing = True
                    break
                parts.append(name)
                value *= float(v)
        if not missing:
            feats.append((fnv("*".join(parts)) % nbins, value))
    return feats


def weights_of(z, nz, alpha, beta, l1, l2):
    w = np.zeros_like(z)
    on = np.abs(z) > l1
    w[on] = -(z[on] - np.sign(z[on]) * l1) / ((beta + np.sqrt(nz[on])) / alpha + l2)
    return w


def train(target, logistic, alpha, beta, l1, l2, nbins, interactions):
    z = np.zeros(nbins + 1)
    nz = np.zeros(nbins + 1)
    for r in range(n):
        feats = row_features(r, nbins, interactions)
        idx = np.array([f[0] for f in feats])
        x = np.array([f[1] for f in feats])
        w = weights_of(z[idx], nz[idx], alpha, beta, l1, l2)
        p = float(np.dot(w, x))
        if logistic:
            p = 1.0 / (1.0 + np.exp(-p))
        g = p - target[r]
        for i, xi, wi in zip(idx, x, w):
            gi = g * xi
            sigma = (np.sqrt(nz[i] + gi * gi) - np.sqrt(nz[i])) / alpha
            z[i] += gi - sigma * wi
            nz[i] += gi * gi
    return z, nz


def predict(models, logistic, normalise, alpha, beta, l1, l2, nbins, interactions):
    out = np.zeros((n, len(models)))
    for k, (z, nz) in enumerate(models):
        w = weights_of(z, nz, alpha, beta, l1, l2)
        for r in range(n):
            feats = row_features(r, nbins, interactions)
            p = sum(w[i] * x for i, x in feats)
            out[r, k] = 1.0 / (1.0 + np.exp(-p)) if logistic else p
    if normalise:
        out = out / out.sum(axis=1, keepdims=True)
    return out


cases = [
    ("binomial", dict(alpha=0.1, beta=1.0, l1=0.01, l2=0.1, nbins=37, interactions=[["x1", "c1"]])),
    ("regression", dict(alpha=0.05, beta=0.5, l1=0.0, l2=1.0, nbins=37, interactions=[])),
    ("multinomial", dict(alpha=0.2, beta=1.0, l1=0.001, l2=0.0, nbins=53, interactions=[["c1", "x2"]])),
]

os.makedirs(OUT, exist_ok=True)
with open(os.path.join(OUT, "data.csv"), "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["x1", "x2", "c1", "yb", "yr", "ym"])
    for r in range(n):
        w.writerow([repr(float(x1[r])), "" if np.isnan(x2[r]) else repr(float(x2[r])),
                    "" if c1[r] is None else c1[r], "1" if yb[r] else "0", repr(float(yr[r])), ym[r]])

with open(os.path.join(OUT, "weights.csv"), "w", newline="") as fw, \
        open(os.path.join(OUT, "predictions.csv"), "w", newline="") as fp:
    ww = csv.writer(fw, lineterminator="\n")
    wp = csv.writer(fp, lineterminator="\n")
    ww.writerow(["case", "model", "bin", "weight"])
    wp.writerow(["case", "row", "model", "prediction"])
    for name, s in cases:
        if name == "binomial":
            targets = [yb.astype(float)]
        elif name == "regression":
            targets = [yr]
        else:
            targets = [(ym == label).astype(float) for label in sorted(set(ym))]
        logistic = name != "regression"
        models = [train(t, logistic, s["alpha"], s["beta"], s["l1"], s["l2"], s["nbins"], s["interactions"])
                  for t in targets]
        for k, (z, nz) in enumerate(models):
            wts = weights_of(z, nz, s["alpha"], s["beta"], s["l1"], s["l2"])
            for i, wi in enumerate(wts):
                ww.writerow([name, k, i, repr(float(wi))])
        preds = predict(models, logistic, name == "multinomial", s["alpha"], s["beta"], s["l1"], s["l2"],
                        s["nbins"], s["interactions"])
        for r in range(n):
            for k in range(preds.shape[1]):
                wp.writerow([name, r, k, repr(float(preds[r, k]))])
