"""The HTTP scoring server of $$module_name: JSON requests
{"id", "method", "params"} posted to http://127.0.0.1:PORT/rpc (PORT the
first argument, 9090 by default), answered with {"id", "result"}, or with
{"id", "error"} and a status of 400 for a request the server refuses."""
import sys
from math import nan

import numpy.ma as ma
import pandas as pd

from vennel import _value_of, serve_http
from vennel.row_batches import RowBatches
from vennel.rpc import answer, row_object
from $$module_name import Scorer

scorer = Scorer()
MODULE_HASH = "$$module_hash"
COLUMNS = scorer.get_column_names()


def cell(row, raw_name, name, missing):
    """A row's value of one input column: the row (an object) names the column
    by its name in the data or by its name in training, not by both."""
    value = _value_of(row, raw_name, name)
    return missing if value is None else value


def row_values(row):
    row = row_object(row, COLUMNS)
    return [
$$json_row
    ]


def rows_frame(rows):
    rows = [row_object(r, COLUMNS) for r in rows]
    return pd.concat([
$$destructure_matrix
    ], axis=1)


def score_row(row, output_margin=False, pred_contribs=False):
    return scorer.score(row_values(row), output_margin=output_margin, pred_contribs=pred_contribs)


def score_batch(rows, output_margin=False, pred_contribs=False):
    if not isinstance(rows, list):
        raise ValueError("\"rows\" is a list of rows")
    if not rows:
        return []
    frame = rows_frame(rows)
    return scorer.score_batch(frame, output_margin=output_margin, pred_contribs=pred_contribs).values.tolist()


def score_rows(rows, output_margin=False, pred_contribs=False):
    return scorer._score_rows([row_values(row) for row in rows], output_margin=output_margin,
                              pred_contribs=pred_contribs)


# The rows of score calls that arrive while another is scored go together.
row_batches = RowBatches(score_row, score_rows)


def score(row, output_margin=False, pred_contribs=False):
    return row_batches.score(row, bool(output_margin), bool(pred_contribs))


METHODS = {
    "score": score,
    "score_batch": score_batch,
    "get_hash": lambda: MODULE_HASH,
    "get_column_names": scorer.get_column_names,
    "get_target_labels": lambda: [str(x) for x in scorer.get_target_labels()],
    "get_prediction_column_names": scorer.get_prediction_column_names,
}


def handle(body):
    # The answer carries the error, if any; the server keeps serving.
    return answer(body, METHODS)


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    print("Serving %s on http://127.0.0.1:%d/rpc" % (MODULE_HASH, port), flush=True)
    serve_http(handle, "127.0.0.1", port)
