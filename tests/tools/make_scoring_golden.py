#!/usr/bin/python3
"""Golden texts of the scoring package's generators, over a schema of
awkward column names (repeats, reserved words, a leading digit, line breaks,
"*/", quotes, shell syntax, non-ASCII, percent signs).

Written from the generators' rules with the interpreter's own pieces:
string.Template with "$$" as its delimiter, random.seed(1234) and
random.randint for every draw (one generator for the whole build, in build
order), repr for literals, json.dumps(indent=2, ensure_ascii=True,
allow_nan=False) for request bodies, keyword.kwlist for Python's keywords.
Three rules differ from the plain reading and are the engine's:
  * an identifier handed out with a count is recorded too, so "a", "a",
    "a1" give a, a1, a11;
  * every comment line takes a name with CR/LF as blanks, and the Thrift
    doc comment also breaks up "*/";
  * the here-documents of the curl requests are quoted (<<'EOF').

Writes tests/data/scoring/package/: schema.json (the input) and one golden
text per generator; cases.json for the template filling."""
import json
import keyword
import os
import random
import re
import string

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "scoring", "package")

# name, raw_name, dtype, typecode, min, max, has_na, sample_levels
COLUMNS = [
    ("a", "a", "float64", 11, -2.0, 3.0, True, [0.1, 1.5, -2.0, 3.0, 1e-05]),
    ("a", "a", "int64", 4, -3, 4294967297, False, [1, 4294967297, 2147483648, -3]),
    ("a1", "A one", "object", 13, 0, 0, True, ["x", "y's", 'q"uote', "\u00e9t\u00e9"]),
    ("target", "target", "int64", 4, 0, 1, False, [0, 1]),
    ("class", "class", "bool", 12, 0, 0, False, [True, False]),
    ("2nd value", "2nd value", "float32", 10, 0.5, 1e39, False, [0.5, 1e39, -1e39]),
    ("async", "async", "uint8", 5, 1, 3, False, [1, 2, 3]),
    ("line\nbreak\r", "line\nbreak\r", "object", 13, 0, 0, False, ["a\nb", "tab\there"]),
    ("*/", "*/", "float64", 11, 7.0, 7.0, False, [7.0]),
    ("quo'te\"s", "quo'te\"s", "object", 13, 0, 0, False, ["$(touch /tmp/pwned)", "`id`"]),
    ("\u00fcn\u00ef", "\u00fcn\u00ef", "int32", 3, 5, 6, True, [5, 6]),
    ("%%%", "%%%", "object", 13, 0, 0, True, ["%d", "100%"]),
    ("big", "big", "uint32", 7, 7, 8, False, [7, 8]),
    ("a1", "a1", "float16", 9, 1.0, 2.0, False, [1.0, 2.0]),
]
TARGET = "target"
MISSING_VALUES = ["", "?", "N'A"]
FIELD_TYPES = ["I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F16", "F32", "F64", "BOOL", "STRING"]
THRIFT_TYPES = {"I8": "i8", "I16": "i16", "I32": "i32", "I64": "i64", "U8": "i16", "U16": "i32",
                "U32": "i64", "F16": "double", "F32": "double", "F64": "double",
                "BOOL": "bool", "STRING": "string"}
THRIFT_RESERVED = ["binary", "bool", "byte", "const", "cpp_include", "cpp_type", "double", "enum",
                   "exception", "extends", "i16", "i32", "i64", "i8", "include", "list", "map",
                   "namespace", "oneway", "optional", "php_namespace", "required", "senum", "service",
                   "set", "slist", "string", "struct", "throws", "typedef", "union", "void", "xsd_all",
                   "xsd_attrs", "xsd_namespace", "xsd_nillable", "xsd_optional"]


class Col:
    def __init__(self, row):
        (self.name, self.raw_name, self.dtype, self.typecode, self.min, self.max, self.has_na,
         self.sample_levels) = row


class Tmpl(string.Template):
    delimiter = "$$"


def munge(contents, **kwargs):
    return Tmpl(contents).substitute(**kwargs)


def to_title_case(s):
    return s.title().replace(" ", "")


def to_camel_case(s):
    t = to_title_case(s)
    return t[0].lower() + t[1:]


class Namespace:
    def __init__(self, reserved_words, modify_case):
        self.used = {w: 0 for w in reserved_words}
        self.modify_case = modify_case

    def get(self, name, default):
        n = re.sub("[^a-zA-Z0-9]+", " ", name).strip()
        if not n:
            n = default
        elif n[0].isdigit():
            n = "c" + n
        n = self.modify_case(n)
        if n not in self.used:
            self.used[n] = 0
            return n
        while True:
            self.used[n] += 1
            counted = n + str(self.used[n])
            if counted not in self.used:
                self.used[counted] = 0
                return counted


def comment(s):
    return s.replace("\r", " ").replace("\n", " ")


def doc_comment(s):
    return comment(s).replace("*/", "* /")


def make_data_samples(count, c):
    assert not any(isinstance(v, float) and v != v for v in c.sample_levels), "sample data cannot contain np.nan"
    assert None not in c.sample_levels, "sample data cannot contain None"
    return [c.sample_levels[random.randint(0, len(c.sample_levels) - 1)] for _ in range(count)]


def make_scoring_samples(count, columns, seed=1234):
    ns = Namespace(list(dict.fromkeys(THRIFT_RESERVED + keyword.kwlist)), to_camel_case)
    random.seed(seed)
    out = []
    for i, c in enumerate(columns):
        name = ns.get(c.name, "column {}".format(i + 1))
        ttype = THRIFT_TYPES[FIELD_TYPES[c.typecode - 1]]
        out.append((c, name, ttype, [repr(v) for v in make_data_samples(count, c)]))
    return out


def pretty_print_table(header, rows):
    header = [comment(h) for h in header]
    rows = [[comment(x) for x in r] for r in rows]
    widths = [len(h) for h in header]
    for r in rows:
        for i, x in enumerate(r):
            widths[i] = max(widths[i], len(x))
    fmt = "   ".join("{{{}: <{}}}".format(i, w) for i, w in enumerate(widths))
    rule = "# " + "-" * (sum(widths) + 6)
    lines = [rule, "# " + fmt.format(*header), rule] + ["# " + fmt.format(*r) for r in rows] + [rule]
    return "\n".join(lines)


def describe_column(c):
    if c.dtype in ("bool", "object"):
        return "-"
    return "[{}, {}]".format(c.min, c.max) + (" or None" if c.has_na else "")


def pretty_print_schema(columns):
    return pretty_print_table(["Name", "Type", "Range"], [[c.name, c.dtype, describe_column(c)] for c in columns])


def blocks(count, sampling, opening, closing, with_comment=True):
    lines = []
    for i in range(count):
        lines.append(opening)
        for c, _, _, samples in sampling:
            lines.append("    {},  # {}".format(samples[i], comment(c.name)) if with_comment
                         else "    {},".format(samples[i]))
        lines.append(closing)
    return "\n".join(lines)


def make_inproc_score_batch_example(sampling, lumex=False):
    call = "lumex_scorer.score_reason_codes_batch" if lumex else "scorer.score_batch"
    lines = ["columns = ["]
    for c, _, _, samples in sampling:
        lines.append("    pd.Series([{}], name={}, dtype={}),".format(", ".join(samples), repr(c.name), repr(c.dtype)))
    lines += ["]", "df = pd.concat(columns, axis=1)", "print(" + call + "(df))", "",
              "##  Recommended workflow with framekit (fast and consistent with training):",
              "import framekit as dt",
              'framekit.Frame(df).to_csv("test.csv")          # turn above dummy frame into a CSV (for convenience)',
              'test_dt = dt.fread("test.csv", na_strings={})           # parse test set CSV file into framekit '
              "(with consistent NA handling)".format(repr(MISSING_VALUES)),
              "preds_df = " + call + "(test_dt)   # make predictions (pandas frame)",
              'framekit.Frame(preds_df).to_csv("preds.csv")   # save pandas frame to CSV using framekit']
    return "\n".join(lines)


def make_inproc_score_batch_pred_contribs_example(num_classes):
    lines = ["pred_contribs = scorer.score_batch(df, pred_contribs=True)  # per-feature prediction contributions",
             "print(pred_contribs)", "#  Sanity check:",
             "pred_margins = scorer.score_batch(df, output_margin=True).values  # predictions in margin (link) space"]
    if num_classes <= 2:
        lines.append("assert np.isclose(np.sum(pred_contribs.values, axis=1), pred_margins.reshape(-1), "
                     "rtol=1e-3, atol=1e-3).all()  # sum of contributions == predictions")
    else:
        lines.append("pdim = pred_contribs.shape[1] // {}".format(num_classes))
        lines.append("assert np.isclose(pred_contribs.values.reshape(-1, {}, pdim).sum(axis=2), pred_margins, "
                     "rtol=1e-3, atol=1e-3).all()  # sum of contributions == predictions".format(num_classes))
    return "\n".join(lines)


def make_inproc_transform_batch_example(n_rows, target_col):
    values = [repr(v) for v in make_data_samples(n_rows, target_col)]
    lines = ["", "# The target column {} has to be present in all provided frames.".format(repr(target_col.name)),
             "df[{}] = pd.Series([{}], dtype={})".format(repr(target_col.name), ", ".join(values),
                                                         repr(target_col.dtype)),
             "", "#  For demonstration only, do not use the same frame for train, valid and test!",
             "train_munged, valid_munged, test_munged = \\\n"
             "  scorer.fit_transform_batch(train_frame=df, valid_frame=df, test_frame=df)",
             "print(train_munged)  # for model fitting (use entire frame, no cross-validation)",
             "print(valid_munged)  # for model validation (parameter tuning)",
             "print(test_munged)   # for final pipeline testing (one time)"]
    return "\n".join(lines)


def make_thrift_partials(sampling):
    doc, fields, row, rows, matrix, jrow = [], [], [], [], [], []
    for i, (c, m, t, _) in enumerate(sampling):
        miss = "nan" if c.dtype == "float64" else "None"
        doc.append(" * @param {}, {}".format(m, doc_comment(c.name)))
        fields.append("    {}: optional {} {},".format(i + 1, t, m))
        row.append("            row.{} if hasattr(row, '{}') else {},  # {}".format(m, m, miss, comment(c.name)))
        if c.dtype == "float64":
            rows.append("            pd.Series(ma.masked_invalid([r.{} if hasattr(r, '{}') else nan for r in rows]), "
                        "name={}, dtype={}),".format(m, m, repr(c.name), repr(c.dtype)))
        else:
            rows.append("            pd.Series([r.{} if hasattr(r, '{}') else None for r in rows], name={}, dtype={}),"
                        .format(m, m, repr(c.name), repr("float64" if c.dtype.startswith("float") else c.dtype)))
        matrix.append("            pd.Series([cell(r, {}, {}, {}) for r in rows], name={}, dtype=object),"
                      .format(repr(c.raw_name), repr(c.name), miss, repr(c.name)))
        jrow.append("cell(row, {}, {}, {}),".format(repr(c.raw_name), repr(c.name), miss))
    return ["\n".join(doc), "\n".join(fields), "list<double>", "\n".join(row), "\n".join(rows),
            "\n".join(matrix), "\n".join(jrow)]


def make_thrift_score_example(count, sampling, call):
    lines = []
    for i in range(count):
        n = i + 1
        lines.append("row{} = Row()".format(n))
        for c, m, _, samples in sampling:
            lines.append("row{}.{} = {}  # {}".format(n, m, samples[i], comment(c.name)))
        lines.append("")
    for i in range(count):
        n = i + 1
        lines.append(call.format(n, n))
        lines.append("print(score{})".format(n))
    return "\n".join(lines)


def make_sample_rows(count, columns):
    drawn = [make_data_samples(count, c) for c in columns]
    kinds = []
    for vals in drawn:
        if all(type(v) is int for v in vals):
            kinds.append("int")
        elif all(type(v) in (int, float) for v in vals):
            kinds.append("float")
        else:
            kinds.append("mixed")

    def norm(v, kind):
        if kind == "int":
            return int(np.array([v], dtype=np.int64).astype(np.int32)[0])
        if kind == "float":
            with np.errstate(over="ignore"):
                f = np.float32(v)
            f = np.nan_to_num(f, nan=0.0, posinf=np.finfo(np.float32).max, neginf=-np.finfo(np.float32).max)
            return float(f)
        return v
    return [{c.name: norm(drawn[k][j], kinds[k]) for k, c in enumerate(columns)} for j in range(count)]


def curl(id_, method, key, payload):
    body = json.dumps({"id": id_, "method": method, "params": {key: payload}}, indent=2, ensure_ascii=True,
                      allow_nan=False)
    return "\n".join(["curl http://127.0.0.1:9090/rpc --header \"Content-Type: application/json\" --data @- <<'EOF'",
                      body, "EOF"])


def munge_cases():
    cases = [
        ("plain $ text $5 and $x", {}),
        ("$$name and $${name}x", {"name": "N"}),
        ("$$$$name", {"name": "N"}),
        ("$$$name", {"name": "N"}),
        ("a\nb $$ c", {}),
        ("line1\r\nline2 $$9", {}),
        ("\u00e9\u00e9 $$", {}),
        ("$$name_more", {"name": "N", "name_more": "M"}),
        ("$$missing", {"other": "x"}),
        ("$${open", {"open": "x"}),
        ("$$v", {"v": "$$w"}),
        ("$$Name $$name", {"Name": "A", "name": "b"}),
    ]
    out = []
    for text, values in cases:
        try:
            out.append({"template": text, "values": values, "result": munge(text, **values)})
        except KeyError as e:
            out.append({"template": text, "values": values, "key_error": e.args[0]})
        except ValueError as e:
            out.append({"template": text, "values": values, "value_error": str(e)})
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    cols = [Col(r) for r in COLUMNS]
    inputs = [c for c in cols if c.name != TARGET]
    target = [c for c in cols if c.name == TARGET][0]
    golden = {}
    sampling = make_scoring_samples(10, inputs)
    golden["members"] = "\n".join("{} {} {}".format(m, t, " ".join(s)) for _, m, t, s in sampling)
    golden["schema"] = pretty_print_schema(inputs)
    golden["schema_empty"] = pretty_print_schema([])
    parts = make_thrift_partials(sampling)
    for name, text in zip(["row_struct_doc", "row_struct", "score_type", "destructure_row", "destructure_rows",
                           "destructure_matrix", "json_row"], parts):
        golden["thrift_" + name] = text
    golden["score"] = blocks(5, sampling, "print(scorer.score([", "]))")
    golden["score_lumex"] = blocks(2, sampling, "print(lumex_scorer.score_reason_codes([", "]))")
    golden["quantile_bin"] = blocks(2, sampling, "print(lumex_scorer.quantile_bin_row([", "]))")
    golden["lumex_df"] = blocks(2, sampling, "lumex_df = pandas.DataFrame(pandas.np.array([[",
                                "]]), columns=lumex_scorer.get_column_names())", with_comment=False)
    golden["score_pred_contribs"] = blocks(1, sampling, "print(scorer.score([", "], pred_contribs=True))")
    golden["transform"] = blocks(2, sampling, "print(scorer.transform([", "]))")
    golden["score_batch"] = make_inproc_score_batch_example(sampling)
    golden["score_batch_lumex"] = make_inproc_score_batch_example(sampling, lumex=True)
    golden["batch_pred_contribs_2"] = make_inproc_score_batch_pred_contribs_example(2)
    golden["batch_pred_contribs_3"] = make_inproc_score_batch_pred_contribs_example(3)
    golden["thrift_score"] = make_thrift_score_example(
        5, sampling, "score{} = client.score(row{}, pred_contribs=False, output_margin=False)")
    golden["thrift_score_lumex"] = make_thrift_score_example(2, sampling, "score{} = client.score_reason_codes(row{})")
    golden["thrift_quantile_bin"] = make_thrift_score_example(2, sampling, "score{} = client.quantile_bin_row(row{})")
    golden["thrift_score_batch"] = ", ".join("row{}".format(n) for n in range(1, 6))
    # The build's later draws continue the one sequence: the target values, then the sample rows.
    golden["transform_batch"] = make_inproc_transform_batch_example(10, target)
    rows = make_sample_rows(5, inputs)
    golden["curl_score"] = "\n".join(curl(p + 1, "score", "row", r) for p, r in enumerate(rows))
    golden["curl_score_lumex"] = "\n".join(curl(p + 1, "score_reason_codes", "row", r) for p, r in enumerate(rows))
    golden["curl_score_batch"] = curl(1, "score_batch", "rows", rows)
    golden["curl_score_batch_empty"] = curl(1, "score_batch", "rows", [])
    for name, text in golden.items():
        with open(os.path.join(OUT, name + ".txt"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    schema = {"target": TARGET, "missing_values": MISSING_VALUES,
              "columns": [dict(zip(["name", "raw_name", "dtype", "typecode", "min", "max", "has_na",
                                    "sample_levels"], r)) for r in COLUMNS]}
    with open(os.path.join(OUT, "schema.json"), "w", encoding="utf-8") as f:
        json.dump(schema, f, indent=1, ensure_ascii=True)
    with open(os.path.join(OUT, "munge_cases.json"), "w", encoding="utf-8") as f:
        json.dump(munge_cases(), f, indent=1, ensure_ascii=True)


if __name__ == "__main__":
    main()
