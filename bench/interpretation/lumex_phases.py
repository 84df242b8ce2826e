#!/usr/bin/python3
"""Where the wall of `vennel lumex` on an experiment goes, phase by phase.

    /usr/bin/python3 bench/interpretation/lumex_phases.py VENNEL EXPERIMENT_DIR TRAIN_CSV TARGET
        [--id ID] [--cores N] [--results FILE] [-- EXTRA LUMEX ARGUMENTS]

Runs `vennel lumex --model EXPERIMENT_DIR/fitted_model.pickle --target TARGET
--train TRAIN_CSV` at TORVANE_MAX_CORES=N (default 4), timing each progress
line the run prints on standard output as it arrives. A phase runs from the
first line of its step (the message up to its first colon, with the record's
type; a step reported again starts no phase) to the first line of the next
step; the interpretation job's steps are
polled once a second, so a phase shorter than that may be merged into its
neighbour. Prints one row per phase (seconds, share of the wall), then the
wall, the process tree's CPU seconds and the host load at the start and at
the end; --results FILE appends the same rows as TSV (run id, phase,
seconds, cores, load at start), so figures of one change can be set beside
the next. The interpretation directory (lumex_experiment_ID beside the
experiment) must not exist yet: --id names a fresh one (default
"phases_<time>").
"""
import argparse
import datetime
import json
import os
import resource
import subprocess
import sys
import time

# Lines of the interpretation's own log (vennel_experiment_ID.log) that
# split the engine's scoring step, which sends one progress record for all of it.
LOG_MARKS = [
    ("pred_contribs=False", "engine: predictions"),
    ("pred_contribs=True", "engine: Shapley values"),
    ("Saving Shapley data", "engine: writing the Shapley files"),
]


def log_marks(path):
    marks = []
    if not os.path.exists(path):
        return marks
    with open(path, errors="replace") as f:
        for line in f:
            for needle, name in LOG_MARKS:
                if needle in line:
                    try:
                        at = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f")
                    except ValueError:
                        continue
                    marks.append((at.timestamp(), name))  # the log's clock is local time
                    break
    return marks


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def step_of(record):
    progress = record.get("progress")
    if not isinstance(progress, dict):
        return None
    kind = progress.get("type")
    data = progress.get("data")
    if kind == "update" and progress.get("message"):
        return "engine: %s" % str(progress["message"]).rstrip(".")
    if kind in ("qiro", "lumex") and isinstance(data, dict):
        msg = str(data.get("msg") or "(no message)")
        return "%s: %s" % (kind, msg.split(":", 1)[0].rstrip("."))
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vennel")
    ap.add_argument("experiment_dir")
    ap.add_argument("train")
    ap.add_argument("target")
    ap.add_argument("--id", default="phases_%d" % int(time.time()))
    ap.add_argument("--cores", type=int, default=4)
    ap.add_argument("--results")
    ap.add_argument("extra", nargs="*")
    a = ap.parse_args()

    cmd = [a.vennel, "lumex", "--model", os.path.join(a.experiment_dir, "fitted_model.pickle"),
           "--target", a.target, "--train", a.train, "--id", a.id] + a.extra
    env = dict(os.environ, TORVANE_MAX_CORES=str(a.cores))
    load_start = load()
    start = time.monotonic()
    wall_start = time.time()
    marks = []  # (seconds since start, step)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    for line in proc.stdout:
        now = time.monotonic() - start
        try:
            step = step_of(json.loads(line))
        except ValueError:
            continue
        if step:
            marks.append((now, step))
    err = proc.stderr.read()
    status = proc.wait()
    wall = time.monotonic() - start
    load_end = load()
    folder = os.path.join(os.path.dirname(os.path.abspath(a.experiment_dir.rstrip("/"))), "lumex_experiment_" + a.id)
    for at, name in log_marks(os.path.join(folder, "vennel_experiment_%s.log" % a.id)):
        marks.append((at - wall_start, name))
    marks.sort(key=lambda m: m[0])
    # A step reported again (each block of rows, each poll) goes on; it starts no phase.
    seen = set()
    marks = [m for m in marks if not (m[1] in seen or seen.add(m[1]))]
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = usage.ru_utime + usage.ru_stime
    if status != 0:
        sys.stderr.write(err[-3000:])
        sys.exit("vennel lumex failed with status %d" % status)

    rows = []
    if marks:
        rows.append(("start (loading the model, reading the rows)", marks[0][0]))
    for k, (at, step) in enumerate(marks):
        end = marks[k + 1][0] if k + 1 < len(marks) else wall
        rows.append((step, end - at))
    width = max([len(r[0]) for r in rows] + [5])
    print("%-*s %9s %6s" % (width, "phase", "seconds", "share"))
    for name, secs in rows:
        print("%-*s %9.1f %5.1f%%" % (width, name, secs, 100.0 * secs / wall if wall else 0.0))
    print("%-*s %9.1f" % (width, "wall", wall))
    print("cpu %.1f s (%.2f cores on average), cores %d, load %s at the start, %s at the end"
          % (cpu, cpu / wall if wall else 0.0, a.cores, load_start, load_end))
    if a.results:
        new = not os.path.exists(a.results)
        with open(a.results, "a") as out:
            if new:
                out.write("run\tphase\tseconds\tcores\tload_start\n")
            for name, secs in rows + [("wall", wall), ("cpu", cpu)]:
                out.write("%s\t%s\t%.2f\t%d\t%s\n" % (a.id, name, secs, a.cores, load_start))


if __name__ == "__main__":
    main()
