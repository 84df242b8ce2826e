// The closing days of the euro area's payment system (TARGET2).
#include "vennelcore/holidaycal/countries.h"

namespace vennelcore::holidaycal {

void populate_european_central_bank(Calendar& c, std::int64_t year) {
  c.set(year, 1, 1, "New Year's Day");
  const Day e = easter(year);
  c.set(e - 2, "Good Friday");
  c.set(e + 1, "Easter Monday");
  c.set(year, 5, 1, "1 May (Labour Day)");
  c.set(year, 12, 25, "Christmas Day");
  c.set(year, 12, 26, "26 December");
}

}  // namespace vennelcore::holidaycal
