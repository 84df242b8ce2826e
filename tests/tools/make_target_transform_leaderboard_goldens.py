#!/usr/bin/python3
# Makes the golden files of the target-transform tuning leaderboard with
# Debian's pandas and tabulate: the text and JSON files of the leaderboards
# of tests/vennelcore/experiment/tuning_target_transform_test.cpp.
# Run with Debian's python3 from the repository root; it rewrites
# tests/data/experiment/tt_leaderboard/.
import json
import os
from collections import OrderedDict

import pandas as pd
from tabulate import tabulate

OUT = "tests/data/experiment/tt_leaderboard"
EPS = 1e-15

# name: (scorer label, maximize, rows of (transformer, score, score_sd, job status))
CASES = {
    "rmse_example": ("RMSE", False, [
        ("TargetTransformer_identity", 0.5, 0.03, "PASSED"),
        ("TargetTransformer_log", 0.41, 0.02, "PASSED"),
    ]),
    "unscored_row": ("RMSE", False, [
        ("TargetTransformer_identity", 0.5, 0.03, "PASSED"),
        ("TargetTransformer_unit_box", None, None, "FAILED"),
        ("TargetTransformer_log", 0.41, 0.02, "PASSED"),
        ("TargetTransformer_sqrt", None, None, None),
    ]),
    "r2_eleven": ("R2", True, [
        ("TargetTransformer_identity", 0.71, 0.01, "PASSED"),
        ("TargetTransformer_unit_box", 0.75, 0.02, "PASSED"),
        ("TargetTransformer_log", 0.6, 0.05, "PASSED"),
        ("TargetTransformer_square", 0.75, 0.03, "PASSED"),
        ("TargetTransformer_sqrt", 0.74, 0.01, "PASSED"),
        ("TargetTransformer_double_sqrt", 0.7, 0.01, "PASSED"),
        ("TargetTransformer_inverse", -0.25, 0.4, "PASSED"),
        ("TargetTransformer_Anscombe", 0.72, 0.02, "PASSED"),
        ("TargetTransformer_logit", None, None, "FAILED"),
        ("TargetTransformer_sigmoid", 0.0, 0.0, "PASSED"),
        ("TargetTransformer_identity", 0.123456789, 0.0005, "PASSED"),
    ]),
}


def leaderboard(rows, maximize):
    df = pd.DataFrame({
        "transformer": [r[0] for r in rows],
        "scores": [r[1] for r in rows],
        "scores_sd": [r[2] for r in rows],
    })
    df.insert(0, "job order", df.index)
    df["scores"] = df["scores"].astype(float)
    df["scores_sd"] = df["scores_sd"].astype(float)
    status = {i: r[3] for i, r in enumerate(rows) if r[3] is not None}
    df["job status"] = [status.get(i) for i in df["job order"]]
    best_id = df["scores"].idxmax() if maximize else df["scores"].idxmin()
    best_score = df.loc[best_id, "scores"]
    df["rel_scores"] = df["scores"] / (best_score + EPS)
    if not maximize:
        df["rel_scores"] = 1.0 / (df["rel_scores"] + EPS)
    best_sd = df.loc[best_id, "scores_sd"]
    df["z-score"] = (df["scores"] - best_score).abs() / (best_sd + EPS)
    df["isbest"] = ["*" if i == best_id else "" for i in df["job order"]]
    df = df.sort_values("scores", ascending=not maximize, kind="mergesort", na_position="last")
    df = df.fillna("")
    return df.reset_index(drop=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (label, maximize, rows) in CASES.items():
        df = leaderboard(rows, maximize)
        table = tabulate(df, headers="keys", tablefmt="psql")
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write("Target transform tuning leaderboard (scorer={}):\n".format(label))
            for line in table.split("\n"):
                f.write(line + "\n")
        text = df.to_json(orient="columns")
        with open(os.path.join(OUT, name + ".json"), "w") as f:
            f.write(json.dumps(json.loads(text, object_pairs_hook=OrderedDict), indent=4, ensure_ascii=True))


if __name__ == "__main__":
    main()
