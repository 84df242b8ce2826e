#!/usr/bin/env python3
"""Seeded mid-size sets of the shapes users bring beyond the yardstick.

    python3 bench/make_mid_shapes.py OUT_DIR [--seed N] [--only NAME]

Writes OUT_DIR/<name>_train.csv and OUT_DIR/<name>_test.csv (75 % / 25 %) for

- textwide_reg: 2,200 x 73, 40 text columns (house-sale like: 1-40 levels each,
  some nearly constant, some with missing cells), 32 numeric ones, a
  log-normal "price" target driven by six numeric columns and eight text ones.
- textwide_bin: 7,400 x 85, 63 text columns, 21 numeric, a binary "churned"
  target ("yes"/"no", about 30 % yes) driven by a handful of each kind.
- classes24: 20,000 x 16 integer columns on 0..15, 24 overlapping classes
  ("A".."X") whose boundaries follow products and ratios of the columns, so
  that engineered interactions keep paying a little as the search goes on.

OUT_DIR/tasks.tsv names each set's target, problem and scorer, so that
`DATA=OUT_DIR DATASETS=classes24 bash bench/experiment_phases.sh` runs one.
Only NumPy is needed; the same seed gives the same files.
"""
import argparse
import os

import numpy as np


def text_levels(rng, n_levels, prefix):
    return [f"{prefix}_{chr(ord('a') + i % 26)}{i // 26 or ''}" for i in range(n_levels)]


def text_table(rng, rows, n_text, n_num):
    """Columns by name, and the latent effect each column adds to the target."""
    cols, effect = {}, np.zeros(rows)
    for j in range(n_num):
        kind = j % 4
        if kind == 0:
            x = rng.gamma(2.0, 500.0, rows).round(0)
        elif kind == 1:
            x = rng.randint(1900, 2011, rows).astype(float)
        elif kind == 2:
            x = rng.poisson(2.5, rows).astype(float)
        else:
            x = rng.normal(0.0, 1.0, rows).round(3)
        if j % 5 == 4:
            x[rng.rand(rows) < 0.05] = np.nan
        cols[f"num{j:02d}"] = x
        if j < 6:
            z = (x - np.nanmean(x)) / (np.nanstd(x) + 1e-9)
            effect += np.nan_to_num(z) * rng.uniform(0.15, 0.4)
    for j in range(n_text):
        n_levels = int(rng.choice([2, 3, 4, 5, 6, 8, 10, 15, 25, 40]))
        levels = text_levels(rng, n_levels, f"t{j:02d}")
        # Skewed level shares: one level dominates many such columns.
        p = rng.dirichlet(np.full(n_levels, 0.6 if j % 3 else 3.0))
        idx = rng.choice(n_levels, size=rows, p=p)
        values = np.array(levels, dtype=object)[idx]
        if j % 7 == 6:
            values[rng.rand(rows) < 0.1] = ""
        cols[f"text{j:02d}"] = values
        if j < 8:
            effect += rng.normal(0.0, 0.35, n_levels)[idx]
    return cols, effect


def classes_table(rng, rows, n_classes=24, n_features=16):
    X = np.clip(np.rint(rng.normal(7.5, 3.2, size=(rows, n_features))), 0, 15)
    # Shape features a letter's class follows: products, ratios, differences.
    pairs = [(i, (i * 5 + 3) % n_features) for i in range(n_features)]
    phi = [X / 15.0]
    phi.append(np.stack([X[:, a] * X[:, b] / 225.0 for a, b in pairs], axis=1))
    phi.append(np.stack([(X[:, a] + 1.0) / (X[:, b] + 1.0) for a, b in pairs], axis=1) / 4.0)
    phi.append(np.stack([np.abs(X[:, a] - X[:, b]) / 15.0 for a, b in pairs], axis=1))
    phi = np.concatenate(phi, axis=1)
    w = rng.normal(0.0, 3.0, size=(phi.shape[1], n_classes))
    logits = phi @ w
    logits -= logits.mean(axis=0)
    # Gumbel noise at this scale leaves the classes overlapping.
    noisy = logits + rng.gumbel(0.0, 1.6, size=logits.shape)
    return X.astype(int), noisy.argmax(axis=1)


def write(path, cols, names):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(",".join(names) + "\n")
        for r in range(len(cols[names[0]])):
            cells = []
            for n in names:
                v = cols[n][r]
                if isinstance(v, float):
                    cells.append("" if np.isnan(v) else repr(v))
                else:
                    cells.append(str(v))
            f.write(",".join(cells) + "\n")
    os.replace(tmp, path)


def split_write(out_dir, name, cols, names, rng):
    rows = len(cols[names[0]])
    order = rng.permutation(rows)
    cut = rows * 3 // 4
    for part, sel in (("train", order[:cut]), ("test", order[cut:])):
        write(os.path.join(out_dir, f"{name}_{part}.csv"), {n: cols[n][sel] for n in names}, names)
    print(f"{name}: {cut} training and {rows - cut} test rows, {len(names) - 1} columns")


def make_textwide_reg(rng, out_dir):
    rows = 2932
    cols, effect = text_table(rng, rows, 40, 32)
    price = np.exp(12.0 + 0.35 * effect + rng.normal(0.0, 0.12, rows)).round(0)
    cols["price"] = price
    split_write(out_dir, "textwide_reg", cols, list(cols), rng)


def make_textwide_bin(rng, out_dir):
    rows = 9822
    cols, effect = text_table(rng, rows, 63, 21)
    logit = 1.2 * effect - 0.9 + rng.logistic(0.0, 1.0, rows)
    cols["churned"] = np.where(logit > 0, "yes", "no").astype(object)
    split_write(out_dir, "textwide_bin", cols, list(cols), rng)


def make_classes24(rng, out_dir):
    rows = 20000
    X, cls = classes_table(rng, rows)
    names = [f"f{j:02d}" for j in range(X.shape[1])]
    cols = {n: X[:, j] for j, n in enumerate(names)}
    cols["letter"] = np.array([chr(ord("A") + c) for c in cls], dtype=object)
    split_write(out_dir, "classes24", cols, names + ["letter"], rng)


MAKERS = {"textwide_reg": make_textwide_reg, "textwide_bin": make_textwide_bin, "classes24": make_classes24}
# Each set's target, problem and scorer, as the yardsticks' tasks.tsv gives them.
TASKS = {"textwide_reg": ("price", "regression", "RMSE"), "textwide_bin": ("churned", "binary", "AUC"),
         "classes24": ("letter", "multiclass", "LOGLOSS")}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=127)
    ap.add_argument("--only", choices=sorted(MAKERS))
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    for name, make in MAKERS.items():
        if a.only and name != a.only:
            continue
        make(np.random.RandomState(a.seed), a.out_dir)
    with open(os.path.join(a.out_dir, "tasks.tsv"), "w") as f:
        f.write("name\ttarget\tproblem\tscorer\n")
        for name, task in TASKS.items():
            f.write("\t".join((name,) + task) + "\n")


if __name__ == "__main__":
    main()
