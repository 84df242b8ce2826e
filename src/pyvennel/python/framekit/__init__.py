"""A small frame library for scoring-package scripts: reading and writing
CSV with the engine's missing-value markers, and conversion to pandas.

    import framekit as dt
    frame = dt.fread("test.csv", na_strings=["", "NA"])
    dt.Frame(pandas_frame).to_csv("out.csv")
"""
import builtins
import bz2
import csv
import errno
import gzip
import io
import lzma
import os
import stat
import warnings
import zipfile

import pandas as pd

__all__ = ["Frame", "FrameKit", "fread", "open"]


class Frame:
    def __init__(self, data=None, names=None):
        if isinstance(data, Frame):
            df = data._df.copy()
        elif isinstance(data, pd.DataFrame):
            df = data.copy()
        elif data is None:
            df = pd.DataFrame()
        else:
            df = pd.DataFrame(data)
        if names is not None:
            df.columns = list(names)
        self._df = df

    @property
    def names(self):
        return tuple(str(c) for c in self._df.columns)

    @names.setter
    def names(self, names):
        self._df.columns = list(names)

    @property
    def shape(self):
        return self._df.shape

    @property
    def nrows(self):
        return self._df.shape[0]

    @property
    def ncols(self):
        return self._df.shape[1]

    def to_pandas(self):
        return self._df.copy()

    topandas = to_pandas

    def to_csv(self, path=None):
        if isinstance(path, (str, os.PathLike)):
            _check_target(path)
        text = self._df.to_csv(path, index=False)
        return text

    def __repr__(self):
        return "<Frame %d x %d>\n%s" % (self.nrows, self.ncols, self._df.to_string())


FrameKit = Frame


def _check_target(path):
    """Refuses a path a CSV must not be written over, as the engine's writers
    refuse it: a disk (a block device, also through a link), a directory,
    and a link, FIFO or device that another user owns (not the writer, not
    root). A FIFO or character device (/dev/null, /dev/stdout) is written in
    place, as a shell's redirection writes it."""
    try:
        own = os.lstat(path)
    except FileNotFoundError:
        return
    if not stat.S_ISREG(own.st_mode) and not stat.S_ISDIR(own.st_mode) and own.st_uid not in (0, os.geteuid()):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), os.fspath(path))
    try:
        named = os.stat(path)
    except FileNotFoundError:
        return
    if stat.S_ISBLK(named.st_mode):
        raise PermissionError(errno.EPERM, os.strerror(errno.EPERM), os.fspath(path))
    if stat.S_ISDIR(named.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), os.fspath(path))


def _text(path):
    """The file's text as the CSV reader below reads it (plain, or one member
    compressed as pandas infers it from the name); bytes that are not UTF-8
    are replaced here, pandas refuses them itself."""
    name = str(path).lower()
    opts = {"encoding": "utf-8", "errors": "replace", "newline": ""}
    if name.endswith(".gz"):
        return gzip.open(path, "rt", **opts)
    if name.endswith(".bz2"):
        return bz2.open(path, "rt", **opts)
    if name.endswith(".xz"):
        return lzma.open(path, "rt", **opts)
    if name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            members = [m for m in archive.namelist() if not m.endswith("/")]
            if len(members) != 1:
                return None
            return io.StringIO(archive.read(members[0]).decode("utf-8", "replace"), newline="")
    return builtins.open(path, **opts)


_FIELD_LIMIT = 2**31 - 1


def _width(path, sep):
    """The header's field count, after checking that every line has as many
    fields (one more, empty, is a trailing separator): pandas would fill a
    short line with missing values, and read lines one field longer as a
    row label before the fields, each value in its left neighbour's column.
    None when the text cannot be checked here (pandas then reads it, or
    says why it cannot)."""
    text = _text(path)
    if text is None:
        return None
    # A long text field is no reason to leave the check to pandas: the csv
    # module's default limit (128 KiB a field) is lifted while it reads.
    limit = csv.field_size_limit(_FIELD_LIMIT)
    with text:
        rows = csv.reader(text, delimiter=sep)
        width, start = None, 1
        try:
            for row in rows:
                line, start = start, rows.line_num + 1
                if not row or (len(row) == 1 and not row[0].strip(" \t")):
                    continue
                if width is None:
                    width = len(row)
                    continue
                n = len(row)
                if n == width or (n == width + 1 and row[-1] == ""):
                    continue
                raise ValueError("Too %s fields on line %d of %s: expected %d, found %d"
                                 % ("few" if n < width else "many", line, path, width, n))
        except csv.Error:
            return None
        finally:
            csv.field_size_limit(limit)
    return width


def fread(path, na_strings=None, sep=","):
    na = ["NA"] if na_strings is None else list(na_strings)
    width = _width(path, sep)
    if width is None:
        return Frame(pd.read_csv(path, sep=sep, na_values=na, keep_default_na=False))
    with warnings.catch_warnings():
        # The fields past the header's are the empty ones of trailing separators.
        warnings.simplefilter("ignore", pd.errors.ParserWarning)
        return Frame(pd.read_csv(path, sep=sep, na_values=na, keep_default_na=False, usecols=range(width)))


def open(path):  # noqa: A001 - the frame library's own name
    return fread(path)
