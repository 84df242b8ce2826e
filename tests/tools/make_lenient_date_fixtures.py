#!/usr/bin/python3
"""Reference readings of date-time texts by dateutil's lenient parser.

Writes tests/vennelcore/utils/fixtures/lenient_dates.tsv: one line per text,
the text, a tab, then str() of the parsed datetime or "ERROR". Only texts
that name their whole date are listed, so the file does not depend on the
day it was made. Run with /usr/bin/python3 (python3-dateutil 2.8).
"""
import os
from dateutil import parser

TEXTS = [
    "2018-03-01", "2018-03-01 00:00:00", "2018-03-01 10:00:00", "2018-03-01T10:00:00",
    "2018-03-01T10:00:00+02:00", "2018-03-01T10:00:00-05:30", "2018-03-01 10:00:00Z",
    "2018-03-01 10:00:00 UTC", "2018-03-01 10:00:04.500000", "2018-03-01 10:00:04.5",
    "2018-03-01 10:00:04.123456789", "2018-03-01 10:00", "2018-03-01 10:00:00+0200",
    "2018-03-01 10:00:00 +02", "12/31/2017", "01/05/2018", "13/05/2018", "5/1/2018",
    "2018/05/01", "31.12.2017", "01.05.2018", "20180301", "20180301103000", "201803011030",
    "180301", "Mar 5 2018", "March 5, 2018", "5 March 2018", "5-Mar-2018", "Mar-05-2018",
    "2018-Mar-05", "Monday, March 5, 2018", "Mar 5, 2018 4:30 PM", "2018-03-05 4:30pm",
    "2018-03-05 12:00 AM", "2018-03-05 12:15 PM", "03/05/18", "12/31/99", "1/2/03",
    "2018-02-29", "2018-13-01", "2016-02-29", "not a date", "", "2018-03-01 25:00:00",
    "Sept 3 2019", "3 sep 2019 10:15:30", "2019-03-01 00:00:00.000001", "0099-01-01",
    "10/11/12", "2018.03.01", "2018-3-1", "2018-03-01T00:00:00.000Z",
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "vennelcore", "utils", "fixtures", "lenient_dates.tsv")
    with open(out, "w") as f:
        for t in TEXTS:
            try:
                r = str(parser.parse(t))
            except (ValueError, OverflowError):
                r = "ERROR"
            f.write("%s\t%s\n" % (t, r))


if __name__ == "__main__":
    main()
