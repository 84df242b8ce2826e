#!/usr/bin/python3
"""Trims a finished experiment directory to what the report's sections read.

usage: trim_report_model_fixture.py SRC_EXPDIR DEST_BASE [--rows N] [--events FILE]

Does what trim_report_fixture.py does (run arguments, timing, summary, the
progress trace, the first N data rows, the sampling description), keeping
more of each progress record (planned iterations, scores, feature count, the
first importance table) and of the run's
result (the final model's actual and predicted values), and copies the
files the tuning, feature and model sections read: the tuning leaderboards,
the final and original feature importance, the column types and the
ensemble files (ROC tables thinned to 12 thresholds, "ensemble.txt" cut to
its description line).

The engine traces neither its model fits ("fit model") nor the steps of the
feature evolution ("Rundriver feature engineering ...") nor the final
pipeline ("make final scoring pipeline"); --events FILE appends the trace
events of FILE (one JSON list) as one "trace_events" record, so that a
fixture can show how the sections read them.
"""
import argparse
import json
import os
import shutil

p = argparse.ArgumentParser()
p.add_argument("src")
p.add_argument("dest_base")
p.add_argument("--rows", type=int, default=60)
p.add_argument("--events")
a = p.parse_args()

src, dest_base = a.src, a.dest_base
name = os.path.basename(os.path.normpath(src))
dest = os.path.join(dest_base, name)
os.makedirs(dest, exist_ok=True)


def load(n):
    with open(os.path.join(src, n)) as f:
        return json.load(f)


def dump(n, obj, indent=4):
    with open(os.path.join(dest, n), "w") as f:
        json.dump(obj, f, indent=indent)


args = load("args_do_rundriver.json")
for k in ("tmp_dir", "start_time_millis", "tmp_dir_base", "brain_dir", "run_indicator_file", "datetime_start",
          "t_start", "seed_time", "githash", "str_uuid"):
    if k in args:
        args[k] = None
with open(os.path.join(dest, "args_do_rundriver.json"), "w") as f:
    json.dump(args, f)
shutil.copy(os.path.join(src, "timing.json"), dest)
if os.path.exists(os.path.join(src, "experiment_sampling_description.json")):
    shutil.copy(os.path.join(src, "experiment_sampling_description.json"), dest)
summary = load("summary.json")
keep = ("experiment_id", "score_f_name", "valid_score", "test_score", "valid_sd", "test_sd", "aborted",
        "disable_gpus")
with open(os.path.join(dest, "summary.json"), "w") as f:
    json.dump({k: summary.get(k) for k in keep}, f)

out = []
for line in open(os.path.join(src, "experiment_progress_trace.jsonl")):
    rec = json.loads(line)
    t, d = rec["type"], rec["data"]
    if t == "rundriver":
        tables = d.get("importances") or []
        first = [{k: v[:6] for k, v in tables[0].items()}] if tables else []
        out.append({"type": t, "data": {"iteration": d.get("iteration"),
                                        "max_iterations": d.get("max_iterations"),
                                        "scores": {"iteration": (d.get("scores") or {}).get("iteration")},
                                        "score": d.get("score"), "score_mean": d.get("score_mean"),
                                        "score_sd": d.get("score_sd"), "total_features": d.get("total_features"),
                                        "importances": first}})
    elif t == "warning":
        out.append(rec)
    elif t == "done":
        r = d.get("data", d)
        kept = {k: r.get(k) for k in ("valid_score", "valid_score_sd", "test_score", "test_score_sd")}
        for k in ("valid_act_vs_pred", "test_act_vs_pred"):
            avp = r.get(k) or {}
            kept[k] = {"actual": (avp.get("actual") or [])[:15], "predicted": (avp.get("predicted") or [])[:15]}
        out.append({"type": t, "data": {"type": "rundriver_result", "data": kept}})
if a.events:
    with open(a.events) as f:
        out.append({"type": "trace_events", "data": {"trace_events": json.load(f)}})
with open(os.path.join(dest, "experiment_progress_trace.jsonl"), "w") as f:
    for r in out:
        f.write(json.dumps(r) + "\n")

for n in ("tuning_leaderboard.json", "target_transform_tuning_leaderboard.json", "ensemble_features.json",
          "features_orig.json", "experiment_column_types.json", "ensemble_model_description.json",
          "ensemble_fold_data.json", "ensemble_scores.json", "ensemble_model_params.json",
          "ensemble_gains_without_validation.json", "ensemble_gains_with_validation.json", "ensemble_gains_test.json",
          "ensemble_confusion_matrix_without_validation.json", "ensemble_confusion_matrix_with_validation.json",
          "ensemble_confusion_matrix_test.json"):
    if os.path.exists(os.path.join(src, n)):
        shutil.copy(os.path.join(src, n), dest)
for n in ("ensemble_roc_without_validation.json", "ensemble_roc_with_validation.json", "ensemble_roc_test.json"):
    if not os.path.exists(os.path.join(src, n)):
        continue
    roc = load(n)
    labels = list(next(iter(roc.values())).keys())
    step = max(1, (len(labels) + 10) // 11)
    kept = labels[::step]
    if labels[-1] not in kept:
        kept.append(labels[-1])
    dump(n, {col: {k: v[k] for k in kept} for col, v in roc.items()})
if os.path.exists(os.path.join(src, "ensemble.txt")):  # an interrupted run has none
    with open(os.path.join(src, "ensemble.txt")) as f:
        first_line = f.readline()
    with open(os.path.join(dest, "ensemble.txt"), "w") as f:
        f.write(first_line)

base_of_run = os.path.dirname(os.path.normpath(src))
# The data files lie in the data directory, or beside it when the run was
# started from there with paths relative to its working directory.
if args.get("train_data") and not os.path.exists(os.path.join(base_of_run, args["train_data"])):
    base_of_run = os.path.dirname(base_of_run)
for key in ("train_data", "valid_data", "test_data"):
    if args.get(key):
        lines = open(os.path.join(base_of_run, args[key])).read().splitlines()[: a.rows + 1]
        with open(os.path.join(dest_base, args[key]), "w") as f:
            f.write("\n".join(lines) + "\n")
