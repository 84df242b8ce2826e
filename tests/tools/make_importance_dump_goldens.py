#!/usr/bin/python3
# Makes the golden files of the importance and parameter dumps with Debian's
# pandas and tabulate: the comma-separated, text-table and JSON forms of the
# long-form tables of tests/vennelcore/models/importance_dumps_test.cpp.
# Run with Debian's python3 from the repository root; it rewrites
# tests/data/models/importance_dumps/.
import json
import os

import numpy as np
import pandas as pd
from tabulate import tabulate

OUT = "tests/data/models/importance_dumps"

# The long list of the fixture: (feature, LGain, LUnnormalized Gain, geneid).
LONG = [
    ("3_Freq:home_city", 1.0, 12.5, 3),
    ("12_Enc:zip:age.1", 0.123456, 1.54320, 12),
    ("5_age", 0.123456, 1.5432, 5),
    ("8_Text:note,big", 1e-12, 123456789.0, 8),
    ("2_Cnt:zip", 0.0, 0.0, 2),
]
DESC = {
    "3_Freq:home_city": "Frequency of home_city",
    "12_Enc:zip:age.1": "Encoding of zip, age",
    "5_age": "Temp\u00e9rature \"age\"",
    "8_Text:note,big": "Text of note",
}
ORIG = [("home_city", 0.6), ("age", 0.25), ("zip", 0.15), ("income", 0.0)]


def long_table(value_name, value_index, desc):
    rows = [(r[value_index], r[0]) for r in LONG]
    df = pd.DataFrame(rows, columns=[value_name, "Feature"])
    df = df.sort_values(value_name, ascending=False, kind="mergesort").reset_index(drop=True)
    if desc is not None:
        df["Description"] = [desc.get(str(f), "N/A") for f in df["Feature"]]
    return df


def orig_table(rows):
    df = pd.DataFrame(rows, columns=["OGain", "OFeat"][::-1])
    df = df.sort_values("OGain", ascending=False, kind="mergesort")
    out = pd.DataFrame({"Relative Importance": df["OGain"].values, "Original Feature": df["OFeat"].values})
    out["Relative Importance"] = out["Relative Importance"] / out["Relative Importance"].max()
    return out


def write_csv(df, path):
    df.to_csv(path, index=False, float_format="%.5g")


def write_tab(df, path, title="Variable Importance\n"):
    table = tabulate(df.fillna("").reset_index(drop=True), headers="keys", tablefmt="psql")
    with open(path, "w") as f:
        f.write(title)
        for line in table.split("\n"):
            f.write(line + "\n")


def write_json(df, path, key):
    with open(path, "w") as f:
        text = df.set_index(key).to_json()
        f.write(json.dumps(json.loads(text), indent=4))


def dump_set(prefix, features, coefs, orig, tab=True):
    write_csv(features, prefix + ".features.txt")
    write_csv(coefs, prefix + ".coefs.txt")
    if tab:
        write_tab(features, prefix + ".features.tab.txt")
    write_csv(orig, prefix + ".features_orig.txt")
    write_json(features, prefix + ".features.json", "Feature")
    write_json(coefs, prefix + ".coefs.json", "Feature")
    write_json(orig, prefix + ".features_orig.json", "Original Feature")


def main():
    os.makedirs(OUT, exist_ok=True)
    # An individual with importance and descriptions.
    dump_set(os.path.join(OUT, "full.iter7"), long_table("Relative Importance", 1, DESC),
             long_table("Coefficient", 2, DESC), orig_table(ORIG))
    # The same without descriptions.
    dump_set(os.path.join(OUT, "nodesc.iter0"), long_table("Relative Importance", 1, None),
             long_table("Coefficient", 2, None), orig_table(ORIG), tab=False)
    # An individual without importance (descriptions known).
    empty_f = pd.DataFrame({"Relative Importance": [], "Feature": [], "Description": []})
    empty_c = pd.DataFrame({"Coefficient": [], "Feature": [], "Description": []})
    empty_o = pd.DataFrame({"Relative Importance": [], "Original Feature": []})
    dump_set(os.path.join(OUT, "empty.iter1"), empty_f, empty_c, empty_o)

    # A model-parameter record.
    record = {"indiv_id": 3, "iter_num": 2, "accuracy": 7, "time_tolerance": 2, "interpretability": 8,
              "score": 0.8125, "score_sd": None, "training_times": 1.5, "optimal_n_estimators": 100,
              "ngenes_start": 4, "ngenes_max": None, "ngenes": 3, "ngenes_dead": 1, "nfeatures_max": 20,
              "nfeatures": 5, "booster": "gbtree", "max_depth": 6, "learning_rate": 0.05,
              "grow_policy": "depthwise", "monotone": False, "colsample_bytree": 0.8}
    df = pd.DataFrame([record]).fillna("")
    stem = os.path.join(OUT, "individual_id3.iter2")
    write_tab(df, stem + ".params.tab.txt", title="Model Parameters\n")
    with open(stem + ".params.json", "w") as f:
        f.write(json.dumps(json.loads(df.to_json()), indent=4))
    df.to_csv(stem + ".params.csv")


if __name__ == "__main__":
    main()
