"""The scoring package's frame library reads a CSV as the engine's reader
does: a line short of the header's fields, or longer, is refused naming
it; trailing separators are no fields. It writes one where the engine's
writers write: never over a disk, nor through another user's FIFO.

    python3 framekit_fread_test.py PATH/TO/python (the folder of framekit/)
"""
import errno
import gzip
import os
import stat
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
            # A field longer than the csv module's default limit.
            ("long.csv", "a,b\n%s,1\n2\n" % ("x" * 200000), "Too few fields on line 3 of %s: expected 2, found 1"),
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


def _block_major_without_driver():
    """A block device number no driver of this host serves (its node opens
    with ENXIO, so nothing can be written through it whatever the code)."""
    with open("/proc/devices") as f:
        text = f.read()
    used = {int(line.split()[0]) for line in text.split("Block devices:")[1].splitlines() if line.strip()}
    return next(m for m in list(range(240, 255)) + list(range(60, 64)) if m not in used)


class ToCsv(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.frame = dt.Frame({"a": [1, 2]})

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    @unittest.skipUnless(os.geteuid() == 0, "device nodes are made by root")
    def test_a_disk_or_another_users_fifo_is_refused_naming_it(self):
        disk = self.path("disk")
        os.mknod(disk, stat.S_IFBLK | 0o600, os.makedev(_block_major_without_driver(), 0))
        os.symlink(disk, self.path("to_disk.csv"))
        theirs = self.path("theirs.fifo")
        os.mkfifo(theirs, 0o666)
        os.chown(theirs, 65534, 65534)
        reader = os.open(theirs, os.O_RDONLY | os.O_NONBLOCK)  # a writer's open would not wait
        try:
            for name, code in [("disk", errno.EPERM), ("to_disk.csv", errno.EPERM), ("theirs.fifo", errno.EACCES)]:
                with self.assertRaises(PermissionError, msg=name) as e:
                    self.frame.to_csv(self.path(name))
                self.assertEqual((e.exception.errno, e.exception.filename), (code, self.path(name)), name)
            self.assertEqual(os.read(reader, 100), b"")
        finally:
            os.close(reader)

    def test_files_and_the_writers_own_fifo_are_written(self):
        out = self.path("out.csv")
        self.frame.to_csv(out)
        self.frame.to_csv(out)
        with open(out) as f:
            self.assertEqual(f.read(), "a\n1\n2\n")
        fifo = self.path("mine.fifo")
        os.mkfifo(fifo, 0o600)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.frame.to_csv(fifo)
            self.assertEqual(os.read(reader, 100), b"a\n1\n2\n")
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        finally:
            os.close(reader)
        self.frame.to_csv("/dev/null")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))


if __name__ == "__main__":
    unittest.main()
