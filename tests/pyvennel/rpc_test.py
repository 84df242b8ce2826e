"""The scoring packages' HTTP requests are answered with the values they
send: an object that names a member twice is refused, not read with one of
its values.

    python3 rpc_test.py PATH/TO/vennel/rpc.py
"""
import importlib.util
import json
import sys
import unittest

_spec = importlib.util.spec_from_file_location("rpc", sys.argv.pop(1))
rpc = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(rpc)


def score(row):
    return rpc.row_object(row, ["x", "y"])


class Answer(unittest.TestCase):
    def ask(self, params):
        status, text = rpc.answer('{"id": 3, "method": "score", "params": %s}' % params, {"score": score})
        return status, json.loads(text)

    def test_a_member_named_twice_is_refused(self):
        cases = [
            ('{"row": {"x": 1, "y": "a", "x": 2}}', 'the request names "x" twice in one object'),
            ('{"row": {"x": 1, "y": "a"}, "row": {"x": 5, "y": "b"}}', 'the request names "row" twice in one object'),
            ('{"row": [{"k": 1, "k": 1}, "b"]}', 'the request names "k" twice in one object'),
        ]
        for params, words in cases:
            self.assertEqual(self.ask(params), (400, {"id": None, "error": words}), params)

    def test_rows_are_read_as_sent(self):
        self.assertEqual(self.ask('{"row": {"x": 1, "y": "x"}}'), (200, {"id": 3, "result": {"x": 1, "y": "x"}}))
        self.assertEqual(self.ask('{"row": [2.5, "x"]}'), (200, {"id": 3, "result": {"x": 2.5, "y": "x"}}))


if __name__ == "__main__":
    unittest.main()
