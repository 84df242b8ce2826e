#!/usr/bin/env python3
"""Where an experiment's time goes while no model fit runs.

    python3 bench/experiment/fit_gaps.py RECORDS_DIR TITLES_TSV

RECORDS_DIR holds the fit records of a run (debug_model_fit_records_dir: one
JSON file per XGBoost fit with its start and end). TITLES_TSV holds the
process titles of the run's processes sampled every few milliseconds, one
line per process and sample: time, pid, CPU ticks, parent pid, title (as
bench/experiment/fit_gaps.sh writes it). The driver is the one process whose parent is
not itself sampled, or that process's child when the run went through a
wrapper such as perf.

Prints the fit span (first fit start to last fit end), the time inside it
in which no fit ran, that time split by the phase of the run and by what the
driver's title said it was doing, and, per batch of the search, the medians
and sums of: the train stage's start to its first fit, its last fit to the
stage's end, the score stage, the munge stage and the driver's time between
stages.
"""
import bisect
import collections
import glob
import json
import re
import sys


def fit_intervals(records_dir):
    fits = []
    for path in glob.glob(records_dir + "/fit_*.json"):
        with open(path) as f:
            r = json.load(f)
        fits.append((r["start"], r["end"]))
    fits.sort()
    busy = []
    for s, e in fits:
        if busy and s <= busy[-1][1]:
            busy[-1][1] = max(busy[-1][1], e)
        else:
            busy.append([s, e])
    return fits, busy


def read_titles(path):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 5:
                rows.append((float(parts[0]), int(parts[1]), int(parts[3]), parts[4]))
    pids = {r[1] for r in rows}
    roots = {r[2] for r in rows} - pids
    driver = next(r[1] for r in rows if r[2] in roots)
    if not re.match(r"^@*vennel", next(r[3] for r in rows if r[1] == driver)):
        driver = next(r[1] for r in rows if r[2] == driver)
    return rows, driver


def phase(title):
    if "Tuning_modeling_backend" in title:
        return "tuning"
    if "Feature_Evolution" in title:
        return "evolution"
    if "final" in title.lower():
        return "final pipeline"
    return "other"


STAGE = re.compile(r"_(munge|train|score)-running")
WAITING = ("poolfinish", "getresult", "Wait in subproc", "wait_for_completion")


def stage(title):
    m = STAGE.search(title)
    if m:
        return m.group(1)
    if "final" in title.lower():
        return "final"
    return "between"


def cause(title):
    s = stage(title)
    waiting = any(w in title for w in WAITING)
    if s in ("munge", "train", "score"):
        return f"{s} stage, " + ("waiting on its workers" if waiting else "driver")
    if s == "final":
        return "final pipeline, " + ("waiting on its workers" if waiting else "driver")
    if "mutating" in title:
        return "mutation"
    return "driver between stages (checkpoint, progress, next individual)"


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2] if xs else 0.0


def main():
    fits, busy = fit_intervals(sys.argv[1])
    rows, driver = read_titles(sys.argv[2])
    gaps = [(busy[i][1], busy[i + 1][0]) for i in range(len(busy) - 1)]
    span = busy[-1][1] - busy[0][0]
    nofit = sum(b - a for a, b in gaps)
    print(f"fits {len(fits)}; fit span {span:.2f} s; no fit running {nofit:.2f} s ({100 * nofit / span:.1f} %)")

    drv = [(t, title) for t, pid, _, title in rows if pid == driver]
    times = [t for t, _ in drv]
    by = collections.Counter()
    for i, (t, title) in enumerate(drv):
        g = bisect.bisect_right(gaps, (t, float("inf"))) - 1
        if not (g >= 0 and gaps[g][0] <= t < gaps[g][1]):
            continue
        step = min((times[i + 1] - t) if i + 1 < len(times) else 0.02, 0.1)
        by[(phase(title), cause(title))] += step
    phases = collections.Counter()
    for (ph, _), v in by.items():
        phases[ph] += v
    for ph, v in phases.most_common():
        print(f"  {ph}: {v:.2f} s")
        for (p2, c), v2 in sorted(by.items(), key=lambda kv: -kv[1]):
            if p2 == ph and v2 >= 0.01:
                print(f"    {v2:6.2f} s  {c}")

    spans = []
    for t, title in drv:
        s = stage(title)
        if spans and spans[-1][2] == s:
            spans[-1][1] = t
        else:
            spans.append([t, t, s])
    parts = collections.defaultdict(list)
    starts = [f[0] for f in fits]
    for a, b, s in spans:
        if s == "train":
            lo = bisect.bisect_left(starts, a - 0.03)
            hi = bisect.bisect_right(starts, b + 0.03)
            inside = fits[lo:hi]
            if inside:
                parts["train stage start -> first fit"].append(max(0.0, inside[0][0] - a))
                parts["last fit end -> train stage end"].append(max(0.0, b - max(e for _, e in inside)))
        elif s in ("score", "munge"):
            parts[f"{s} stage"].append(b - a)
        elif s == "between":
            parts["driver between stages"].append(b - a)
    print("per batch (title sampling resolution):")
    for name, xs in parts.items():
        print(f"  {name:34s} n {len(xs):3d}  median {1000 * median(xs):5.0f} ms  sum {sum(xs):6.2f} s")


if __name__ == "__main__":
    main()
