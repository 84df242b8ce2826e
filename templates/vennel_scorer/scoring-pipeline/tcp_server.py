"""The TCP scoring server of $$module_name: the Thrift service
ScoringService (binary protocol, buffered transport) on 127.0.0.1:PORT (PORT
the first argument, 9090 by default). A field sent with another type than
the service declares is refused, naming it."""
import os
import sys
from math import nan

import numpy.ma as ma
import pandas as pd
from thrift.transport import TSocket, TTransport
from vennel.row_batches import RowBatches
from vennel.thrift_rows import CheckedBinaryProtocolFactory
from vennel.thrift_server import CappedThreadedServer, answering_errors

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from $$module_hash import ScoringService  # noqa: E402
from $$module_name import Scorer  # noqa: E402

scorer = Scorer()


class ScoringHandler:
    def __init__(self):
        # The rows of score calls that arrive while another is scored go together.
        self._row_batches = RowBatches(self._score_row, self._score_rows)

    def get_hash(self):
        return "$$module_hash"

    def score(self, row, output_margin, pred_contribs):
        return self._row_batches.score(row, bool(output_margin), bool(pred_contribs))

    @staticmethod
    def _values(row):
        return [
$$destructure_row
        ]

    def _score_row(self, row, output_margin, pred_contribs):
        return scorer.score(self._values(row), output_margin=output_margin, pred_contribs=pred_contribs)

    def _score_rows(self, rows, output_margin, pred_contribs):
        return scorer._score_rows([self._values(row) for row in rows], output_margin=output_margin,
                                  pred_contribs=pred_contribs)

    def score_batch(self, rows, output_margin, pred_contribs):
        if not rows:
            return []
        frame = pd.concat([
$$destructure_rows
        ], axis=1)
        return scorer.score_batch(frame, output_margin=bool(output_margin),
                                  pred_contribs=bool(pred_contribs)).values.tolist()

    def get_column_names(self):
        return scorer.get_column_names()

    def get_prediction_column_names(self, output_margin, pred_contribs):
        return scorer.get_prediction_column_names(bool(output_margin), bool(pred_contribs))

    def get_target_labels(self):
        return [str(x) for x in scorer.get_target_labels()]


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    processor = ScoringService.Processor(answering_errors(ScoringHandler()))
    transport = TSocket.TServerSocket(host="127.0.0.1", port=port)
    # A thread per connection, with idle and call time limits and caps on the connections.
    server = CappedThreadedServer(processor, transport, TTransport.TBufferedTransportFactory(),
                                  CheckedBinaryProtocolFactory())
    print("Serving $$module_hash on 127.0.0.1:%d" % port, flush=True)
    server.serve()
