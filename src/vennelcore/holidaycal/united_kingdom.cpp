// The bank holidays of the United Kingdom, each nation's own days marked
// with the nation in brackets.
#include <string>

#include "vennelcore/holidaycal/countries.h"

namespace vennelcore::holidaycal {
namespace {

std::string uk_observed(std::string_view name) {
  return std::string(name) + " (Observed)";
}

}  // namespace

void populate_united_kingdom(Calendar& c, std::int64_t year) {
  const bool obs = c.observed();
  if (year >= 1974) {
    constexpr std::string_view name = "New Year's Day";
    const Day d = civil_day(year, 1, 1);
    c.set(d, name);
    if (obs && weekday(d) == kSun)
      c.set(d + 1, uk_observed(name));
    else if (obs && weekday(d) == kSat)
      c.set(d + 2, uk_observed(name));
  }
  {
    constexpr std::string_view name = "New Year Holiday [Scotland]";
    const Day d = civil_day(year, 1, 2);
    c.set(d, name);
    if (obs && (weekday(d) == kSat || weekday(d) == kSun))
      c.set(d + 2, uk_observed(name));
    else if (obs && weekday(d) == kMon)
      c.set(d + 1, uk_observed(name));
  }
  {
    constexpr std::string_view name = "St. Patrick's Day [Northern Ireland]";
    const Day d = civil_day(year, 3, 17);
    c.set(d, name);
    if (obs && (weekday(d) == kSat || weekday(d) == kSun)) c.set(nth_weekday(d, kMon, 1), uk_observed(name));
  }
  const Day e = easter(year);
  c.set(nth_weekday(e, kFri, -1), "Good Friday");
  c.set(nth_weekday(e, kMon, 1), "Easter Monday [England, Wales, Northern Ireland]");
  if (year >= 1978) {
    if (year == 2020) {
      c.set(year, 5, 8, "May Day");  // moved for the 75th anniversary of VE Day
    } else {
      // The first Monday from 1 May (8 May in 1995).
      const Day d = civil_day(year, 5, year == 1995 ? 8 : 1);
      c.set(nth_weekday(d, kMon, 1), "May Day");
    }
  }
  if (year == 2012) c.set(year, 6, 4, "Spring Bank Holiday");
  else if (year == 2022) c.set(year, 6, 2, "Spring Bank Holiday");  // moved for the Platinum Jubilee
  else if (year >= 1971) c.set(nth_weekday(civil_day(year, 5, 31), kMon, -1), "Spring Bank Holiday");
  c.set(year, 7, 12, "Battle of the Boyne [Northern Ireland]");
  c.set(nth_weekday(civil_day(year, 8, 1), kMon, 1), "Summer Bank Holiday [Scotland]");
  if (year >= 1971) {
    c.set(nth_weekday(civil_day(year, 8, 31), kMon, -1), "Late Summer Bank Holiday [England, Wales, Northern Ireland]");
  }
  c.set(year, 11, 30, "St. Andrew's Day [Scotland]");
  for (const auto& [day, name] : {std::pair<unsigned, std::string_view>{25, "Christmas Day"}, {26, "Boxing Day"}}) {
    const Day d = civil_day(year, 12, day);
    c.set(d, name);
    if (obs && (weekday(d) == kSat || weekday(d) == kSun)) c.set(d + 2, uk_observed(name));
  }
  switch (year) {
    case 1977: c.set(year, 6, 7, "Silver Jubilee of Elizabeth II"); break;
    case 1981: c.set(year, 7, 29, "Wedding of Charles and Diana"); break;
    case 1999: c.set(year, 12, 31, "Millennium Celebrations"); break;
    case 2002: c.set(year, 6, 3, "Golden Jubilee of Elizabeth II"); break;
    case 2011: c.set(year, 4, 29, "Wedding of William and Catherine"); break;
    case 2012: c.set(year, 6, 5, "Diamond Jubilee of Elizabeth II"); break;
    case 2022:
      c.set(year, 6, 3, "Platinum Jubilee of Elizabeth II");
      c.set(year, 9, 19, "State Funeral of Queen Elizabeth II");
      break;
    case 2023: c.set(year, 5, 8, "Coronation of Charles III"); break;
    default: break;
  }
}

}  // namespace vennelcore::holidaycal
