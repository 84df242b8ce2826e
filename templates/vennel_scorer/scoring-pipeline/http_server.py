"""The HTTP scoring server of $$module_name: JSON requests
{"id", "method", "params"} posted to http://127.0.0.1:9090/rpc, answered
with {"id", "result"} (or {"id", "error"})."""
import json
import sys
from math import nan

import numpy.ma as ma
import pandas as pd

from vennel import serve_http
from vennel.row_batches import RowBatches
from $$module_name import Scorer

scorer = Scorer()
MODULE_HASH = "$$module_hash"


def cell(row, raw_name, name, missing):
    """A row's value of one input column: the row (an object) names the column
    by its name in the data or by its name in training."""
    if not isinstance(row, dict):
        raise ValueError("a row must be an object of column names and values, not %s" % type(row).__name__)
    for key in (raw_name, name):
        if key in row:
            return missing if row[key] is None else row[key]
    raise ValueError("the row has no value for the input column %r" % raw_name)


def row_values(row):
    return [
$$json_row
    ]


def rows_frame(rows):
    return pd.concat([
$$destructure_matrix
    ], axis=1)


def score_row(row, output_margin=False, pred_contribs=False):
    return scorer.score(row_values(row), output_margin=output_margin, pred_contribs=pred_contribs)


def score_batch(rows, output_margin=False, pred_contribs=False):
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
    request_id = None
    try:
        request = json.loads(body)
        request_id = request.get("id")
        method = METHODS[request["method"]]
        result = method(**(request.get("params") or {}))
        return json.dumps({"id": request_id, "result": result})
    except Exception as e:  # the answer carries the error; the server keeps serving
        return json.dumps({"id": request_id, "error": "%s: %s" % (type(e).__name__, e)})


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    print("Serving %s on http://127.0.0.1:%d/rpc" % (MODULE_HASH, port), flush=True)
    serve_http(handle, "127.0.0.1", port)
