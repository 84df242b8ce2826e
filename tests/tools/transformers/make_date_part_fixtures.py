#!/usr/bin/python3
"""Reference date parts for tests/vennelcore/transformers/dates/dates_test.cpp.

Made once with Debian's python3-pandas 1.5.3:
    /usr/bin/python3 tests/tools/transformers/make_date_part_fixtures.py > tests/data/transformers/date_parts.json

Each row is a text in "%Y-%m-%d %H:%M:%S" (or a missing one: "", "None",
null) and its ten parts from the `dt` accessor, null where pandas gives NaN.
"""
import json
import math

import pandas as pd

texts = [
    "2018-12-31 00:00:00",  # a Monday in ISO week 1 of 2019
    "2024-12-31 23:59:59",  # a Tuesday in ISO week 1 of 2025
    "2020-12-31 12:30:15",  # ISO week 53 of 2020
    "2021-01-03 06:07:08",  # a Sunday still in week 53 of 2020
    "2016-12-31 18:00:00",  # day 366 of a leap year
    "2020-02-29 01:02:03",
    "2019-01-01 00:00:01",
    "1969-12-31 23:59:59",  # before the epoch
    "1900-03-01 10:20:30",
    "2000-07-04 13:14:15",
    "",
    "None",
    None,
]

s = pd.Series(texts, dtype=object).replace({"": None, "None": None})
dt = pd.to_datetime(s, format="%Y-%m-%d %H:%M:%S")
parts = {
    "get_year": dt.dt.year,
    "get_quarter": dt.dt.quarter,
    "get_month": dt.dt.month,
    "get_week": dt.dt.isocalendar().week.astype("float64"),
    "get_weekday": dt.dt.weekday,
    "get_day": dt.dt.day,
    "get_dayofyear": dt.dt.dayofyear,
    "get_hour": dt.dt.hour,
    "get_minute": dt.dt.minute,
    "get_second": dt.dt.second,
}
rows = []
for i, t in enumerate(texts):
    row = {"text": t}
    for name, col in parts.items():
        v = float(col.iloc[i])
        row[name] = None if math.isnan(v) else int(v)
    rows.append(row)
print(json.dumps({"pandas": pd.__version__, "format": "%Y-%m-%d %H:%M:%S", "rows": rows}, indent=1))
