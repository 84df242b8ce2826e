"""A client of the reason-code server (run_tcp_server.sh), on 127.0.0.1:PORT
(PORT the first argument, 9090 by default).

Input record format (one field per column):
"""
$$record_format

import glob
import importlib
import os
import sys

from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
service = os.path.basename(os.path.dirname(glob.glob(os.path.join(here, "*", "ScoringService.py"))[0]))
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row

# The server's port: the first argument, 9090 by default.
port = int(sys.argv[1]) if len(sys.argv) > 1 else 9090
transport = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", port))
client = ScoringService.Client(TBinaryProtocol.TBinaryProtocol(transport))
transport.open()

$$score_samples

print(client.score_reason_codes_batch([$$score_batch_samples]))
transport.close()
