"""The HTTP server of $$module_name's reason codes: JSON requests
{"id", "method", "params"} posted to http://127.0.0.1:9090/rpc."""
import json
import sys
from math import nan

import numpy.ma as ma
import pandas as pd

from vennel import serve_http
from $$module_name import LumexScorer

lumex_scorer = LumexScorer()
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


def score_reason_codes(row):
    return lumex_scorer.score_reason_codes(row_values(row))


def score_reason_codes_batch(rows):
    if not rows:
        return []
    return lumex_scorer.score_reason_codes_batch(rows_frame(rows)).values.tolist()


METHODS = {
    "score_reason_codes": score_reason_codes,
    "score_reason_codes_batch": score_reason_codes_batch,
    "score_batch": score_reason_codes_batch,
    "get_hash": lambda: MODULE_HASH,
    "get_column_names": lumex_scorer.get_column_names,
    "get_reason_code_names": lumex_scorer.get_reason_code_names,
}


def handle(body):
    request_id = None
    try:
        request = json.loads(body)
        request_id = request.get("id")
        params = request.get("params") or {}
        if request["method"] == "score_batch":
            params = {"rows": params.get("rows", [])}
        return json.dumps({"id": request_id, "result": METHODS[request["method"]](**params)})
    except Exception as e:  # the answer carries the error; the server keeps serving
        return json.dumps({"id": request_id, "error": "%s: %s" % (type(e).__name__, e)})


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    print("Serving %s on http://127.0.0.1:%d/rpc" % (MODULE_HASH, port), flush=True)
    serve_http(handle, "127.0.0.1", port)
