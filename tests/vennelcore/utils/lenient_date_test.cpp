// The lenient date-time reader against dateutil's readings of the same texts
// (tests/tools/make_lenient_date_fixtures.py), and the text form and
// arithmetic the time-series interpretation relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/utils/lenient_date.h"

namespace vennelcore::utils {
namespace {

TEST(LenientDate, ReadsAsDateutilDoes) {
  std::ifstream in(std::string(VENNEL_SOURCE_DIR) + "/tests/vennelcore/utils/fixtures/lenient_dates.tsv");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int n = 0;
  // Each fixture line is a text, a tab and the expected reading, with ERROR for a text that must
  // be refused.
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string text = line.substr(0, tab), want = line.substr(tab + 1);
    const auto got = parse_lenient(text);
    if (want == "ERROR") {
      // The dereference is reached only when the expectation fails, which is when got holds a
      // value.
      EXPECT_FALSE(got.has_value()) << "'" << text << "' read as " << datetime_text(*got);
    } else {
      ASSERT_TRUE(got.has_value()) << "'" << text << "' not read";
      EXPECT_EQ(datetime_text(*got), want) << "'" << text << "'";
    }
    ++n;
  }
  // Guards against an empty or cut-off fixture, for which the loop would pass without checking
  // much.
  EXPECT_GT(n, 40);
}

TEST(LenientDate, FillsMissingFieldsFromToday) {
  const core::CivilDate today{2020, 2, 29};
  EXPECT_EQ(datetime_text(*parse_lenient("10:30", today)), "2020-02-29 10:30:00");
  // Month and year come from the text, the day 29 from today, and the time is midnight rather than
  // the current time.
  EXPECT_EQ(datetime_text(*parse_lenient("Mar 2018", today)), "2018-03-29 00:00:00");
  // A month shorter than today's day ends at its last day.
  EXPECT_EQ(datetime_text(*parse_lenient("Feb 2019", today)), "2019-02-28 00:00:00");
}

TEST(LenientDate, StrictFormNamesTheText) {
  try {
    parse_lenient_strict("soon");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Unknown string format: soon");
  }
  try {
    // The text has a valid form but names a day that does not exist, so it gets a different
    // message from unreadable text.
    parse_lenient_strict("2018-02-30");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "day is out of range for month: 2018-02-30");
  }
}

TEST(LenientDate, AddsSecondsKeepingTheZone) {
  const auto start = parse_lenient_strict("2018-03-01 10:00:00");
  EXPECT_EQ(datetime_text(add_seconds(start, 1.5 * 3)), "2018-03-01 10:00:04.500000");
  EXPECT_EQ(datetime_text(add_seconds(parse_lenient_strict("2018-03-01"), 86400.0 * 7)),
            "2018-03-08 00:00:00");
  const auto zoned = parse_lenient_strict("2018-03-01T23:00:00+02:00");
  // Two hours past 23:00 rolls into the next day, and the +02:00 offset stays as written instead
  // of being converted.
  EXPECT_EQ(datetime_text(add_seconds(zoned, 3600 * 2)), "2018-03-02 01:00:00+02:00");
  // Instants order across zones.
  EXPECT_EQ(compare(zoned, parse_lenient_strict("2018-03-01 21:00:00Z")), 0);
  // Slashed dates are read month first. Compared as plain text, 12/31/2017 would sort after
  // 01/05/2018, so -1 shows that the dates themselves are compared.
  EXPECT_EQ(compare(parse_lenient_strict("12/31/2017"), parse_lenient_strict("01/05/2018")), -1);
}

}  // namespace
}  // namespace vennelcore::utils
