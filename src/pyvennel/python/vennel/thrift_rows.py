"""The scoring packages' TCP servers read a call's records with the binary
protocol, checking each field's type against the service's declaration.

Thrift's own reader skips a field whose type differs from the declared one,
so that a text sent in a numeric field of a row would be scored as a
missing value. `CheckedBinaryProtocolFactory` reads the whole call as
thrift does and then refuses it, naming every such field; the server
answers the refusal as an error and the connection goes on. Fields of
numbers the service does not declare are still skipped, as thrift skips
them."""
from thrift.protocol import TBinaryProtocol
from thrift.Thrift import TType

from vennel.thrift_server import _Refused

__all__ = ["CheckedBinaryProtocol", "CheckedBinaryProtocolFactory"]

_TYPE_NAMES = {
    TType.BOOL: "bool",
    TType.BYTE: "i8",
    TType.DOUBLE: "double",
    TType.I16: "i16",
    TType.I32: "i32",
    TType.I64: "i64",
    TType.STRING: "string",
    TType.STRUCT: "struct",
    TType.MAP: "map",
    TType.SET: "set",
    TType.LIST: "list",
}


def _type_name(ttype):
    return _TYPE_NAMES.get(ttype, "type %d" % ttype)


def _a(ttype):
    name = _type_name(ttype)
    return ("an " if name[0] in "aeiou" else "a ") + name


class MistypedFields(_Refused):
    """A call whose fields are not of their declared types."""


class CheckedBinaryProtocol(TBinaryProtocol.TBinaryProtocol):
    def __init__(self, trans, **kwargs):
        super().__init__(trans, **kwargs)
        # The generated records hand their reading to this hook, with their
        # class and field declarations.
        self._fast_decode = self._read_record
        self._mistyped = []

    def readMessageBegin(self):
        self._mistyped = []
        return super().readMessageBegin()

    def readMessageEnd(self):
        super().readMessageEnd()
        if self._mistyped:
            mistyped, self._mistyped = self._mistyped, []
            raise MistypedFields("; ".join(mistyped))

    def _read_record(self, obj, iprot, record):
        cls, spec = record
        self.readStructBegin()
        while True:
            _, ftype, fid = self.readFieldBegin()
            if ftype == TType.STOP:
                break
            field = spec[fid] if spec is not None and 0 <= fid < len(spec) else None
            if field is None:
                self.skip(ftype)
            elif ftype != field[1]:
                self.skip(ftype)
                self._mistyped.append("the field %s (%d) of %s is %s, where the service takes %s"
                                      % (field[2], fid, cls.__name__, _a(ftype), _a(field[1])))
            elif ftype == TType.LIST:
                setattr(obj, field[2], self._read_list(cls, field))
            elif ftype == TType.STRING and field[3] == "UTF8":
                setattr(obj, field[2], self._read_text(cls, field))
            else:
                setattr(obj, field[2], self.readFieldByTType(ftype, field[3]))
            self.readFieldEnd()
        self.readStructEnd()

    def _read_text(self, cls, field):
        data = self.readBinary()
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            self._mistyped.append("the field %s of %s is no UTF-8 text" % (field[2], cls.__name__))
            return None

    def _read_list(self, cls, field):
        """A list field's elements, checked against its declared element type
        (thrift's reader takes them as declared whatever they are)."""
        etype, espec, _ = field[3]
        ltype, size = self.readListBegin()
        if ltype != etype:
            for _ in range(size):
                self.skip(ltype)
            self.readListEnd()
            self._mistyped.append("the list %s of %s holds %s elements, where the service takes %s elements"
                                  % (field[2], cls.__name__, _type_name(ltype), _type_name(etype)))
            return None
        values = [self.readFieldByTType(etype, espec) for _ in range(size)]
        self.readListEnd()
        return values


class CheckedBinaryProtocolFactory(TBinaryProtocol.TBinaryProtocolFactory):
    def getProtocol(self, trans):
        return CheckedBinaryProtocol(trans, strictRead=self.strictRead, strictWrite=self.strictWrite,
                                     string_length_limit=self.string_length_limit,
                                     container_length_limit=self.container_length_limit)
