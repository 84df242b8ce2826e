#!/usr/bin/python3
# Records the seeded draws of the tuning population's candidate loop with
# NumPy's and Python's process-wide generators: the seed, then per trial the
# uniform draw (not when prob_tune_model_vs_features is 0.5), the shuffle of
# the backend list after its first pass, and the draws of the stand-in
# neighbours of tests/vennelcore/experiment/tuning_population_test.cpp
# (special parameters: one randint(0, 1000); gene options: one randint(0, 4)
# unless the best is asked for). Run with Debian's python3 from the
# repository root; it rewrites tests/data/experiment/tuning_draws.json.
import copy
import json
import random

import numpy as np

BACKENDS = [("gbtree", "", "hist"), ("gblinear", "", ""), ("ftrl", "", "")]
CASES = [
    {"seed": 1234, "p": 0.5, "size": 5},
    {"seed": 77, "p": 0.3, "size": 6},
    {"seed": 5, "p": 1.0, "size": 4},
    {"seed": 9, "p": 0.0, "size": 2},
]


def run(seed, p, size):
    np.random.seed(seed)
    random.seed(seed)
    random_state = int(np.random.randint(0, 2147483647))
    param = {"booster": "gbtree", "learning_rate": 0.1}
    backends = list(BACKENDS)
    kept = []
    special = {}
    genes = {}
    for trial in range(max(10, 10 * size)):
        new = param
        if trial > len(backends) - 1:
            random.shuffle(backends)
            choice, origin = backends[0], "RANDOM"
        else:
            choice, origin = backends[trial], "SEQUENCE"
        new["model_origin"] = origin
        new["booster"], new["updater"], new["tree_method"] = choice
        get_best = trial == 0
        sample = np.random.uniform() if p != 0.5 else 0
        if trial == 0 or p >= sample or p == 0.5 or choice[0] != special["booster"]:
            special = {"booster": choice[0], "max_depth": int(np.random.randint(0, 1000)), "best": get_best}
        new = dict(new)
        new.update(special)
        if trial == 0 or p < sample or p == 0.5:
            genes = {"ngene": 4 if get_best else [1, 2, 3, 4][int(np.random.randint(0, 4))]}
        new = dict(new)
        new.update(genes)
        if new not in kept:
            kept.append(copy.deepcopy(new))
        if len(kept) == size:
            break
    return {"random_state": random_state, "candidates": kept, "param": param,
            "after": float(np.random.random_sample()), "after_python": random.random()}


def main():
    out = []
    for c in CASES:
        r = run(c["seed"], c["p"], c["size"])
        r.update(c)
        out.append(r)
    with open("tests/data/experiment/tuning_draws.json", "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
