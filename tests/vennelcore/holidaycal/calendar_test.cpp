/*
 * Compares the computed holiday calendars of five countries with a reference CSV covering 1970 to
 * 2100. The CSV is parsed once into lists keyed by country and by whether observed days count, and
 * these are matched entry by entry with what country_holidays returns. Days whose rules changed
 * after the reference was written are filtered out of both sides and checked against a
 * hand-written table instead. The remaining tests cover country aliases, the refusal of unknown
 * names and the day arithmetic beneath the calendars.
 */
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
  // Starting with one empty field means a line gives one field more than it has separators, so a
  // trailing comma yields an empty last field. For example, a,"b ""c"", d", splits into a, then b
  // "c", d, then an empty field.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, or the first half of a pair
      // would end the field. The length check lets a quote at the very end of the line count as
      // closing.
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
  // Reads fixed positions, so the text must be zero-padded: 2019-07-04 gives 2019 from offset 0,
  // 07 from offset 5 and 04 from offset 8. Text too short for these offsets throws.
  return civil_day(std::stoll(s.substr(0, 4)), static_cast<unsigned>(std::stoi(s.substr(5, 2))),
                   static_cast<unsigned>(std::stoi(s.substr(8, 2))));
}

// country -> observed -> the calendar of 1970-2100 written by
// tests/tools/make_holiday_fixtures.py.
using Expected = std::map<std::string, std::map<bool, std::vector<Holiday>>>;

const Expected& fixture() {
  // Built on the first call and shared by later ones. If the file cannot be opened the map stays
  // empty, which the count of five countries in the comparison test catches.
  static const Expected e = [] {
    Expected out;
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/holidaycal/holidays_0.10.1.csv");
    std::string line;
    // Drops the header line, whose date column would not parse.
    std::getline(in, line);
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split_csv(line);
      const Day d = iso_day(f.at(1));
      // An empty third column marks a day that exists only when observed days count, so it is left
      // out of the plain calendar.
      if (!f.at(2).empty()) out[f[0]][false].push_back({d, f[2]});
      // The fourth column holds the name in the observed calendar and is filled only where it
      // differs; when empty, the plain name serves for both. Rows keep their file order, which the
      // entry by entry comparison relies on.
      out[f[0]][true].push_back({d, f.at(3).empty() ? f[2] : f[3]});
    }
    return out;
  }();
  return e;
}

std::vector<Holiday> within(std::vector<Holiday> h, Day lo, Day hi) {
  // Both ends are included. The list is taken by value, so the caller's copy stays whole.
  std::erase_if(h, [&](const Holiday& x) { return x.day < lo || x.day > hi; });
  return h;
}

// The days whose calendars changed after the reference was written: the
// United Kingdom's 2022 and 2023 special days and moved bank holiday, the
// United States' Juneteenth (2021 on) and Mexico's change of government on
// 1 October (2024 on). They are checked by hand below.
bool changed_since_reference(const std::string& country, const Holiday& h) {
  const CivilDate c = civil_date(h.day);
  // Whole months are dropped here, because a moved bank holiday sits on one day in the reference
  // and on another in the computed calendar; matching a single date would leave one of the two
  // behind.
  if (country == "UnitedKingdom")
    return (c.year == 2022 && (c.month == 5 || c.month == 6 || c.month == 9)) ||
           (c.year == 2023 && c.month == 5);
  if (country == "US") return c.year >= 2021 && c.month == 6;
  // Matched by name and not by month: the change of government moved from December to October, so
  // the name removes it on either side while Christmas stays in the comparison.
  if (country == "Mexico")
    return c.year >= 2024 && h.name.find("Change of Federal Government") != std::string::npos;
  return false;
}

std::vector<Holiday> unchanged(const std::string& country, std::vector<Holiday> h) {
  std::erase_if(h, [&](const Holiday& x) { return changed_since_reference(country, x); });
  return h;
}

TEST(HolidayCalendar, EqualsTheReferenceCalendarsFrom1970To2100) {
  ASSERT_EQ(fixture().size(), 5u);
  const Day lo = civil_day(1970, 1, 1), hi = civil_day(2100, 12, 31);
  for (const auto& [country, by_observed] : fixture()) {
    for (const auto& [observed, reference] : by_observed) {
      SCOPED_TRACE(country + (observed ? " observed" : ""));
      // The same filter runs on the computed and the reference list, so a changed day cannot shift
      // the indexes of one against the other. Cutting to lo and hi keeps days outside the 131
      // years from upsetting the size check.
      const std::vector<Holiday> got =
          unchanged(country, within(country_holidays(country, 1970, 2100, observed), lo, hi));
      const std::vector<Holiday> want = unchanged(country, reference);
      // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        const CivilDate c = civil_date(want[i].day);
        ASSERT_EQ(got[i], want[i]) << c.year << "-" << c.month << "-" << c.day << " " << want[i].name;
      }
    }
  }
}

TEST(HolidayCalendar, DaysChangedSinceTheReference) {
  struct Case {
    std::string country;
    int year;
    unsigned month;
    bool observed;
    std::vector<std::pair<unsigned, std::string>> days;  // day of the month, name
  };
  const std::vector<Case> cases = {
      {.country = "UnitedKingdom", .year = 2022, .month = 5, .observed = true, .days = {{2, "May Day"}}},
      {.country = "UnitedKingdom",
       .year = 2022,
       .month = 6,
       .observed = true,
       .days = {{2, "Spring Bank Holiday"}, {3, "Platinum Jubilee of Elizabeth II"}}},
      {.country = "UnitedKingdom",
       .year = 2022,
       .month = 9,
       .observed = true,
       .days = {{19, "State Funeral of Queen Elizabeth II"}}},
      {.country = "UnitedKingdom",
       .year = 2023,
       .month = 5,
       .observed = true,
       .days = {{1, "May Day"}, {8, "Coronation of Charles III"}, {29, "Spring Bank Holiday"}}},
      {.country = "UnitedKingdom",
       .year = 2024,
       .month = 5,
       .observed = true,
       .days = {{6, "May Day"}, {27, "Spring Bank Holiday"}}},
      // 19 June 2021 was a Saturday, 2022's a Sunday.
      {.country = "US",
       .year = 2021,
       .month = 6,
       .observed = true,
       .days = {{18, "Juneteenth National Independence Day (Observed)"},
                {19, "Juneteenth National Independence Day"}}},
      {.country = "US",
       .year = 2021,
       .month = 6,
       .observed = false,
       .days = {{19, "Juneteenth National Independence Day"}}},
      {.country = "US",
       .year = 2022,
       .month = 6,
       .observed = true,
       .days = {{19, "Juneteenth National Independence Day"},
                {20, "Juneteenth National Independence Day (Observed)"}}},
      {.country = "US", .year = 2020, .month = 6, .observed = true, .days = {}},
      {.country = "Mexico",
       .year = 2024,
       .month = 10,
       .observed = false,
       .days = {{1, "Transmisión del Poder Ejecutivo Federal [Change of Federal Government]"}}},
      {.country = "Mexico",
       .year = 2024,
       .month = 12,
       .observed = false,
       .days = {{25, "Navidad [Christmas]"}}},
      {.country = "Mexico",
       .year = 2018,
       .month = 12,
       .observed = false,
       .days = {{1, "Transmisión del Poder Ejecutivo Federal [Change of Federal Government]"},
                {25, "Navidad [Christmas]"}}},
      {.country = "Mexico",
       .year = 2030,
       .month = 10,
       .observed = false,
       .days = {{1, "Transmisión del Poder Ejecutivo Federal [Change of Federal Government]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country + " " + std::to_string(c.year) + "-" + std::to_string(c.month));
    std::vector<Holiday> want;
    for (const auto& [day, name] : c.days) want.push_back({civil_day(c.year, c.month, day), name});
    const Day first = civil_day(c.year, c.month, 1);
    // December is handled apart because month 13 does not exist. Other months end one day before
    // the next one starts: for June 2021, 1 July minus 1 gives 30 June.
    const Day last = c.month == 12 ? civil_day(c.year, 12, 31) : civil_day(c.year, c.month + 1, 1) - 1;
    // The whole month is compared, so an unexpected extra holiday fails as well as an absent one.
    // The empty list for June 2020 thus proves that Juneteenth does not appear before 2021.
    EXPECT_EQ(within(country_holidays(c.country, c.year, c.year, c.observed), first, last), want);
  }
}

TEST(HolidayCalendar, ShortFormsNameTheSameCalendars) {
  const std::map<std::string, std::vector<std::string>> aliases = {{"US", {"USA", "UnitedStates"}},
                                                                   {"UnitedKingdom", {"UK", "GB", "GBR"}},
                                                                   {"EuropeanCentralBank", {"ECB", "TAR"}},
                                                                   {"Germany", {"DE", "DEU"}},
                                                                   {"Mexico", {"MX", "MEX"}}};
  for (const auto& [country, shorts] : aliases) {
    for (const std::string& s : shorts) {
      EXPECT_TRUE(is_supported_country(s));
      // Two years are enough here, as the full range is compared under the long names above.
      EXPECT_EQ(country_holidays(s, 2019, 2020), country_holidays(country, 2019, 2020)) << s;
    }
  }
}

TEST(HolidayCalendar, RefusesAnUnknownCountry) {
  EXPECT_FALSE(is_supported_country("France"));
  // Names are case-sensitive: US is accepted, us is not.
  EXPECT_FALSE(is_supported_country("us"));
  // Caught by hand instead of with EXPECT_THROW so that the message can be checked too; returning
  // normally reaches FAIL.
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
  // Days of the year count from 1, and 2020 is a leap year: 31 days of January plus 29 make 60,
  // and the last day is 366.
  EXPECT_EQ(day_of_year(civil_day(2020, 2, 29)), 60);
  EXPECT_EQ(day_of_year(civil_day(2020, 12, 31)), 366);
  // Converts there and back for a date just before 1970, where a count from the Unix epoch turns
  // negative.
  EXPECT_EQ(civil_date(civil_day(1969, 12, 31)).day, 31u);
  // A weekday step counts the day itself.
  const Day mon = civil_day(2019, 7, 1);
  // 1 July 2019 is a Monday, so both the first Monday forward and the first one backward are that
  // same day. The second Monday forward is 8 July, and the first Sunday backward is 30 June.
  EXPECT_EQ(nth_weekday(mon, kMon, 1), mon);
  EXPECT_EQ(nth_weekday(mon, kMon, -1), mon);
  EXPECT_EQ(nth_weekday(mon, kMon, 2), mon + 7);
  EXPECT_EQ(nth_weekday(mon, kSun, -1), mon - 1);
}

}  // namespace
}  // namespace vennelcore::holidaycal
