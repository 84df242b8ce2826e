#!/usr/bin/python3
"""Trims a finished experiment directory to what the report loader reads.

usage: trim_report_fixture.py SRC_EXPDIR DEST_BASE [ROWS [VENNEL]]
Copies args_do_rundriver.json (machine paths blanked), timing.json, the
sampling description, the progress trace (progress records reduced to their
iteration counts and lists, warnings, the result reduced to its scores) and
the first ROWS rows of the data files named in the run arguments into
DEST_BASE/<experiment dir name>/ and DEST_BASE. The experiment's own copies
of its data (input_train.jay, input_valid.jay, input_test.jay), which the
report reads, are made from those rows with `VENNEL import` (default
build/release/vennel), as the run reads its data.
"""
import json
import os
import shutil
import subprocess
import sys

src, dest_base = sys.argv[1], sys.argv[2]
rows = int(sys.argv[3]) if len(sys.argv) > 3 else 60
vennel = sys.argv[4] if len(sys.argv) > 4 else "build/release/vennel"
name = os.path.basename(os.path.normpath(src))
dest = os.path.join(dest_base, name)
os.makedirs(dest, exist_ok=True)
args = json.load(open(os.path.join(src, "args_do_rundriver.json")))
for k in ("tmp_dir", "start_time_millis"):
    if k in args:
        args[k] = None
with open(os.path.join(dest, "args_do_rundriver.json"), "w") as f:
    json.dump(args, f)
shutil.copy(os.path.join(src, "timing.json"), dest)
sampling = os.path.join(src, "experiment_sampling_description.json")
if os.path.exists(sampling):
    shutil.copy(sampling, dest)
summary_path = os.path.join(src, "summary.json")
if os.path.exists(summary_path):
    summary = json.load(open(summary_path))
    keep = ("experiment_id", "score_f_name", "valid_score", "test_score", "valid_sd", "test_sd", "aborted", "disable_gpus")
    with open(os.path.join(dest, "summary.json"), "w") as f:
        json.dump({k: summary.get(k) for k in keep}, f)
out = []
for line in open(os.path.join(src, "experiment_progress_trace.jsonl")):
    rec = json.loads(line)
    t, d = rec["type"], rec["data"]
    if t == "rundriver":
        out.append({"type": t, "data": {"iteration": d.get("iteration"),
                                        "max_iterations": d.get("max_iterations"),
                                        "scores": {"iteration": (d.get("scores") or {}).get("iteration")}}})
    elif t == "warning":
        out.append(rec)
    elif t == "done":
        r = d.get("data", d)
        keep = {k: r.get(k) for k in ("valid_score", "valid_score_sd", "test_score", "test_score_sd")}
        out.append({"type": t, "data": {"type": "rundriver_result", "data": keep}})
with open(os.path.join(dest, "experiment_progress_trace.jsonl"), "w") as f:
    for r in out:
        f.write(json.dumps(r) + "\n")
base_of_run = os.path.dirname(os.path.dirname(os.path.normpath(src)))
for key, copy in (("train_data", "input_train.jay"), ("valid_data", "input_valid.jay"),
                  ("test_data", "input_test.jay")):
    if args.get(key):
        lines = open(os.path.join(base_of_run, args[key])).read().splitlines()[: rows + 1]
        with open(os.path.join(dest_base, args[key]), "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([vennel, "import", os.path.join(dest_base, args[key]), "-o", os.path.join(dest, copy)],
                       check=True, stdout=subprocess.DEVNULL)
