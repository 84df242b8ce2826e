"""The scoring package's frame library reads a CSV as the engine's reader
does: a line short of the header's fields, or longer, is refused naming
it; trailing separators are no fields.

    python3 framekit_fread_test.py PATH/TO/python (the folder of framekit/)
"""
import gzip
import os
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv.pop(1))
import framekit as dt  # noqa: E402


class Fread(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        opener = gzip.open if name.endswith(".gz") else open
        with opener(path, "wt", newline="") as f:
            f.write(text)
        return path

    def test_lines_of_another_width_are_refused_naming_the_line(self):
        cases = [
            ("short.csv", "a,b,c\n1,2,3\n4,5\n", "Too few fields on line 3 of %s: expected 3, found 2"),
            ("wide.csv", "a,b\n1,5,x\n2,6,y\n", "Too many fields on line 2 of %s: expected 2, found 3"),
            ("after.csv", "a,b\n1,\"x\ny\"\n\n2\n", "Too few fields on line 5 of %s: expected 2, found 1"),
            ("short.csv.gz", "a,b\n1,2\n3\n", "Too few fields on line 3 of %s: expected 2, found 1"),
        ]
        for name, text, message in cases:
            path = self.write(name, text)
            with self.assertRaises(ValueError, msg=name) as e:
                dt.fread(path)
            self.assertEqual(str(e.exception), message % path)

    def test_values_stay_in_their_columns(self):
        cases = [
            ("trailing.csv", "a,b\n1,2,\n3,4,\n"),
            ("some_trailing.csv", "a,b\n1,2\n3,4,\n"),
            ("blank.csv", "a,b\n1,2\n  \n\n3,4\n"),
            ("crlf.csv", "a,b\r\n1,2\r\n3,4"),
        ]
        for name, text in cases:
            df = dt.fread(self.write(name, text)).to_pandas()
            self.assertEqual(df.to_dict("list"), {"a": [1, 3], "b": [2, 4]}, name)
        df = dt.fread(self.write("quoted.csv", "a,b\n1,\"x\ny\"\n2,\"q\"\"q\"\n")).to_pandas()
        self.assertEqual(df.to_dict("list"), {"a": [1, 2], "b": ["x\ny", "q\"q"]})


if __name__ == "__main__":
    unittest.main()
