// The federal holidays of the United States (no state's own days).
#include <string>

#include "vennelcore/holidaycal/countries.h"

namespace vennelcore::holidaycal {
namespace {

constexpr std::string_view kObserved = " (Observed)";

std::string us_observed(std::string_view name) {
  return std::string(name) + std::string(kObserved);
}

// A fixed date moved to the Friday before a Saturday and the Monday after a Sunday.
void fixed_with_weekend_shift(Calendar& c, Day d, std::string_view name) {
  c.set(d, name);
  if (!c.observed()) return;
  if (weekday(d) == kSat)
    c.set(d - 1, us_observed(name));
  else if (weekday(d) == kSun)
    c.set(d + 1, us_observed(name));
}

}  // namespace

void populate_united_states(Calendar& c, std::int64_t year) {
  if (year > 1870) {
    constexpr std::string_view name = "New Year's Day";
    const Day d = civil_day(year, 1, 1);
    c.set(d, name);
    // A Saturday's substitute is the last day of the year before; the
    // next year's can so fall on this year's 31 December.
    if (c.observed() && (weekday(d) == kSun || weekday(d) == kSat))
      c.set(weekday(d) == kSun ? d + 1 : d - 1, us_observed(name));
    if (c.observed() && weekday(civil_day(year, 12, 31)) == kFri) c.set(year, 12, 31, us_observed(name));
  }
  if (year >= 1986) c.set(nth_weekday(civil_day(year, 1, 1), kMon, 3), "Martin Luther King, Jr. Day");
  if (year > 1970) c.set(nth_weekday(civil_day(year, 2, 1), kMon, 3), "Washington's Birthday");
  else if (year >= 1879) c.set(year, 2, 22, "Washington's Birthday");
  if (year > 1970) c.set(nth_weekday(civil_day(year, 5, 31), kMon, -1), "Memorial Day");
  else if (year >= 1888) c.set(year, 5, 30, "Memorial Day");
  if (year >= 2021) fixed_with_weekend_shift(c, civil_day(year, 6, 19), "Juneteenth National Independence Day");
  if (year > 1870) fixed_with_weekend_shift(c, civil_day(year, 7, 4), "Independence Day");
  if (year >= 1894) c.set(nth_weekday(civil_day(year, 9, 1), kMon, 1), "Labor Day");
  if (year >= 1970) c.set(nth_weekday(civil_day(year, 10, 1), kMon, 2), "Columbus Day");
  else if (year >= 1937) c.set(year, 10, 12, "Columbus Day");
  const std::string_view veterans = year > 1953 ? "Veterans Day" : "Armistice Day";
  if (year < 1978 && year > 1970) c.set(nth_weekday(civil_day(year, 10, 1), kMon, 4), veterans);
  else if (year >= 1938) fixed_with_weekend_shift(c, civil_day(year, 11, 11), veterans);
  if (year > 1870) c.set(nth_weekday(civil_day(year, 11, 1), kThu, 4), "Thanksgiving");
  if (year > 1870) fixed_with_weekend_shift(c, civil_day(year, 12, 25), "Christmas Day");
}

}  // namespace vennelcore::holidaycal
