/*
 * Exercises the path from date texts to nanoseconds since 1970. detect_format looks at a whole
 * column and settles on one strptime-style format, and the parsers then match a text against such
 * a format in full. A mismatch gives an empty result from parse_datetime but a ValueError from
 * parse_datetime_strict. to_datetime_fast joins the two steps for a column with gaps, detecting
 * the format only when none is passed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/date_detect.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::utils {
namespace {

TEST(DetectFormat, FindsTheFormatOfEachColumn) {
  using V = std::vector<std::string>;
  // One format must fit the whole column, so a single value can settle an ambiguity: 12/31/2018
  // forces month first for 1/2/2017 too. The failure message prints values[0], so a case needs at
  // least one value.
  const struct {
    V values;
    std::string format;
  } cases[] = {
      {{"2017-01-01", "2018-12-31", "2019-06-15"}, "%Y-%m-%d"},
      {{"01/02/2017 10:30", "12/31/2018 23:59", "06/15/2019 00:00"}, "%m/%d/%Y %H:%M"},
      // A day above 12 in the first field decides the order.
      {{"25/12/2017", "01/02/2018"}, "%d/%m/%Y"},
      {{"01.02.2017", "31.12.2018", "15.06.2019"}, "%d.%m.%Y"},
      {{"2017-01-01T12:00:00Z", "2018-06-30T23:59:59Z"}, "%Y-%m-%dT%H:%M:%S%z"},
      {{"2017-01-01T12:00:00+05:30", "2018-06-30T23:59:59-08:00"}, "%Y-%m-%dT%H:%M:%S%z"},
      {{"2017-01-01 12:00:00.123456-0500", "2018-06-30 23:59:59.5+0100"}, "%Y-%m-%d %H:%M:%S.%f%z"},
      {{"20170101", "20181231"}, "%Y%m%d"},
      {{"05 Jan 2017", "28 Feb 2018"}, "%d %b %Y"},
      {{"March 5, 2017", "May 28, 2018"}, "%B %d, %Y"},
      {{"01/02/2017 10:30 AM", "12/31/2018 11:59 PM"}, "%m/%d/%Y %I:%M %p"},
      {{"10:30", "23:59"}, "%H:%M"},
      {{"2017-01-01 00:00:00", "2018-12-31 23:59:59"}, "%Y-%m-%d %H:%M:%S"},
      {{"1/2/2017", "12/31/2018", "6/5/2019"}, "%m/%d/%Y"},
      {{"Jan 5, 2017", "Dec 31, 2018"}, "%b %d, %Y"},
      {{"2017/01/05", "2018/12/31"}, "%Y/%m/%d"},
      {{"05-Jan-17", "31-Dec-18"}, "%d-%b-%y"},
      {{"Mon, 05 Jan 2015 10:00:00 +0100", "Tue, 06 Jan 2015 23:30:00 -0500"}, "%a, %d %b %Y %H:%M:%S %z"},
      {{"2017-01-01T12:00:00.250", "2017-06-01T08:15:30.5"}, "%Y-%m-%dT%H:%M:%S.%f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_format(c.values).get_format_string(), c.format) << c.values[0];
  }
}

TEST(DetectFormat, RefusesMixedFormatsAndNonDates) {
  using V = std::vector<std::string>;
  // Each value here is a valid date, but no single format covers both; in the next case the offset
  // is present in only one of them.
  EXPECT_THROW(detect_format(V{"2017-01-01", "01/02/2017"}), ValueError);
  EXPECT_THROW(detect_format(V{"2017-01-01T12:00:00Z", "2017-01-01T12:00:00"}), ValueError);
  EXPECT_THROW(detect_format(V{"apple", "pear"}), ValueError);
  EXPECT_THROW(detect_format(V{"12", "40"}), ValueError);
  // The digits fit %Y-%m-%d, yet February has no day 30, so detection has to check the calendar as
  // well as the shape.
  EXPECT_THROW(detect_format(V{"2017-02-30", "2017-01-01"}), ValueError);
  EXPECT_THROW(detect_format(V{}), ValueError);
}

TEST(ParseDatetime, StrictMatch) {
  // The LL suffixes keep the product, 86,400,000,000,000, in 64-bit arithmetic.
  constexpr std::int64_t kDay = 86400LL * 1000000000LL;
  EXPECT_EQ(parse_datetime_strict("1970-01-02", "%Y-%m-%d").ns, kDay);
  EXPECT_EQ(parse_datetime_strict("2000-02-29", "%Y-%m-%d").ns, days_from_civil(2000, 2, 29) * kDay);
  // The offset is taken away: both name the same instant.
  EXPECT_EQ(parse_datetime_strict("1970-01-01T05:30:00+05:30", "%Y-%m-%dT%H:%M:%S%z").ns, 0);
  EXPECT_EQ(parse_datetime_strict("1970-01-01T00:00:00Z", "%Y-%m-%dT%H:%M:%S%z").ns, 0);
  // Fraction digits count from the left: .5 is half a second, 500000000 ns, not five microseconds.
  EXPECT_EQ(parse_datetime_strict("1970-01-01 00:00:00.5", "%Y-%m-%d %H:%M:%S.%f").ns, 500000000);
  // 12 AM is hour 0, so this is the midnight that starts the last day of 1969, exactly one day
  // before the epoch.
  EXPECT_EQ(parse_datetime_strict("12/31/1969 12:00 AM", "%m/%d/%Y %I:%M %p").ns, -kDay);
  EXPECT_EQ(parse_datetime_strict("1 jan 1970", "%d %b %Y").ns, 0);
  // A single space in the format matches a run of spaces in the text.
  EXPECT_EQ(parse_datetime_strict("1970   1 1", "%Y %m %d").ns, 0);
  EXPECT_EQ(parse_datetime_strict("70-01-01", "%y-%m-%d").ns, 0);
  EXPECT_EQ(parse_datetime_strict("19700101", "%Y%m%d").ns, 0);

  // The match must use up both text and format: a trailing space, a missing hour or a two-digit
  // year for %Y fails just as an impossible date or hour 24 does.
  for (const auto& [text, format] : std::vector<std::pair<std::string, std::string>>{
           {"2017-02-29", "%Y-%m-%d"},
           {"2017-13-01", "%Y-%m-%d"},
           {"2017-01-01 ", "%Y-%m-%d"},
           {"2017-01-01", "%Y-%m-%d %H"},
           {"17-01-01", "%Y-%m-%d"},
           {"2017/01/01", "%Y-%m-%d"},
           {"24:00", "%H:%M"},
       }) {
    EXPECT_FALSE(parse_datetime(text, format).has_value()) << text << " " << format;
  }
  try {
    parse_datetime_strict("x", "%Y");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "time data 'x' does not match format '%Y'");
  }
  // An unknown directive is an error in the format, not a mismatch, so even the non-throwing
  // parser throws.
  EXPECT_THROW(parse_datetime("2017", "%Q"), ValueError);
}

TEST(ToDatetimeFast, ExplicitAndDetectedFormats) {
  // Null and empty entries stay in place as empty results, so row numbers still line up with the
  // input.
  const std::vector<std::optional<std::string>> s = {"2017-01-02", std::nullopt, "", "2017-01-01"};
  const auto parsed = to_datetime_fast(s, std::string("%Y-%m-%d"));
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_FALSE(parsed[1] || parsed[2]);
  EXPECT_EQ(*parsed[0] - *parsed[3], 86400LL * 1000000000LL);
  // Detection has to pass over the null and empty entries to arrive at the same format as the
  // explicit call.
  EXPECT_EQ(to_datetime_fast(s), parsed);
  EXPECT_THROW(to_datetime_fast({"2017-01-01", "01/02/2017"}, std::string("%Y-%m-%d")), ValueError);
  EXPECT_THROW(to_datetime_fast({"2017-01-01", "01/02/2017"}), ValueError);
}

}  // namespace
}  // namespace vennelcore::utils
