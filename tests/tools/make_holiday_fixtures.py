#!/usr/bin/python3
"""Holiday calendars of the five countries the holiday gene offers, 1970-2100
(tests/data/holidaycal/holidays_0.10.1.csv).

Run once with Debian's interpreter and its python3-holidays 0.10.1:
    /usr/bin/python3 tests/tools/make_holiday_fixtures.py

One row per date of the calendar with observed days on (a superset of the
dates with them off): country, date, the name with observed days off (empty
when the date is only an observed day) and the name with them on (empty when
it is the same). Dates outside 1970-2100 are left out.
"""
import csv
import os

import holidays

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "holidaycal", "holidays_0.10.1.csv")
COUNTRIES = ["US", "UnitedKingdom", "EuropeanCentralBank", "Germany", "Mexico"]
YEARS = range(1970, 2101)


def calendar(country, observed):
    cal = holidays.CountryHoliday(country, years=list(YEARS), observed=observed)
    return {d: n for d, n in cal.items() if d.year in YEARS}


def main():
    assert holidays.__version__ == "0.10.1", holidays.__version__
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["country", "date", "name", "observed_name"])
        for c in COUNTRIES:
            off, on = calendar(c, False), calendar(c, True)
            assert set(off) <= set(on), c
            for d in sorted(on):
                name = off.get(d, "")
                w.writerow([c, d.isoformat(), name, "" if on[d] == name else on[d]])


if __name__ == "__main__":
    main()
