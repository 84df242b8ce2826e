"""The engine's scoring of a stored experiment model, for scoring packages.

    from vennel import Scorer
    scorer = Scorer("pkg/fitted_model.pickle", "pkg/schema.pickle")
    scorer.score([1.0, "a"])            # one row, in get_column_names() order
    scorer.score({"x": 1.0, "y": "a"})  # or by column name (a dict, or a pandas Series)
    scorer.score_batch(pandas_frame)     # a pandas frame of the scores
"""
import io
import math
import re
from collections.abc import Mapping

import numpy as np
import pandas as pd

from vennel._vennel import NativeScorer, sanitize_names, serve_http

__all__ = ["Scorer", "sanitize_names", "serve_http"]

_TEXT_TYPES = ("object", "bool")
_NAN_TEXTS = ("nan", "+nan", "-nan")


# A number's text as the engine's CSV reader reads one: decimal or exponent
# form, "inf", "infinity" or "nan" in any case, an optional sign.
# ASCII digits only: float() would also read other scripts' digits ("１２"),
# which the engine's reader refuses.
_NUMBER_TEXT = re.compile(r"[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf|infinity|nan)",
                          re.IGNORECASE | re.ASCII)


def _number_of_text(v):
    """The number a text cell holds, read as the engine reads it (so "1e309"
    is infinity, which pandas would not read); any other value as it is."""
    if isinstance(v, str) and _NUMBER_TEXT.fullmatch(v.strip()):
        return float(v)
    return v


def _cell(v):
    if v is None:
        return ""
    if isinstance(v, (float, np.floating)):
        return "" if math.isnan(v) else repr(float(v))
    return str(v)


def _require_columns(absent):
    """ValueError naming the input columns a frame lacks, if any."""
    if absent:
        raise ValueError("the frame lacks the input column%s %s" % ("s" if len(absent) > 1 else "",
                                                                    ", ".join(repr(a) for a in absent)))


def _value_of(row, raw_name, name):
    """The value a row (a mapping) holds for one input column, named by its
    name in the data or by its name in training, never by both."""
    if raw_name in row:
        if name != raw_name and name in row:
            raise ValueError("the row names the input column %r twice: as %r and as %r" % (raw_name, raw_name, name))
        return row[raw_name]
    if name in row:
        return row[name]
    raise ValueError("the row has no value for the input column %r" % raw_name)


def _values_by_name(row, columns):
    """A row's values in the order of `columns` ((name in the data, name in
    training) pairs): a mapping, or a pandas Series by its index, names each
    column by either name, as the HTTP server takes a row (keys of no input
    column are not read); any other row is the values in that order
    already."""
    if isinstance(row, pd.Series):
        repeated = row.index[row.index.duplicated()].unique().tolist()
        if repeated:
            raise ValueError("the row names %s more than once" % ", ".join(repr(r) for r in repeated))
        row = dict(zip(row.index.tolist(), row.tolist()))
    if not isinstance(row, Mapping):
        return row
    return [_value_of(row, raw_name, name) for raw_name, name in columns]


def _field(text, keep_blanks):
    if any(ch in text for ch in ',"\r\n') or (keep_blanks and text != text.strip()):
        return '"' + text.replace('"', '""') + '"'
    return text


class Scorer:
    """Scores rows with the stored model the way the engine does."""

    def __init__(self, fitted_model_path, schema_path):
        self._native = NativeScorer(fitted_model_path, schema_path)
        self._inputs = self._native.inputs

    # What the rows hold.
    def get_column_names(self):
        return [c["raw_name"] for c in self._inputs]

    def get_target_labels(self):
        return list(self._native.labels) if self._native.is_classification else []

    def get_transformed_column_names(self):
        """The model's transformed features, in the order of the values score
        gives with pred_contribs (each class's bias follows them)."""
        return list(self._native.transformed_features)

    def has_pred_contribs(self):
        return self._native.has_pred_contribs

    def get_prediction_column_names(self, output_margin=False, pred_contribs=False):
        # The names do not depend on the values; the engine scores no empty frame.
        names = self.get_column_names()
        return self.score_batch(pd.DataFrame([[None] * len(names)], columns=names), output_margin,
                                pred_contribs).columns.tolist()

    # Frames of the input columns.
    def _row(self, row):
        """The row's values in get_column_names() order (a mapping taken by
        column name), refused when they are not one per input column."""
        row = _values_by_name(row, [(c["raw_name"], c["name"]) for c in self._inputs])
        names = self.get_column_names()
        if len(row) != len(names):
            raise ValueError("expected %d values, one per input column, got %d" % (len(names), len(row)))
        return row

    def _overwrite_input_frame(self, row):
        row = self._row(row)
        return self._fixup_frame(pd.DataFrame([list(row)], columns=self.get_column_names()))

    def _fixup_frame(self, frame):
        """The input columns by raw name (a frame may also name them by their
        training names), texts as objects, numbers as numbers; a frame that
        names one twice is refused, as score_batch refuses it."""
        df = _as_pandas(frame)
        self._native.check_names([str(n) for n in df.columns])
        out = {}
        for c in self._inputs:
            name = c["raw_name"]
            col = self._input_column(df, c)
            if c["dtype"] in _TEXT_TYPES:
                out[name] = col.astype("object").where(col.notna(), None)
            else:
                out[name] = pd.to_numeric(col, errors="coerce")
        return pd.DataFrame(out, columns=self.get_column_names(), index=df.index)

    @staticmethod
    def _input_column(df, c):
        if c["raw_name"] in df.columns:
            return df[c["raw_name"]]
        if c["name"] in df.columns:
            return df[c["name"]]
        return pd.Series([None] * len(df), index=df.index, dtype="object")

    def _columns(self, frame):
        """The input columns for the engine, taken by name (other columns of
        the frame are not read): numbers as float64 arrays (NaN missing),
        texts as object arrays, which the engine reads as _fixup_frame would
        give them. A frame without rows, one that lacks an input column or
        names one twice are refused here; a numeric column that holds text
        goes over as text, which the engine refuses as it refuses it in a row."""
        df = _as_pandas(frame)
        if len(df) == 0:
            raise ValueError("the frame has no rows to score")
        _require_columns([c["raw_name"] for c in self._inputs
                          if c["raw_name"] not in df.columns and c["name"] not in df.columns])
        self._native.check_names([str(n) for n in df.columns])
        missing = set(self._native.missing_values) | {""}
        out = []
        for c in self._inputs:
            col = self._input_column(df, c)
            if c["dtype"] in _TEXT_TYPES:
                out.append((c["raw_name"], col.to_numpy(dtype=object)))
                continue
            if pd.api.types.is_datetime64_any_dtype(col) or pd.api.types.is_timedelta64_dtype(col):
                # A time is no number (pandas would give its nanoseconds, and
                # a missing one the smallest integer): its text goes over,
                # which the engine refuses as it refuses it in a row.
                col = col.map(lambda v: None if pd.isna(v) else str(v)).astype(object)
            if col.dtype == object:
                col = col.map(lambda v: None if isinstance(v, str) and (v.strip() in missing or
                                                                        v.strip().lower() in _NAN_TEXTS) else v)
                col = col.map(_number_of_text)
            numbers = pd.to_numeric(col, errors="coerce")
            if (col.notna() & numbers.isna()).any():
                out.append((c["raw_name"], col.to_numpy(dtype=object)))
                continue
            out.append((c["raw_name"], numbers.to_numpy(dtype=np.float64, na_value=np.nan)))
        return out

    def _csv_of_rows(self, rows):
        """The rows as CSV text. A text value keeps its surrounding blanks
        (the field is quoted), as a frame's text cell keeps them: a date text
        " 2020-01-01" is the same value, and refused the same, in a row as in
        a frame."""
        text = [c["dtype"] in _TEXT_TYPES for c in self._inputs]
        buf = io.StringIO()
        buf.write(",".join(_field(str(n), True) for n in self.get_column_names()) + "\n")
        for r in rows:
            buf.write(",".join(_field(_cell(v), t) for v, t in zip(r, text)) + "\n")
        return buf.getvalue()

    # Scoring.
    def score(self, row, output_margin=False, pred_contribs=False):
        """One row (a list in get_column_names() order, or a mapping or pandas
        Series of column names to values) read as a CSV line is, so its values
        take the column types the model saw in training."""
        row = self._row(row)
        names, values = self._native.score_csv(self._csv_of_rows([row]), bool(output_margin), bool(pred_contribs))
        return values[0].tolist()

    def _score_rows(self, rows, output_margin=False, pred_contribs=False):
        """Several rows (each as score() takes it) read as one CSV text: each
        row's scores as score() gives them, at about one row's cost. The
        servers score the rows of calls that arrive together this way."""
        rows = [self._row(row) for row in rows]
        names, values = self._native.score_csv(self._csv_of_rows(rows), bool(output_margin), bool(pred_contribs))
        return values.tolist()

    def score_batch(self, frame, output_margin=False, pred_contribs=False):
        names, values = self._native.score_columns(self._columns(frame), bool(output_margin), bool(pred_contribs))
        return pd.DataFrame(values, columns=names)

    # The fitted feature pipeline.
    def transform(self, row):
        row = self._row(row)
        names, values = self._native.transform_csv(self._csv_of_rows([row]))
        return values[0].tolist()

    def transform_batch(self, frame):
        names, values = self._native.transform_columns(self._columns(frame))
        return pd.DataFrame(values, columns=names)

    def fit_transform_batch(self, train_frame, valid_frame=None, test_frame=None):
        """The three frames through the fitted feature pipeline (the pipeline
        is the model's; it is not fitted again), each followed by the target
        column, as given, when the frame holds it: frames to fit and check
        a model of one's own on."""
        return tuple(None if f is None else self._munged(f) for f in (train_frame, valid_frame, test_frame))

    def _munged(self, frame):
        out = self.transform_batch(frame)
        df = _as_pandas(frame)
        for c in self._native.targets:
            name = c["raw_name"] if c["raw_name"] in df.columns else c["name"]
            if name in df.columns:
                out[c["raw_name"]] = df[name].to_numpy()
        return out


def _as_pandas(frame):
    if isinstance(frame, pd.DataFrame):
        return frame
    for attr in ("to_pandas", "topandas"):
        if hasattr(frame, attr):
            return getattr(frame, attr)()
    return pd.DataFrame(frame)
