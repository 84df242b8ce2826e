#!/usr/bin/env python3
"""Per phase of one experiment: wall, fits, the time between them, CPU.

    python3 bench/experiment_phases.py RECORDS_DIR TREE_TSV CORES [EXPERIMENT_LOG]

RECORDS_DIR holds the run's fit records (debug_model_fit_records_dir: one
JSON file per XGBoost fit with its start, end and thread count). TREE_TSV
holds the run's process tree sampled every few milliseconds, one line per
process and sample: time, pid, CPU ticks (own and reaped children's),
parent pid, title (as bench/experiment_phases.sh writes it). The driver is
the process whose parent was never sampled; its title names the phase.

Columns: wall (the phase's span), fits, fit sum (the fits' own times added
up), busy (the time in which at least one fit ran), between (wall - busy),
at once (fit sum / busy: the fits run side by side on average), wall/busy
(the phase's wall against its fit sum divided by the fits it runs at once),
threads (per fit: median, and the range), CPU (the tree's CPU time as a
share of wall x CORES), ms/round (the median fit's time per boosting round)
and the median fit's time and shape.

Fits on a custom objective or metric (LightGBM's fair, huber and mape
objectives, for instance) leave no fit record, so their time shows as time
between fits. With EXPERIMENT_LOG (tmp/vennel_experiment_<id>.log of the
run), a second table counts every model the search's phases logged, those
fits included and the cache's repeats left out: per phase and family the
models, the sum of their fit times, the features a fit saw (median and
range) and the median rounds.
"""
import glob
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runtime_estimate import fit_records  # noqa: E402


def phase(title):
    if "target_transform_tuning" in title:
        return "target tuning"
    # The system-stats thread's title can stand in the driver's for a while;
    # it carries the driver's stage after its own name.
    if "Tuning_modeling_backend" in title or "feature_tuning" in title:
        return "tuning"
    # An evolution iteration's scoring, tournament and mutation name
    # themselves, whatever stage text the driver's title carries before them.
    if "Feature_Evolution" in title or "Rundriver_feature_engineering" in title \
            or "pop_tournament" in title or "-mutating:" in title:
        return "evolution"
    if "final" in title.lower():
        return "final pipeline"
    return "other"


def read_fits(records_dir):
    fits = []
    for path in glob.glob(records_dir + "/fit_*.json"):
        with open(path) as f:
            r = json.load(f)
        fits.append((r["start"], r["end"], r["nthread"], r["train"]["rows"], r["train"]["cols"], r["rounds"]))
    fits.sort()
    return fits


def read_tree(path):
    samples = {}  # time -> (total ticks, driver title)
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 5:
                rows.append((float(parts[0]), int(parts[1]), int(parts[2]), int(parts[3]), parts[4]))
    pids = {r[1] for r in rows}
    driver = next(r[1] for r in rows if r[3] not in pids)
    for t, pid, ticks, _, title in rows:
        total, drv = samples.get(t, (0, None))
        samples[t] = (total + ticks, title if pid == driver else drv)
    return sorted((t, ticks, title) for t, (ticks, title) in samples.items() if title is not None)


def segments(samples):
    """[start, end, phase] spans of the driver's titles, consecutive samples merged."""
    out = []
    for (t, _, title), (t2, _, _) in zip(samples, samples[1:]):
        ph = phase(title)
        if out and out[-1][2] == ph and abs(out[-1][1] - t) < 1e-9:
            out[-1][1] = t2
        else:
            out.append([t, t2, ph])
    return out


def union_within(intervals, lo, hi):
    total, cur_s, cur_e = 0.0, None, None
    for s, e in sorted((max(s, lo), min(e, hi)) for s, e in intervals if e > lo and s < hi):
        if cur_e is None or s > cur_e:
            if cur_e is not None:
                total += cur_e - cur_s
            cur_s, cur_e = s, e
        else:
            cur_e = max(cur_e, e)
    if cur_e is not None:
        total += cur_e - cur_s
    return total


def main():
    fits = read_fits(sys.argv[1])
    samples = read_tree(sys.argv[2])
    cores = int(sys.argv[3])
    hz = os.sysconf("SC_CLK_TCK")
    segs = segments(samples)
    order, stats = [], {}
    for s, e, ph in segs:
        if ph not in stats:
            order.append(ph)
            stats[ph] = {"wall": 0.0, "busy": 0.0, "cpu": 0.0, "fits": []}
        stats[ph]["wall"] += e - s
    # A fit belongs to the phase its middle falls in (the last one after
    # the sampled span); a phase is busy while one of its own fits runs.
    for f in fits:
        mid = (f[0] + f[1]) / 2
        ph = next((p for s, e, p in segs if s <= mid < e), segs[-1][2] if segs else "other")
        if ph not in stats:
            order.append(ph)
            stats[ph] = {"wall": 0.0, "busy": 0.0, "cpu": 0.0, "fits": []}
        stats[ph]["fits"].append(f)
    for s, e, ph in segs:
        stats[ph]["busy"] += union_within([(f[0], f[1]) for f in stats[ph]["fits"]], s, e)
    for (t, ticks, title), (t2, ticks2, _) in zip(samples, samples[1:]):
        stats[phase(title)]["cpu"] += max(0, ticks2 - ticks) / hz

    head = f"{'phase':15s} {'wall s':>8s} {'fits':>5s} {'fit sum s':>10s} {'busy s':>8s} {'between s':>10s} " \
           f"{'at once':>7s} {'wall/busy':>9s} {'threads':>9s} {'CPU %':>6s} {'ms/round':>8s}  median fit (rows x cols)"
    print(head)
    total = {"wall": 0.0, "busy": 0.0, "cpu": 0.0, "fits": []}
    for ph in order + ["all"]:
        st = stats[ph] if ph != "all" else total
        if ph != "all":
            for k in ("wall", "busy", "cpu"):
                total[k] += st[k]
            total["fits"] += st["fits"]
        fs = st["fits"]
        fit_sum = sum(f[1] - f[0] for f in fs)
        busy = st["busy"]
        at_once = fit_sum / busy if busy > 0 else 0.0
        ratio = f"{st['wall'] / busy:9.2f}" if busy > 0 else f"{'-':>9s}"
        if fs:
            th = [f[2] for f in fs]
            threads = f"{int(statistics.median(th))} ({min(th)}-{max(th)})"
            dur = sorted(fs, key=lambda f: f[1] - f[0])[len(fs) // 2]
            median_fit = f"{1000 * (dur[1] - dur[0]):.0f} ms ({dur[3]} x {dur[4]})"
            per_round = f"{statistics.median(1000 * (f[1] - f[0]) / max(1, f[5]) for f in fs):8.2f}"
        else:
            threads, median_fit, per_round = "-", "-", f"{'-':>8s}"
        cpu = 100 * st["cpu"] / (st["wall"] * cores) if st["wall"] > 0 else 0.0
        print(f"{ph:15s} {st['wall']:8.1f} {len(fs):5d} {fit_sum:10.1f} {busy:8.1f} {st['wall'] - busy:10.1f} "
              f"{at_once:7.2f} {ratio} {threads:>9s} {cpu:6.0f} {per_round}  {median_fit}")
    if len(sys.argv) > 4 and os.path.exists(sys.argv[4]):
        print_logged_models(sys.argv[4])


def print_logged_models(log_path):
    groups = fit_records(log_path, skip_cached=True)
    names = {"transform": "target tuning", "tuning": "tuning", "evolution": "evolution"}
    print(f"{'logged models':15s} {'family':9s} {'models':>6s} {'fit sum s':>10s} {'features':>16s} {'rounds':>7s}")
    for phase in ("transform", "tuning", "evolution"):
        rows = sorted((fam, fits) for (ph, fam), fits in groups.items() if ph == phase)
        for fam, fits in rows + [("all", [f for _, fs in rows for f in fs])] if len(rows) > 1 else rows:
            feats = [f[1] for f in fits]
            span = f"{int(statistics.median(feats))} ({min(feats)}-{max(feats)})"
            print(f"{names[phase]:15s} {fam:9s} {len(fits):6d} {sum(f[2] for f in fits):10.1f} {span:>16s} "
                  f"{int(statistics.median(f[0] for f in fits)):7d}")


if __name__ == "__main__":
    main()
