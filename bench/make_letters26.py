#!/usr/bin/env python3
"""A seeded 26-class set shaped like letter recognition.

    python3 bench/make_letters26.py OUT_DIR [--seed N] [--train ROWS] [--test ROWS]

Writes OUT_DIR/letters26_train.csv (15,000 rows by default) and
OUT_DIR/letters26_test.csv (5,000 rows): 16 integer features on 0..15 and
the class "letter" (A..Z). Every class is drawn from three styles (as a letter
comes in several fonts): a style is a centre on the 0..15 grid, shared in
part with the class's other styles, with its own spread per feature and a
few correlated features. The classes are separable but overlap, and the
styles make the boundaries non-linear, so trees beat a linear model as they
do on the real problem. Only NumPy is needed; the same seed gives the same
files.
"""
import argparse
import os

import numpy as np

N_CLASSES = 26
N_FEATURES = 16
STYLES = 3


def draw(rng, rows):
    """Features and class indices of `rows` rows."""
    base = rng.uniform(3.0, 12.0, size=(N_CLASSES, N_FEATURES))
    # A style moves its class's centre by two to three grid steps per feature.
    centres = base[:, None, :] + rng.normal(0.0, 2.6, size=(N_CLASSES, STYLES, N_FEATURES))
    spread = rng.uniform(1.3, 2.7, size=(N_CLASSES, STYLES, N_FEATURES))
    # A few features move together within a style (width with height, say).
    mixing = np.eye(N_FEATURES) + rng.normal(0.0, 0.25, size=(N_FEATURES, N_FEATURES))
    style_weights = rng.dirichlet(np.full(STYLES, 4.0), size=N_CLASSES)
    # Classes about equally frequent, as the letters of the real set are.
    cls = rng.permutation(np.arange(rows) % N_CLASSES)
    style = np.array([rng.choice(STYLES, p=style_weights[c]) for c in cls])
    noise = rng.normal(size=(rows, N_FEATURES)) @ mixing.T
    X = centres[cls, style] + noise * spread[cls, style]
    X = np.clip(np.rint(X), 0, 15).astype(int)
    return X, cls


def write(path, X, cls, names):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(",".join(names + ["letter"]) + "\n")
        for x, c in zip(X, cls):
            f.write(",".join(str(v) for v in x) + "," + chr(ord("A") + c) + "\n")
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--train", type=int, default=15000)
    ap.add_argument("--test", type=int, default=5000)
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    rng = np.random.RandomState(a.seed)
    X, cls = draw(rng, a.train + a.test)
    names = ["x_box", "y_box", "width", "high", "onpix", "x_bar", "y_bar", "x2bar", "y2bar", "xybar",
             "x2ybr", "xy2br", "x_ege", "xegvy", "y_ege", "yegvx"]
    write(os.path.join(a.out_dir, "letters26_train.csv"), X[: a.train], cls[: a.train], names)
    write(os.path.join(a.out_dir, "letters26_test.csv"), X[a.train:], cls[a.train:], names)
    print(f"{a.out_dir}: {a.train} training and {a.test} test rows, {N_FEATURES} features, "
          f"{N_CLASSES} classes, seed {a.seed}")


if __name__ == "__main__":
    main()
