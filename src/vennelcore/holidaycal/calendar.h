#pragma once
// Public-holiday calendars of the countries the holiday features offer, as
// date -> name in date order. Names are kept exactly as the calendars give
// them, because callers match them by substring ("christmas"); two holidays
// on one date share an entry whose name joins both ("B, A", the later one
// first) unless one name holds the other. With `observed`, the substitute
// days of holidays that fall on a weekend are added as "<name> (Observed)".
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/holidaycal/days.h"

namespace vennelcore::holidaycal {

struct Holiday {
  Day day;
  std::string name;
  bool operator==(const Holiday&) const = default;
};

// The calendar a country's rules fill year by year.
class Calendar {
 public:
  explicit Calendar(bool observed) : observed_(observed) {}
  bool observed() const { return observed_; }
  // Adds `name` on `day`, joined with a name already there.
  void set(Day day, std::string_view name);
  void set(std::int64_t year, unsigned month, unsigned day, std::string_view name) {
    set(civil_day(year, month, day), name);
  }
  std::vector<Holiday> holidays() const;

 private:
  bool observed_;
  std::map<Day, std::string> entries_;
};

// The holidays of `country` in the years first..last (inclusive), filled in
// ascending year order, sorted by date. A year's observed days may fall into
// a neighbouring year. KeyError "Country %s not available" for an identifier
// that is not one of supported_countries().
std::vector<Holiday> country_holidays(std::string_view country, std::int64_t first_year, std::int64_t last_year,
                                      bool observed = false);

// Every identifier a calendar answers to: "US", "UnitedKingdom",
// "EuropeanCentralBank", "Germany", "Mexico" and their short forms.
std::span<const std::string_view> supported_countries();
bool is_supported_country(std::string_view country);

}  // namespace vennelcore::holidaycal
