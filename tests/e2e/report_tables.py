#!/usr/bin/python3
"""The report's tables against the experiment's own files and data:
    report_tables.py EXPERIMENT_DIR TRAIN_CSV TEST_CSV TARGET [DOCX_HTML]
the scores (ensemble_scores.json; the test AUC of a two-class experiment
recomputed from test_preds.csv), the data overview (the files' shapes), the
target and the training data's missing values (the training file), and the
final features (ensemble_features.txt). With DOCX_TEXT (the DOCX report as
pandoc's plain text), every value checked is also in the DOCX's text, in
the same order. Exits non-zero naming the first table that differs."""
import json
import re
import sys

import numpy as np
import pandas as pd

exp, train_csv, test_csv, target = sys.argv[1:5]
md = open(exp + "/report/report.md").read()
train, test = pd.read_csv(train_csv), pd.read_csv(test_csv)
# The values checked, in the report's order, to be found in the DOCX too.
seen = []


# Where the table checked now stands in the report.
where = [0]


def table(heading):
    """The rows (lists of cell texts) of the first table under `heading`."""
    at = md.find("\n" + heading + "\n")
    where[0] = at
    if at < 0:
        sys.exit("the report has no %r" % heading)
    rows = []
    for line in md[at + len(heading) + 2:].splitlines():
        if line.startswith("|"):
            rows.append([c.strip().replace("\\_", "_") for c in line.strip().strip("|").split("|")])
        elif rows:
            break
        elif line.startswith("#"):
            sys.exit("no table under %r" % heading)
    return rows[0], [r for r in rows[2:]]


def same(what, got, want, in_docx=True):
    if got != want:
        sys.exit("report, %s: %r where the experiment has %r" % (what, got, want))
    if in_docx:
        seen.append((where[0], len(seen), got))


def num(text):
    return float(text.replace(",", "").rstrip("%"))


# Scores: every scorer's four numbers as the experiment stored them.
head, rows = table("### Scores")
scores = json.load(open(exp + "/ensemble_scores.json"))
for row in rows:
    scorer = row[0]
    for column, cell in zip(head[3:], row[3:]):
        stored = scores[column][scorer]
        want = "%.3f" % float(stored) if stored not in ("", None) else ""
        same("%s %s" % (scorer, column), cell, want)
optimized = [r[0] for r in rows if r[1] == "*"]
if len(optimized) != 1:
    sys.exit("report, scores: %d optimized scorers" % len(optimized))
# The performance table repeats the optimized scorer's two scores.
head, perf = table("### Performance")
by_name = {r[0]: r for r in rows}
same("performance validation", perf[0][1], by_name[optimized[0]][3])
if len(perf) > 1:
    same("performance test", perf[1][1], by_name[optimized[0]][5])

# The test AUC of a two-class experiment, from its own test predictions.
preds = pd.read_csv(exp + "/test_preds.csv")
if optimized[0] == "AUC" and preds.shape[1] == 2:
    positive = preds.columns[1].split(".", 1)[1]
    y = (test[target].astype(str) == positive).values
    p = preds.values[:, 1]
    ranks = pd.Series(p).rank().values
    auc = (ranks[y].sum() - y.sum() * (y.sum() + 1) / 2) / (y.sum() * (~y).sum())
    same("test AUC from test_preds.csv", by_name["AUC"][5], "%.3f" % auc, in_docx=False)

# Data overview: rows and columns of each file.
head, rows = table("## Data Overview")
files = {"training": train, "testing": test}
for row in rows:
    if row[0] in files:
        f = files[row[0]]
        same("%s rows" % row[0], num(row[2]), float(len(f)))
        same("%s columns" % row[0], num(row[3]), float(f.shape[1]))

# The target of the training data.
head, rows = table("### Target")
y = train[target].astype(str)
counts = y.value_counts()
same("target unique", int(num(rows[0][1])), int(y.nunique()))
same("target top", rows[0][2], str(counts.index[0]))
same("target top count", int(num(rows[0][3])), int(counts.iloc[0]))

# Missing values of the training data, per column.
at = md.index("\n### Training Data\n")
where[0] = at
sub = md[at:md.index("\n### ", at + 5)]
m = re.search(r"\| Feature Name +\| +Total Missing \|\n\|[^\n]*\n((?:\|[^\n]*\n)+)", sub)
if m:
    for line in m.group(1).splitlines():
        name, count = [c.strip().replace("\\_", "_") for c in line.strip("|").split("|")]
        same("missing values of %s" % name, int(num(count)), int(train[name].isna().sum()))

# Final features: names and relative importances, in the final model's order.
head, rows = table("### Final Features")
features = pd.read_csv(exp + "/ensemble_features.txt")
for row, (_, f) in zip(rows, features.iterrows()):
    same("final feature", row[0], f["Feature"].replace(":", ": "))
    same("importance of %s" % f["Feature"], row[-1], "%.3f" % f["Relative Importance"])

print("report: %d values of the scores, performance, data overview, target, missing values and final "
      "features tables as the experiment's files and data" % len(seen))

if len(sys.argv) > 5:
    # The DOCX's tables hold the same values in the same order: its cells (as
    # pandoc's HTML has them) in order, a number within the Markdown's
    # rounding (the DOCX shows the stored digits).
    import html
    cells = [re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", "", c))).strip()
             for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", open(sys.argv[5]).read(), re.S)]

    def matches(cell, value, text):
        if text == cell:
            return True
        try:
            digits = len(text.split(".")[1]) if "." in text else 0
            return abs(num(cell) - num(text)) <= 0.5 * 10 ** -digits + 1e-12
        except ValueError:
            return False
    at = 0
    for _, _, value in sorted(seen):
        text = value if isinstance(value, str) else ("%d" % value if float(value).is_integer() else repr(value))
        if not text:
            continue
        while at < len(cells) and not matches(cells[at], value, text):
            at += 1
        if at == len(cells):
            sys.exit("DOCX report: %r of the Markdown report's tables is not in its tables (in order)" % text)
        at += 1
    print("DOCX report: the same %d values in its tables, in the same order" % len(seen))
