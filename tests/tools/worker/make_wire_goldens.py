#!/usr/bin/python3
# Golden msgpack bytes of the worker node's wire records, made once with
# Debian's python3-msgpack (1.0.3) in its use_bin_type mode:
#   /usr/bin/python3 tests/tools/worker/make_wire_goldens.py > tests/data/worker/wire_goldens.txt
# Each line: a case name, a tab, the hex of the packed bytes.
import json

import msgpack


def packed(d):
    return msgpack.packb(d, use_bin_type=True).hex()


cases = [
    ("request", {"X": 7, "K": "ab12cd", "F": "rundriver", "P": json.dumps({"train_data": "/srv/ab12cd/train.csv", "n": 1})}),
    ("response_sync", {"X": 42, "T": 2, "P": json.dumps({"progress": 0.5})}),
    ("response_ping", {"X": 42, "T": 1, "P": json.dumps(None)}),
    ("response_text", {"X": 300, "T": 3, "P": json.dumps({"error": "caf\u00e9 \u2603", "n": [1, 2.5, True, None]})}),
    ("log_fixstr", {"level": 10, "msg": "ten bytes!", "node_name": "VAZ_NODE:3"}),
    ("log_str8", {"level": 9, "msg": "x" * 100, "node_name": ""}),
    ("bytes_and_text", {"b": b"\x00\x01\xff", "s": "x" * 40, "big": 2**40, "neg": -33, "f": 1.25}),
]
for name, d in cases:
    print(name + "\t" + packed(d))
