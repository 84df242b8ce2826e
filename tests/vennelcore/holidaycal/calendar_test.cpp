#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/holidaycal/calendar.h"
#include "vennelcore/holidaycal/days.h"

namespace vennelcore::holidaycal {
namespace {

// One line of a CSV whose fields may be quoted ("" inside quotes).
std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        out.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

Day iso_day(const std::string& s) {
  return civil_day(std::stoll(s.substr(0, 4)), static_cast<unsigned>(std::stoi(s.substr(5, 2))),
                   static_cast<unsigned>(std::stoi(s.substr(8, 2))));
}

// country -> observed -> the calendar of 1970-2100 written by
// tests/tools/make_holiday_fixtures.py.
using Expected = std::map<std::string, std::map<bool, std::vector<Holiday>>>;

const Expected& fixture() {
  static const Expected e = [] {
    Expected out;
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/holidaycal/holidays_0.10.1.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split_csv(line);
      const Day d = iso_day(f.at(1));
      if (!f.at(2).empty()) out[f[0]][false].push_back({d, f[2]});
      out[f[0]][true].push_back({d, f.at(3).empty() ? f[2] : f[3]});
    }
    return out;
  }();
  return e;
}

std::vector<Holiday> within(std::vector<Holiday> h, Day lo, Day hi) {
  std::erase_if(h, [&](const Holiday& x) { return x.day < lo || x.day > hi; });
  return h;
}

TEST(HolidayCalendar, EqualsTheReferenceCalendarsFrom1970To2100) {
  ASSERT_EQ(fixture().size(), 5u);
  const Day lo = civil_day(1970, 1, 1), hi = civil_day(2100, 12, 31);
  for (const auto& [country, by_observed] : fixture()) {
    for (const auto& [observed, want] : by_observed) {
      SCOPED_TRACE(country + (observed ? " observed" : ""));
      const std::vector<Holiday> got = within(country_holidays(country, 1970, 2100, observed), lo, hi);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        const CivilDate c = civil_date(want[i].day);
        ASSERT_EQ(got[i], want[i]) << c.year << "-" << c.month << "-" << c.day << " " << want[i].name;
      }
    }
  }
}

TEST(HolidayCalendar, ShortFormsNameTheSameCalendars) {
  const std::map<std::string, std::vector<std::string>> aliases = {
      {"US", {"USA", "UnitedStates"}},
      {"UnitedKingdom", {"UK", "GB", "GBR"}},
      {"EuropeanCentralBank", {"ECB", "TAR"}},
      {"Germany", {"DE", "DEU"}},
      {"Mexico", {"MX", "MEX"}}};
  for (const auto& [country, shorts] : aliases) {
    for (const std::string& s : shorts) {
      EXPECT_TRUE(is_supported_country(s));
      EXPECT_EQ(country_holidays(s, 2019, 2020), country_holidays(country, 2019, 2020)) << s;
    }
  }
}

TEST(HolidayCalendar, RefusesAnUnknownCountry) {
  EXPECT_FALSE(is_supported_country("France"));
  EXPECT_FALSE(is_supported_country("us"));
  try {
    country_holidays("France", 2019, 2019);
    FAIL();
  } catch (const KeyError& e) {
    EXPECT_NE(std::string(e.what()).find("Country France not available"), std::string::npos) << e.what();
  }
}

TEST(HolidayCalendar, DayArithmetic) {
  // Easter Sundays of the Western computus, including the extreme dates.
  const std::map<std::int64_t, std::pair<unsigned, unsigned>> easters = {
      {1818, {3, 22}}, {1943, {4, 25}}, {2019, {4, 21}}, {2038, {4, 25}}, {2285, {3, 22}}};
  for (const auto& [y, md] : easters) EXPECT_EQ(easter(y), civil_day(y, md.first, md.second)) << y;
  EXPECT_EQ(weekday(civil_day(2019, 7, 4)), kThu);
  EXPECT_EQ(day_of_year(civil_day(2020, 2, 29)), 60);
  EXPECT_EQ(day_of_year(civil_day(2020, 12, 31)), 366);
  EXPECT_EQ(civil_date(civil_day(1969, 12, 31)).day, 31u);
  // A weekday step counts the day itself.
  const Day mon = civil_day(2019, 7, 1);
  EXPECT_EQ(nth_weekday(mon, kMon, 1), mon);
  EXPECT_EQ(nth_weekday(mon, kMon, -1), mon);
  EXPECT_EQ(nth_weekday(mon, kMon, 2), mon + 7);
  EXPECT_EQ(nth_weekday(mon, kSun, -1), mon - 1);
}

}  // namespace
}  // namespace vennelcore::holidaycal
