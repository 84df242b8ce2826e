"""Reason codes of an interpretation's K-LIME model: its scoring pipeline
("klime_vexo.zip": "model.ini" naming the input columns and the pipeline
"pipeline.vexo"), run by the scoring runtime program beside this module.

A row's reason codes are the pipeline's outputs other than "cluster_klime"
and "predict_klime"; their names lose the "rc_" prefix, so one of them is
"Intercept" and the codes of a row sum to its K-LIME prediction."""
import os
import shutil
import subprocess
import tempfile
import weakref
import zipfile

import numpy as np
import pandas as pd

from vennel import _field, _require_columns, _values_by_name
from vennel._vennel import LumexInputCheck, check_repeated_names, load_vexo_columns

_NOT_CODES = ("cluster_klime", "predict_klime")

_RUNTIME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vexo-runtime")


def _cell(v):
    if v is None or (isinstance(v, float) and v != v):
        return ""
    # A boolean is the number the training frame stored for it (True 1,
    # False 0), as pandas reads it into a number column; its text "True"
    # would be no number to the pipeline.
    if isinstance(v, (bool, np.bool_)):
        return "1" if v else "0"
    return repr(float(v)) if isinstance(v, float) else str(v)


class LumexScorer:
    def __init__(self, klime_vexo_path, schema_path=None, pipeline_path=None):
        """`pipeline_path`: the archive's "pipeline.vexo" already unpacked
        (a package carries it so); without it the scorer unpacks it into a
        temporary folder of its own, removed with the scorer or at the
        interpreter's exit. The rows of a call are written to a folder that
        the call removes, whatever its outcome."""
        self._columns = load_vexo_columns(klime_vexo_path)
        # With the package's schema, a row's cells are read as the
        # interpretation read its rows: a missing-value marker is missing,
        # and what it refused is refused.
        self._check = LumexInputCheck(schema_path, self._columns) if schema_path is not None else None
        self._dir = None
        self._cleanup = None
        if pipeline_path is not None:
            self._pipeline = pipeline_path
        else:
            self._dir = tempfile.mkdtemp(prefix="vennel_lumex_")
            self._cleanup = weakref.finalize(self, shutil.rmtree, self._dir, ignore_errors=True)
            self._pipeline = os.path.join(self._dir, "pipeline.vexo")
            with zipfile.ZipFile(klime_vexo_path) as z, open(self._pipeline, "wb") as out:
                out.write(z.read("pipeline.vexo"))
        self._names = None
        self._code_names = None

    def get_column_names(self):
        return list(self._columns)

    def get_reason_code_names(self):
        if self._names is None:
            self._names = self.score_reason_codes_batch(pd.DataFrame([[None] * len(self._columns)],
                                                                     columns=self._columns)).columns.tolist()
        return self._names

    def get_reason_code_column_names(self):
        if self._code_names is None:
            self._code_names = [n[3:] if n.startswith("rc_") else n
                                for n in self.get_reason_code_names() if n not in _NOT_CODES]
        return list(self._code_names)

    def close(self):
        """Removes the scorer's temporary folder, if it made one; a scorer
        that unpacked its pipeline is unusable after."""
        if self._cleanup is not None:
            self._cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _run(self, rows):
        rows = [[_cell(v) for v in r] for r in rows]
        if self._check is not None:
            rows = self._check.cells(rows)
        with tempfile.TemporaryDirectory(prefix="vennel_lumex_rows_") as work:
            src = os.path.join(work, "in.csv")
            dst = os.path.join(work, "out.csv")
            # A text keeps its surrounding blanks (quoted), as the
            # experiment's scorer keeps them: a blank-led date is refused.
            with open(src, "w", newline="") as f:
                f.write(",".join(_field(str(n), True) for n in self._columns) + "\n")
                for r in rows:
                    f.write(",".join(_field("" if v is None else v, True) for v in r) + "\n")
            done = subprocess.run([_RUNTIME, self._pipeline, src, dst], capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("scoring runtime failed: %s" % done.stderr.strip())
            return pd.read_csv(dst)

    def score_reason_codes(self, row, get_cluster=False):
        """The row's reason codes, one per name of get_reason_code_column_names;
        with get_cluster, the row's K-LIME cluster instead. The row is a list in
        get_column_names() order, or a mapping or pandas Series of column names
        to values."""
        row = _values_by_name(row, [(c, c) for c in self._columns])
        if len(row) != len(self._columns):
            raise ValueError("expected %d values, one per input column, got %d" % (len(self._columns), len(row)))
        out = self._run([row])
        if get_cluster:
            if "cluster_klime" not in out.columns:
                raise ValueError("the K-LIME pipeline gives no column 'cluster_klime'")
            return out["cluster_klime"].tolist()[0]
        return out[[c for c in out.columns if c not in _NOT_CODES]].values[0].tolist()

    def score_reason_codes_batch(self, frame):
        if not isinstance(frame, pd.DataFrame):
            frame = frame.to_pandas() if hasattr(frame, "to_pandas") else pd.DataFrame(frame)
        # The K-LIME columns by name, other columns not read; as the
        # experiment's scorer, one that lacks or repeats one is refused.
        _require_columns([c for c in self._columns if c not in frame.columns])
        check_repeated_names(self._columns, [str(c) for c in frame.columns])
        cols = [frame[c] for c in self._columns]
        rows = zip(*[c.tolist() for c in cols]) if cols else [[] for _ in range(len(frame))]
        return self._run(rows)

    def quantile_bin_row(self, row):
        raise NotImplementedError("quantile bins need the interpretation's binned training frame, "
                                  "which this package does not carry")


# The name the on-demand scorer programs import.
KLimeScorer = LumexScorer
