"""The TCP servers' reader of a call's records refuses a field sent with
another type than the service declares, naming it, and stays in step with
the stream for the next call.

    python3 thrift_rows_test.py PATH/TO/vennel THRIFT_COMPILER
"""
import atexit
import importlib
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

from thrift.protocol import TBinaryProtocol
from thrift.Thrift import TMessageType, TType
from thrift.transport import TTransport

_folder, _compiler = sys.argv[1], sys.argv[2]
del sys.argv[1:]


def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


# The two modules as the wheel's package holds them, without its extension.
sys.modules["vennel"] = types.ModuleType("vennel")
_load("vennel.thrift_server", os.path.join(_folder, "thrift_server.py"))
thrift_rows = _load("vennel.thrift_rows", os.path.join(_folder, "thrift_rows.py"))

_IDL = """namespace py rows_service
struct Row {
    1: optional double x,
    2: optional string c,
}
service Scoring {
  list<double> score(1: Row row, 2: bool output_margin),
  list<list<double>> score_batch(1: list<Row> rows),
}
"""
_generated = tempfile.mkdtemp(prefix="thrift_rows_test_")
atexit.register(shutil.rmtree, _generated, ignore_errors=True)
with open(os.path.join(_generated, "rows.thrift"), "w") as f:
    f.write(_IDL)
subprocess.run([_compiler, "--gen", "py", "-out", _generated, os.path.join(_generated, "rows.thrift")], check=True)
sys.path.insert(0, _generated)
Scoring = importlib.import_module("rows_service.Scoring")


def _write(p, ftype, value):
    {TType.DOUBLE: p.writeDouble, TType.I64: p.writeI64, TType.BOOL: p.writeBool}.get(ftype, p.writeBinary)(value)


def _row(p, fields):
    p.writeStructBegin("Row")
    for fid, ftype, value in fields:
        p.writeFieldBegin("f", ftype, fid)
        _write(p, ftype, value)
        p.writeFieldEnd()
    p.writeFieldStop()
    p.writeStructEnd()


def _call(p, name, args):
    """A call `name` whose arguments are (field id, type, writer) triples."""
    p.writeMessageBegin(name, TMessageType.CALL, 7)
    p.writeStructBegin(name + "_args")
    for fid, ftype, write in args:
        p.writeFieldBegin("a", ftype, fid)
        write()
        p.writeFieldEnd()
    p.writeFieldStop()
    p.writeStructEnd()
    p.writeMessageEnd()


GOOD = [(1, TType.DOUBLE, 2.5), (2, TType.STRING, b"c1")]


class CheckedReadingTest(unittest.TestCase):
    def read_calls(self, *calls):
        """Each call written, then read back in turn by the checked reader:
        its arguments, or the words of its refusal."""
        out = TTransport.TMemoryBuffer()
        writer = TBinaryProtocol.TBinaryProtocol(out)
        for name, args in calls:
            _call(writer, name, args(writer))
        reader = thrift_rows.CheckedBinaryProtocolFactory().getProtocol(TTransport.TMemoryBuffer(out.getvalue()))
        got = []
        for name, _ in calls:
            read_name, kind, seqid = reader.readMessageBegin()
            self.assertEqual((read_name, kind, seqid), (name, TMessageType.CALL, 7))
            args = getattr(Scoring, name + "_args")()
            args.read(reader)
            try:
                reader.readMessageEnd()
                got.append(args)
            except thrift_rows.MistypedFields as e:
                self.assertIsInstance(e, sys.modules["vennel.thrift_server"]._Refused)
                got.append(str(e))
        return got

    def test_a_field_of_another_type_is_refused_naming_it_and_the_next_call_reads(self):
        def score(fields, flag=(TType.BOOL, True)):
            return lambda p: [(1, TType.STRUCT, lambda: _row(p, fields)), (2, flag[0], lambda: _write(p, *flag))]

        cases = [
            (score(GOOD), None),
            (score([(1, TType.STRING, b"abc"), (2, TType.STRING, b"c1")]),
             "the field x (1) of Row is a string, where the service takes a double"),
            (score([(1, TType.DOUBLE, 2.5), (2, TType.I64, 5)]),
             "the field c (2) of Row is an i64, where the service takes a string"),
            (score(GOOD, (TType.STRING, b"yes")),
             "the field output_margin (2) of score_args is a string, where the service takes a bool"),
            (score([(1, TType.DOUBLE, 2.5), (2, TType.STRING, b"\xff\xfe")]), "the field c of Row is no UTF-8 text"),
            # A field of a number the service does not declare is skipped, as thrift skips it.
            (score(GOOD + [(9, TType.STRING, b"zz"), (-1, TType.DOUBLE, 1.0)]), None),
        ]
        got = self.read_calls(*[("score", args) for args, _ in cases])
        for (_, refused), answer in zip(cases, got):
            if refused is None:
                self.assertEqual((answer.row.x, answer.row.c, answer.output_margin), (2.5, "c1", True))
            else:
                self.assertEqual(answer, refused)

    def test_a_list_of_other_elements_is_refused(self):
        def rows(ltype, write):
            def args(p):
                def body():
                    p.writeListBegin(ltype, 2)
                    for _ in range(2):
                        write(p)
                    p.writeListEnd()
                return [(1, TType.LIST, body)]
            return args

        got = self.read_calls(("score_batch", rows(TType.STRING, lambda p: p.writeString("r"))),
                              ("score_batch", rows(TType.STRUCT, lambda p: _row(p, GOOD))))
        self.assertEqual(got[0], "the list rows of score_batch_args holds string elements, "
                                 "where the service takes struct elements")
        self.assertEqual([(r.x, r.c) for r in got[1].rows], [(2.5, "c1"), (2.5, "c1")])


if __name__ == "__main__":
    unittest.main()
