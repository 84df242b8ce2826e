#!/usr/bin/python3
"""Reference streams of NumPy's legacy RandomState and Python's random module.

Run with Debian's own interpreter (it sees python3-numpy):
    /usr/bin/python3 tests/tools/make_rng_fixtures.py tests/data/rng
Each case starts from a freshly seeded generator and records the results of a
sequence of calls on that one generator, so tests also check the draw order
between calls (the cached normal value, for instance).
"""
import json
import os
import random
import sys

import numpy as np

SEEDS = [0, 42, 1234]


def numpy_cases(seed):
    def fresh():
        return np.random.RandomState(seed)

    cases = {}
    r = fresh()
    cases["random_sample"] = [r.random_sample(7).tolist(), r.random_sample()]
    r = fresh()
    cases["randint_small"] = [r.randint(0, 10, size=20).tolist(), [int(r.randint(0, 100)) for _ in range(3)]]
    r = fresh()
    cases["randint_large"] = [r.randint(0, 2**40, size=10).tolist(), r.randint(-2**40, 7, size=5).tolist(),
                              r.randint(-2**62, 2**62, size=4).tolist()]
    r = fresh()
    cases["randint_negative"] = [r.randint(-5, 5, size=10).tolist(), r.randint(-3, -1, size=6).tolist()]
    r = fresh()
    cases["randint_mask_edges"] = [r.randint(0, 2**32, size=4).tolist(), r.randint(0, 2**32 + 1, size=4).tolist(),
                                   r.randint(0, 1, size=3).tolist(), r.randint(0, 2**31 + 1, size=4).tolist()]
    r = fresh()
    cases["choice_replace"] = [r.choice(10, 5).tolist(), int(r.choice(7))]
    r = fresh()
    cases["choice_no_replace"] = [r.choice(10, 5, replace=False).tolist(), r.choice(4, 4, replace=False).tolist()]
    r = fresh()
    pop = [10, 20, 30, 40, 50]
    p = [0.1, 0.2, 0.3, 0.15, 0.25]
    cases["choice_p_replace"] = [r.choice(pop, 8, p=p).tolist(), r.choice(pop, 3).tolist()]
    r = fresh()
    p_zero = [0.0, 0.05, 0.0, 0.5, 0.05, 0.1, 0.0, 0.3]
    cases["choice_p_no_replace"] = [r.choice(5, 3, replace=False, p=p).tolist(),
                                    r.choice(8, 5, replace=False, p=p_zero).tolist()]
    r = fresh()
    x = list(range(15))
    r.shuffle(x)
    y = list(range(2))
    r.shuffle(y)
    cases["shuffle"] = [x, y]
    r = fresh()
    cases["permutation"] = [r.permutation(12).tolist(), r.permutation([5, 6, 7, 8]).tolist()]
    r = fresh()
    cases["normal"] = [r.normal(1.5, 2.0, 5).tolist(), r.normal(0.0, 1.0, 4).tolist(), r.standard_normal(3).tolist(),
                       float(r.normal())]
    r = fresh()
    cases["uniform"] = [r.uniform(-2.0, 3.0, 6).tolist(), float(r.uniform())]
    r = fresh()
    cases["interleaved"] = [r.random_sample(3).tolist(), r.normal(0, 1, 1).tolist(), r.randint(0, 5, 3).tolist(),
                            r.normal(0, 1, 1).tolist(), r.rand(2).tolist()]
    st = fresh().get_state()
    cases["state"] = {"key_head": st[1][:4].tolist(), "key_tail": st[1][-2:].tolist(), "pos": int(st[2])}
    return cases


def numpy_array_seed():
    r = np.random.RandomState([1, 2, 3])
    st = r.get_state()
    return {"seed": [1, 2, 3], "random_sample": r.random_sample(4).tolist(),
            "key_head": st[1][:4].tolist(), "pos": int(st[2])}


def python_cases(seed):
    def fresh():
        return random.Random(seed)

    cases = {}
    r = fresh()
    cases["random"] = [r.random() for _ in range(5)]
    r = fresh()
    cases["randint"] = [[r.randint(0, 10) for _ in range(10)], [r.randint(-1000, 10**12) for _ in range(5)],
                        [r.randrange(0, 100, 7) for _ in range(5)], [r.randrange(10, 0, -3) for _ in range(3)],
                        [r.randrange(16) for _ in range(5)]]
    r = fresh()
    seq = ["a", "b", "c", "d", "e", "f", "g"]
    cases["choice"] = [r.choice(seq) for _ in range(6)]
    r = fresh()
    x = list(range(20))
    r.shuffle(x)
    cases["shuffle"] = x
    r = fresh()
    cases["sample"] = [r.sample(range(10), 3), r.sample(range(100), 3), r.sample(range(30), 10),
                       r.sample(range(1000), 20), r.sample(range(50), 50), r.sample(range(86), 10),
                       r.sample(range(85), 10)]
    r = fresh()
    cases["gauss"] = [[r.gauss(0.0, 1.0) for _ in range(5)], [r.gauss(2.0, 0.5) for _ in range(2)]]
    r = fresh()
    cases["getrandbits"] = [r.getrandbits(k) for k in (1, 5, 32, 33, 64)]
    r = fresh()
    cases["uniform"] = [r.uniform(1.0, 5.0) for _ in range(3)]
    st = fresh().getstate()
    cases["state"] = {"key_head": list(st[1][:4]), "pos": st[1][-1]}
    return cases


def python_odd_seeds():
    out = {}
    for seed in (-42, 2**40 + 5, 2**63 - 1):
        r = random.Random(seed)
        out[str(seed)] = [r.random() for _ in range(3)]
    return out


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
    os.replace(tmp, path)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "rng")
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "numpy_legacy.json"), {
        "numpy_version": np.__version__,
        "seeds": {str(s): numpy_cases(s) for s in SEEDS},
        "array_seed": numpy_array_seed(),
    })
    write(os.path.join(out_dir, "python_random.json"), {
        "python_version": sys.version.split()[0],
        "seeds": {str(s): python_cases(s) for s in SEEDS},
        "odd_seeds": python_odd_seeds(),
    })


if __name__ == "__main__":
    main()
