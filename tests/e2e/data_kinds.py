#!/usr/bin/python3
"""The kinds of data users bring, one row each: its files and how the
experiment is started on them.

    data_kinds.py list              the rows' names, one a line
    data_kinds.py make NAME DIR     DIR/train.csv, DIR/test.csv (DIR/valid.csv)
                                    and DIR/row.sh, the row's settings (its
                                    experiment's flags but the files) for
                                    data_kinds.sh

Each row's data come from its own seeded generator: the same files on every
run, a few hundred rows each, with enough signal that a small experiment
learns something.
"""
import os
import shlex
import string
import sys
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

# The knobs of a quick row, and those `make run` starts its experiment with.
SMALL = ["--accuracy", "1", "--time", "1", "--interpretability", "10"]
MAKE_RUN = ["--accuracy", "6", "--time", "2", "--interpretability", "6"]


def features(rng, n):
    """Four numbers, one with a few missing values, and a category."""
    f = pd.DataFrame({
        "x1": rng.normal(size=n).round(4),
        "x2": rng.uniform(-2, 2, size=n).round(4),
        "x3": rng.normal(size=n).round(4),
        "n4": rng.integers(0, 10, size=n),
        # Levels of unequal frequency: their frequency encoding tells them apart.
        "cat": rng.choice(["north", "south", "east", "west"], size=n, p=[0.4, 0.3, 0.2, 0.1]),
    })
    f.loc[rng.random(n) < 0.05, "x3"] = np.nan
    return f


def signal(f):
    # Each input alone carries some of it, the category's levels in the order
    # of their frequency: a model of a single feature (a small experiment's
    # first genes are drawn at random) predicts more than a constant.
    return 1.5 * f["x1"] - f["x2"] + 0.3 * f["n4"] + f["cat"].map({"north": 2.0, "south": 1.0, "east": 0.0, "west": -1.0})


def split(df, n_test, n_valid=0):
    """The last rows are the test file (and before them the validation file)."""
    n = len(df)
    train = df.iloc[: n - n_test - n_valid].reset_index(drop=True)
    valid = df.iloc[n - n_test - n_valid: n - n_test].reset_index(drop=True) if n_valid else None
    test = df.iloc[n - n_test:].reset_index(drop=True)
    return train, test, valid


def binary(codes):
    """A two-class target coded as `codes` (the second one the positive class)."""
    def make(rng):
        f = features(rng, 400)
        p = 1 / (1 + np.exp(-signal(f)))
        f["y"] = np.where(rng.random(len(f)) < p, codes[1], codes[0])
        return split(f, 100)
    return make


def multiclass(codes):
    """A target of len(codes) classes, by bands of the signal."""
    def make(rng):
        k = len(codes)
        f = features(rng, 200 + 20 * k)
        s = signal(f) + rng.normal(scale=0.5, size=len(f))
        band = np.clip(np.searchsorted(np.quantile(s, np.linspace(0, 1, k + 1)[1:-1]), s), 0, k - 1)
        f["y"] = np.array(codes, dtype=object)[band]
        # Every class in the training rows.
        return split(f, 5 * k)
    return make


def regression(target, columns=None):
    """A target computed from the signal; only `columns` of the inputs kept."""
    def make(rng):
        f = features(rng, 400)
        f["y"] = target(rng, signal(f))
        if columns is not None:
            f = f[columns + ["y"]]
        return split(f, 100)
    return make


def whole_numbers(rng, s):
    return np.round(10 + 3 * s + rng.normal(size=len(s))).astype(int)


def heavy_tail(rng, s):
    # Skewed as prices or incomes are: the logarithm's spread is about 1.2
    # (the category's effect, left out of a row's inputs, widens it). At
    # 1.5 * s, a spread of 3.5, 4 of 300 training rows lay above 285,000
    # and the RMSE of 100 test rows told only which side of the split
    # those few rows fell on.
    return np.exp(0.5 * s + rng.normal(scale=0.5, size=len(s))).round(4)


def noisy(rng, s):
    return (s + rng.normal(scale=0.3, size=len(s))).round(4)


# The numbers only: the rows that leave the category out (the row
# regression_category_frequency_only keeps it).
NUMBERS = ["x1", "x2", "x3", "n4"]


def with_date(rng):
    f = features(rng, 400)
    day = pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 730, size=len(f)), unit="D")
    f["opened"] = day.strftime("%Y-%m-%d")
    # Weekends and the later year sell more.
    f["y"] = (signal(f) + 2.0 * (day.dayofweek >= 5) + 1.0 * (day.year == 2021)
              + rng.normal(scale=0.3, size=len(f))).round(4)
    return split(f, 100)


WORDS_GOOD = ["great", "lovely", "fast", "friendly", "clean", "fresh", "helpful"]
WORDS_BAD = ["slow", "rude", "dirty", "cold", "late", "broken", "noisy"]
WORDS_ANY = ["the", "food", "staff", "room", "service", "was", "and", "very", "our", "table"]


def with_text(rng):
    f = features(rng, 400)
    good = rng.random(len(f)) < 1 / (1 + np.exp(-0.5 * signal(f)))

    def review(g):
        words = list(rng.choice(WORDS_ANY, size=5)) + list(rng.choice(WORDS_GOOD if g else WORDS_BAD, size=2))
        rng.shuffle(words)
        return " ".join(words)
    f["review"] = [review(g) for g in good]
    f["y"] = np.where(good, "good", "bad")
    return split(f, 100)


def all_missing_test_row(rng):
    train, test, _ = binary((0, 1))(rng)
    # Every feature of the first test row missing; its target kept.
    for c in test.columns:
        if c != "y":
            test[c] = test[c].astype(object)
            test.loc[0, c] = None
    return train, test, None


def wide(rng):
    n, p = 250, 300
    x = rng.normal(size=(n, p)).round(3)
    f = pd.DataFrame(x, columns=["v%03d" % i for i in range(p)])
    f["y"] = (x[:, 0] - x[:, 7] + 0.5 * x[:, 100] + rng.normal(scale=0.3, size=n)).round(4)
    return split(f, 50)


def fold_column(rng):
    train, test, _ = binary((0, 1))(rng)
    train["fold"] = np.arange(len(train)) % 3
    test["fold"] = 0
    return train, test, None


def weight_column(rng):
    train, test, _ = regression(noisy, NUMBERS)(rng)
    train["w"] = rng.choice([0.5, 1.0, 2.0], size=len(train))
    test["w"] = 1.0
    return train, test, None


def sales(rng, groups):
    """Daily sales over 150 days: a level per store, a weekly pattern, a
    trend and a price column; the last two weeks are the test file."""
    days = pd.date_range("2021-03-01", periods=150, freq="D")
    rows = []
    for g in range(groups):
        level = 20.0 * (g + 1)
        for i, d in enumerate(days):
            price = float((i * 7 + g) % 5 + 1)
            y = level + 3.0 * d.dayofweek + i / 10.0 - 0.5 * price + rng.normal(scale=0.5)
            rows.append({"date": d.strftime("%Y-%m-%d"), "store": "s%d" % g, "price": price, "sales": round(y, 3)})
    f = pd.DataFrame(rows)
    if groups == 1:
        f = f.drop(columns=["store"])
    last = days[-14].strftime("%Y-%m-%d")
    train = f[f["date"] < last].reset_index(drop=True)
    test = f[f["date"] >= last].reset_index(drop=True)
    return train, test, None


def sales_with_extras(rng):
    """The grouped sales with an integer store number beside the store, a
    float and a weight column; the groups left for the experiment to find."""
    train, test, _ = sales(rng, 3)
    for f in (train, test):
        f["store_no"] = f["store"].str[1:].astype(int)
        f["temperature"] = np.round(15 + 10 * np.sin(np.arange(len(f)) / 20.0), 2)
        f["w"] = 1.0
    train["w"] = rng.choice([0.5, 1.0, 2.0], size=len(train))
    return train, test, None


def validation_file(rng):
    f = features(rng, 500)
    p = 1 / (1 + np.exp(-signal(f)))
    f["y"] = np.where(rng.random(len(f)) < p, "yes", "no")
    return split(f, 100, n_valid=100)


def iris(rng):
    """The iris set (public, bundled with the shared data), shuffled."""
    here = os.path.dirname(os.path.abspath(__file__))
    f = pd.read_csv(os.path.join(here, "..", "data", "e2e", "iris.csv"))
    f = f.sample(frac=1.0, random_state=7).reset_index(drop=True)
    return split(f, 30)


@dataclass
class Row:
    name: str
    make: object
    target: str = "y"
    flags: list = field(default_factory=list)
    knobs: list = field(default_factory=lambda: list(SMALL))
    # The interpretation scores the test file (not for a time series).
    lumex: bool = True
    # A known engine fault: the row runs, and its failure at xfail_step (the
    # text of the step's FAILED line) is reported as expected with this reason.
    xfail: str = ""
    xfail_step: str = ""


ROWS = [
    Row(name="binary_01", make=binary((0, 1))),
    Row(name="binary_12", make=binary((1, 2))),
    Row(name="binary_minus1_1", make=binary((-1, 1))),
    Row(name="binary_true_false", make=binary(("false", "true"))),
    Row(name="binary_two_texts", make=binary(("rejected", "approved"))),
    Row(name="multiclass_0_k", make=multiclass(list(range(4)))),
    Row(name="multiclass_1_k", make=multiclass(list(range(1, 5)))),
    Row(name="multiclass_sparse_integers", make=multiclass([3, 17, 42, 100])),
    Row(name="multiclass_text", make=multiclass(["red", "green", "blue"])),
    Row(name="multiclass_26", make=multiclass(list(string.ascii_uppercase))),
    Row(name="regression_integer", flags=["--regression"],
        make=regression(whole_numbers, NUMBERS)),
    Row(name="regression_heavy_tail", make=regression(heavy_tail, NUMBERS)),
    # The same data with the category, which the search can only encode by
    # its levels' frequencies.
    Row(name="regression_category_frequency_only", make=regression(heavy_tail)),
    Row(name="date_column", make=with_date),
    Row(name="text_column", make=with_text),
    Row(name="test_row_all_missing", make=all_missing_test_row),
    Row(name="wide", make=wide),
    Row(name="fold_column", flags=["--fold-column", "fold"], make=fold_column),
    Row(name="weight_column", flags=["--weight-column", "w"], make=weight_column),
    Row(name="time_series", target="sales", lumex=False, make=lambda rng: sales(rng, 1),
        flags=["--regression", "--time-column", "date", "--forecast-horizon", "14"]),
    Row(name="time_series_groups", target="sales", lumex=False, make=lambda rng: sales(rng, 3),
        flags=["--regression", "--time-column", "date", "--time-groups-columns", "store",
               "--forecast-horizon", "14"]),
    Row(name="time_series_extra_columns", target="sales", lumex=False, make=sales_with_extras,
        flags=["--regression", "--time-column", "date", "--forecast-horizon", "14", "--weight-column", "w"]),
    Row(name="validation_file", make=validation_file),
    Row(name="iris_make_run_knobs", target="target", knobs=list(MAKE_RUN), make=iris),
]


def write_row(row, out):
    os.makedirs(out, exist_ok=True)
    seed = sum(ord(c) for c in row.name)
    train, test, valid = row.make(np.random.default_rng(seed))
    train.to_csv(os.path.join(out, "train.csv"), index=False)
    test.to_csv(os.path.join(out, "test.csv"), index=False)
    flags = list(row.knobs) + list(row.flags)
    if valid is not None:
        valid.to_csv(os.path.join(out, "valid.csv"), index=False)
    with open(os.path.join(out, "row.sh"), "w") as f:
        f.write("TARGET=%s\n" % shlex.quote(row.target))
        f.write("FLAGS=(%s)\n" % " ".join(shlex.quote(x) for x in flags))
        f.write("LUMEX=%d\n" % int(row.lumex))
        f.write("VALID=%d\n" % int(valid is not None))
        f.write("TIME_SERIES=%d\n" % int("--time-column" in row.flags))
        f.write("XFAIL=%s\n" % shlex.quote(row.xfail))
        f.write("XFAIL_STEP=%s\n" % shlex.quote(row.xfail_step))


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        print("\n".join(r.name for r in ROWS))
        return 0
    if len(argv) == 4 and argv[1] == "make":
        rows = [r for r in ROWS if r.name == argv[2]]
        if not rows:
            sys.exit("no row named %s (data_kinds.py list names them)" % argv[2])
        write_row(rows[0], argv[3])
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
