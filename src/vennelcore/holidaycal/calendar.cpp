#include "vennelcore/holidaycal/calendar.h"

#include <algorithm>
#include <array>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/holidaycal/countries.h"
#include "vennelcore/holidaycal/messages.h"

namespace vennelcore::holidaycal {
namespace {

struct CountryRow {
  std::string_view name;
  void (*populate)(Calendar&, std::int64_t);
};

// The calendar's own name first, then its short forms.
constexpr std::array<CountryRow, 16> kCountries = {{
    {.name = "US", .populate = populate_united_states},
    {.name = "USA", .populate = populate_united_states},
    {.name = "UnitedStates", .populate = populate_united_states},
    {.name = "UnitedKingdom", .populate = populate_united_kingdom},
    {.name = "UK", .populate = populate_united_kingdom},
    {.name = "GB", .populate = populate_united_kingdom},
    {.name = "GBR", .populate = populate_united_kingdom},
    {.name = "EuropeanCentralBank", .populate = populate_european_central_bank},
    {.name = "ECB", .populate = populate_european_central_bank},
    {.name = "TAR", .populate = populate_european_central_bank},
    {.name = "Germany", .populate = populate_germany},
    {.name = "DE", .populate = populate_germany},
    {.name = "DEU", .populate = populate_germany},
    {.name = "Mexico", .populate = populate_mexico},
    {.name = "MX", .populate = populate_mexico},
    {.name = "MEX", .populate = populate_mexico},
}};

const CountryRow* find_country(std::string_view name) {
  for (const CountryRow& r : kCountries)
    if (r.name == name) return &r;
  return nullptr;
}

std::vector<std::string_view> all_names() {
  std::vector<std::string_view> out;
  for (const CountryRow& r : kCountries) out.push_back(r.name);
  return out;
}

}  // namespace

void Calendar::set(Day day, std::string_view name) {
  auto [it, fresh] = entries_.try_emplace(day, name);
  if (fresh) return;
  const std::string& old = it->second;
  if (old.find(name) == std::string::npos && std::string_view(name).find(old) == std::string_view::npos) {
    it->second = std::string(name) + ", " + old;
  }
}

std::vector<Holiday> Calendar::holidays() const {
  std::vector<Holiday> out;
  out.reserve(entries_.size());
  for (const auto& [d, n] : entries_) out.push_back({d, n});
  return out;
}

std::vector<Holiday> country_holidays(std::string_view country, std::int64_t first_year, std::int64_t last_year,
                                      bool observed) {
  const CountryRow* row = find_country(country);
  if (row == nullptr) throw KeyError(pyformat(messages::kCountryNotAvailable, std::string(country)));
  Calendar c(observed);
  for (std::int64_t y = first_year; y <= last_year; ++y) row->populate(c, y);
  return c.holidays();
}

std::span<const std::string_view> supported_countries() {
  static const std::vector<std::string_view> names = all_names();
  return names;
}

bool is_supported_country(std::string_view country) { return find_country(country) != nullptr; }

}  // namespace vennelcore::holidaycal
