"""The HTTP server of $$module_name's reason codes: JSON requests
{"id", "method", "params"} posted to http://127.0.0.1:PORT/rpc (PORT the
first argument, 9090 by default), answered with {"id", "result"}, or with
{"id", "error"} and a status of 400 for a request the server refuses."""
import sys
from math import nan

import numpy.ma as ma
import pandas as pd

from vennel import _value_of, serve_http
from vennel.rpc import answer, row_object
from $$module_name import LumexScorer

lumex_scorer = LumexScorer()
MODULE_HASH = "$$module_hash"
COLUMNS = lumex_scorer.get_column_names()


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


def score_reason_codes(row):
    return lumex_scorer.score_reason_codes(row_values(row))


def score_reason_codes_batch(rows=()):
    if not isinstance(rows, (list, tuple)):
        raise ValueError("\"rows\" is a list of rows")
    if not rows:
        return []
    return lumex_scorer.score_reason_codes_batch(rows_frame(rows)).values.tolist()


def score_batch(rows=(), output_margin=False, pred_contribs=False):
    """The experiment package's batch call, answered with the rows' reason
    codes (the two flags are taken and not read)."""
    return score_reason_codes_batch(rows)


METHODS = {
    "score_reason_codes": score_reason_codes,
    "score_reason_codes_batch": score_reason_codes_batch,
    "score_batch": score_batch,
    "get_hash": lambda: MODULE_HASH,
    "get_column_names": lumex_scorer.get_column_names,
    "get_reason_code_names": lumex_scorer.get_reason_code_names,
}


def handle(body):
    # The answer carries the error, if any; the server keeps serving.
    return answer(body, METHODS)


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    print("Serving %s on http://127.0.0.1:%d/rpc" % (MODULE_HASH, port), flush=True)
    serve_http(handle, "127.0.0.1", port)
