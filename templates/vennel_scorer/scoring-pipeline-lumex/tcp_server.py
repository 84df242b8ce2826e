"""The TCP server of $$module_name's reason codes: the Thrift service
ScoringService (binary protocol, buffered transport) on 127.0.0.1:PORT (PORT
the first argument, 9090 by default). A field sent with another type than
the service declares is refused, naming it."""
import os
import sys
from math import nan

import numpy.ma as ma
import pandas as pd
from thrift.transport import TSocket, TTransport
from vennel.thrift_rows import CheckedBinaryProtocolFactory
from vennel.thrift_server import CappedThreadedServer, answering_errors

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from $$module_hash import ScoringService  # noqa: E402
from $$module_name import LumexScorer  # noqa: E402

lumex_scorer = LumexScorer()


class ScoringHandler:
    def get_hash(self):
        return "$$module_hash"

    def score_reason_codes(self, row):
        values = [
$$destructure_row
        ]
        return lumex_scorer.score_reason_codes(values)

    def score_reason_codes_batch(self, rows):
        if not rows:
            return []
        frame = pd.concat([
$$destructure_rows
        ], axis=1)
        return lumex_scorer.score_reason_codes_batch(frame).values.tolist()

    def get_column_names(self):
        return lumex_scorer.get_column_names()

    def get_reason_code_names(self):
        return lumex_scorer.get_reason_code_names()


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
    processor = ScoringService.Processor(answering_errors(ScoringHandler()))
    transport = TSocket.TServerSocket(host="127.0.0.1", port=port)
    # A thread per connection, with idle and call time limits and caps on the connections.
    server = CappedThreadedServer(processor, transport, TTransport.TBufferedTransportFactory(),
                                  CheckedBinaryProtocolFactory())
    print("Serving $$module_hash on 127.0.0.1:%d" % port, flush=True)
    server.serve()
