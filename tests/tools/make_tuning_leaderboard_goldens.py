#!/usr/bin/python3
"""Renders the model and feature tuning leaderboards of the cases in
tests/data/experiment/tuning_leaderboard/cases.json with pandas and
tabulate, the way the tuning builds, marks, sorts and writes its table.

Run with Debian's interpreter (python3-pandas 1.5.3, python3-tabulate 0.8.9):
    /usr/bin/python3 tests/tools/make_tuning_leaderboard_goldens.py
Writes <case>.txt, <case>.json and <case>_simple.txt beside the cases, and
<case>_choice.json with the chosen row and its counts.
"""
import json
import math
import os

import numpy as np
import pandas as pd
from tabulate import tabulate

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "experiment",
                    "tuning_leaderboard")


def none_to_nan(x):
    return np.nan if x is None else x


def build(case):
    rows = case["rows"]
    maximize = case["maximize"]
    eps = 1e-15
    df = pd.concat([pd.DataFrame([r["special_parms"]]) for r in rows])
    df.reset_index(drop=True, inplace=True)
    df.insert(0, "job order", df.index)
    job_status = {int(k): v for k, v in case["job_status"].items()}
    df.insert(1, "job status", pd.Series(job_status, dtype=object))
    df["max_depth"] = df["max_depth"].astype(float)
    df["max_leaves"] = df["max_leaves"].astype(float)
    df["scores"] = [none_to_nan(r["score"]) for r in rows]
    df["scores_sd"] = [none_to_nan(r["score_sd"]) for r in rows]
    df["training_times"] = [none_to_nan(r["training_time"]) for r in rows]
    df["rel_time"] = df["training_times"] / (df["training_times"].max() + eps)
    trees = []
    for r in rows:
        x = np.array([np.nan if v is None else v for v in r["optimal_n_estimators"]], dtype=float)
        x = np.nan_to_num(x)
        m = np.mean(x) if len(x) else np.nan
        if np.isnan(m):
            m = 0
        trees.append(int(math.ceil(m)))
    df["optimal_n_estimators"] = trees
    df["rel_optimal_n_estimators"] = df["optimal_n_estimators"] / (df["optimal_n_estimators"].max() + eps)
    df["ngenes_start"] = [r["ngenes_start"] for r in rows]
    df["ngenes_max"] = [r["ngenes_max"] for r in rows]
    df["ngenes"] = [r["ngenes"] for r in rows]
    df["nfeatures_max"] = [r["nfeatures_max"] for r in rows]
    df["nfeatures"] = [r["nfeatures"] if r["nfeatures"] is not None else 0 for r in rows]
    best_id = df["scores"].idxmax() if maximize else df["scores"].idxmin()
    df["rel_scores"] = df["scores"] / (df.loc[best_id, "scores"] + eps)
    if not maximize:
        df["rel_scores"] = 1.0 / (df["rel_scores"] + eps)
    df["complexity"] = (df["max_depth"] ** 2.5) * df["rel_optimal_n_estimators"]
    if "grow_policy" in df.columns:
        m = df["grow_policy"] == "lossguide"
        df.loc[m, "complexity"] = df.loc[m, "max_leaves"] * df.loc[m, "rel_optimal_n_estimators"]
    if "n_lambda" in df.columns:
        m = df["booster"] == "gblinear"
        df.loc[m, "complexity"] = 10.0 * df.loc[m, "n_lambda"]
    df["complexity"] = df["ngenes"] * df["complexity"]
    best_score = df.loc[best_id, "scores"]
    best_score_sd = df.loc[best_id, "scores_sd"]
    df["z-score"] = np.abs(df["scores"] - best_score) / (best_score_sd + eps)
    return df, best_id


def choose(df, case):
    acc = case["accuracy"]
    tol = 2.0
    if acc >= 5:
        tol = 1.0
    if acc >= 6:
        tol = 0.75
    if acc >= 7:
        tol = 0.5
    if acc >= 8:
        tol = 0.35
    if acc >= 9:
        tol = 0.25
    if acc == 10:
        tol = 0.001
    tol *= 0.1 if (case["classes"] == 1 or case["time_series"]) else 0.5
    cand = df[df["z-score"] <= tol]
    col = "complexity" if case["seeded"] else "rel_time"
    vals = cand[col].astype(np.float32)
    best_id = vals.idxmin()
    df["isbest"] = ["*" if i == best_id else "" for i in df.index]
    good = list(cand.index)
    df["good"] = ["+" if i in good else "" for i in df.index]
    df = df.sort_values("scores", ascending=not case["maximize"], kind="mergesort", na_position="last")
    row = df.loc[best_id]
    choice = {"best_id": int(best_id), "tol": tol, "good_enough_ids": [int(i) for i in good],
              "optimal_n_estimators": int(row["optimal_n_estimators"]),
              "best_ngenes": int(row["ngenes"]), "best_nfeatures": int(row["nfeatures"])}
    return df, choice


def write(df, case, name):
    header = "Model and feature tuning leaderboard (scorer={}):\n".format(case["scorer"])
    df = df.fillna("")
    df.reset_index(drop=True, inplace=True)
    leaderboard = tabulate(df, headers="keys", tablefmt="psql", showindex=False)
    with open(os.path.join(HERE, name + ".txt"), "w") as f:
        f.write(header)
        for line in leaderboard.split("\n"):
            f.write(line + "\n")
    with open(os.path.join(HERE, name + ".json"), "w") as f:
        f.write(json.dumps(json.loads(df.to_json()), indent=4))
    simple = df.copy(deep=True)
    simple = simple.drop(columns=["rel_time", "ngenes_start", "ngenes_max", "ngenes", "nfeatures_max",
                                  "job status", "rel_scores", "complexity", "z-score"])
    simple = simple.loc[:, (simple != simple.iloc[0]).any()]
    with open(os.path.join(HERE, name + "_simple.txt"), "w") as f:
        f.write(header)
        for line in tabulate(simple, headers="keys", tablefmt="psql", showindex=False).split("\n"):
            f.write(line + "\n")


def main():
    with open(os.path.join(HERE, "cases.json")) as f:
        cases = json.load(f)
    for name, case in cases.items():
        df, _ = build(case)
        df, choice = choose(df, case)
        write(df, case, name)
        with open(os.path.join(HERE, name + "_choice.json"), "w") as f:
            f.write(json.dumps(choice, indent=4))


if __name__ == "__main__":
    main()
