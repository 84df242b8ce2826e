// The nationwide holidays of Germany since reunification (none before
// 1990; in 1990 only the days from 3 October on). Germany moves no holiday
// off a weekend.
#include "vennelcore/holidaycal/countries.h"

namespace vennelcore::holidaycal {

void populate_germany(Calendar& c, std::int64_t year) {
  if (year <= 1989) return;
  if (year > 1990) {
    const Day e = easter(year);
    c.set(year, 1, 1, "Neujahr");
    c.set(e - 2, "Karfreitag");
    c.set(e + 1, "Ostermontag");
    c.set(year, 5, 1, "Erster Mai");
    c.set(e + 39, "Christi Himmelfahrt");
    c.set(e + 50, "Pfingstmontag");
  }
  c.set(year, 10, 3, "Tag der Deutschen Einheit");
  if (year == 2017) c.set(year, 10, 31, "Reformationstag");  // the 500th anniversary, in every state
  if (year <= 1994) {
    // The last Wednesday before 23 November.
    c.set(nth_weekday(civil_day(year, 11, 22), kWed, -1), "Buß- und Bettag");
  }
  c.set(year, 12, 25, "Erster Weihnachtstag");
  c.set(year, 12, 26, "Zweiter Weihnachtstag");
}

}  // namespace vennelcore::holidaycal
