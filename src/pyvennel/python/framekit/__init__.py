"""A small frame library for scoring-package scripts: reading and writing
CSV with the engine's missing-value markers, and conversion to pandas.

    import framekit as dt
    frame = dt.fread("test.csv", na_strings=["", "NA"])
    dt.Frame(pandas_frame).to_csv("out.csv")
"""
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
        text = self._df.to_csv(path, index=False)
        return text

    def __repr__(self):
        return "<Frame %d x %d>\n%s" % (self.nrows, self.ncols, self._df.to_string())


FrameKit = Frame


def fread(path, na_strings=None, sep=","):
    na = ["NA"] if na_strings is None else list(na_strings)
    return Frame(pd.read_csv(path, sep=sep, na_values=na, keep_default_na=False))


def open(path):  # noqa: A001 - the frame library's own name
    return fread(path)
