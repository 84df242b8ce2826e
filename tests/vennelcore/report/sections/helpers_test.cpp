// Durations, period words and the statistics look-up of the report.
#include "vennelcore/report/sections/helpers.h"

#include <gtest/gtest.h>

#include "../report_fixtures.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::report {
namespace {

// One format_time call yields both texts. The sentence names just the two largest units and drops
// the rest, while the clock keeps it: 93784 is 86400 + 2 * 3600 + 184, so "1 days and 2 hours"
// against "1 day, 2:03:04". The sentence's units stay plural even for one, and 59.9 is cut to 59,
// not rounded.
TEST(FormatTime, SentenceAndClock) {
  struct Case {
    Value seconds;
    const char* sentence;
    const char* clock;
  };
  const Case cases[] = {
      {.seconds = Value(0), .sentence = "0 seconds", .clock = "0:00:00"},
      {.seconds = Value(59.9), .sentence = "59 seconds", .clock = "0:00:59"},
      {.seconds = Value(60), .sentence = "1 minutes and 0 seconds", .clock = "0:01:00"},
      {.seconds = Value(3599), .sentence = "59 minutes and 59 seconds", .clock = "0:59:59"},
      {.seconds = Value(3600), .sentence = "1 hours and 0 minutes", .clock = "1:00:00"},
      {.seconds = Value(86399), .sentence = "23 hours and 59 minutes", .clock = "23:59:59"},
      {.seconds = Value(86400), .sentence = "1 days and 0 hours", .clock = "1 day, 0:00:00"},
      {.seconds = Value(93784), .sentence = "1 days and 2 hours", .clock = "1 day, 2:03:04"},
      {.seconds = Value(200000), .sentence = "2 days and 7 hours", .clock = "2 days, 7:33:20"},
      // Negative durations floor to the day before, as time deltas print.
      {.seconds = Value(-1), .sentence = "23 hours and 59 minutes", .clock = "-1 day, 23:59:59"},
  };
  for (const auto& c : cases) {
    const Value t = format_time(c.seconds);
    EXPECT_EQ(t.get(Value("formatted_time")).as_string(), c.sentence) << py_repr(c.seconds);
    EXPECT_EQ(t.get(Value("string_time")).as_string(), c.clock) << py_repr(c.seconds);
  }
  // A null duration is refused; it does not count as zero.
  EXPECT_THROW(format_time(Value()), TypeError);
}

TEST(GetTimeUnit, ExactPeriodsOnly) {
  // The fraction is dropped before comparing, so 86400.9 is a "day" and 0.5 becomes "0 seconds".
  // The tiny periods 1e-9 and 1e-3 have to be matched before that step, or they would read "0
  // seconds" too. A year is 31540000 here, so 365 exact days (31536000) stay a number of seconds,
  // although 2628000, a twelfth of them, is a "month".
  const std::pair<Value, const char*> cases[] = {
      {Value(86400), "day"},
      {Value(86400.0), "day"},
      {Value(86400.9), "day"},
      {Value(61), "61 seconds"},
      {Value(31536000), "31536000 seconds"},
      {Value(31540000), "year"},
      {Value(1e-9), "row"},
      {Value(1e-3), "millisecond"},
      {Value(0.5), "0 seconds"},
      {Value(60.7), "min"},
      {Value(2628000), "month"},
  };
  for (const auto& [s, word] : cases) EXPECT_EQ(get_time_unit(s), word) << py_repr(s);
  EXPECT_THROW(get_time_unit(Value()), TypeError);
}

TEST(GetStatsData, TicksOfNumberColumnsBecomeFloats) {
  using namespace testing;
  // Column "a" stands twice with different "unique" values to pin which one the look-up returns.
  // Column "c" has text statistics but the type "int": its ticks still become floats, so the
  // declared type decides and not the kind of the statistics record.
  const auto data = dataset(numeric_column("a", "int", R"("unique": 2, "hist_ticks": ["1", "2.5"])") + "," +
                                text_column("b", "str", R"("unique": 3, "hist_ticks": ["x"])") + "," +
                                text_column("c", "int", R"("unique": 4, "hist_ticks": ["3"])") + "," +
                                numeric_column("a", "int", R"("unique": 9)"),
                            10);
  EXPECT_EQ(py_repr(get_stats_data(*data, "a")->get("hist_ticks")), "[1.0, 2.5]");
  EXPECT_EQ(get_stats_data(*data, "a")->get("unique").as_int(), 2);  // the first of two
  EXPECT_EQ(py_repr(get_stats_data(*data, "b")->get("hist_ticks")), "['x']");
  EXPECT_EQ(py_repr(get_stats_data(*data, "c")->get("hist_ticks")), "[3.0]");
  EXPECT_EQ(get_stats_data(*data, "c")->kind_name(), "DatasetNonNumericColumnStats");
  // A name the data lacks throws; callers get no null record to test for.
  EXPECT_THROW(get_stats_data(*data, "zz"), Exception);
}

}  // namespace
}  // namespace vennelcore::report

namespace vennelcore::report {
namespace {

TEST(CustomStrip, BlanksAndSlashesOnly) {
  // Nothing is trimmed, despite the name: each blank turns into "_", also at the ends, and each
  // slash into "X", so the length stays the same. Tabs, backslashes and colons pass through.
  const std::pair<const char*, const char*> cases[] = {{"a b", "a_b"},   {"a/b", "aXb"},
                                                       {" ab ", "_ab_"}, {"a\tb\\c:d", "a\tb\\c:d"},
                                                       {"", ""},         {"x y/z", "x_yXz"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(custom_strip(in), want) << in;
  // Names can meet: "a/b" and "aXb" strip alike.
  EXPECT_EQ(custom_strip("a/b"), custom_strip("aXb"));
}

TEST(HandleException, MessageToStdoutTracebackToTheLog) {
  ::testing::internal::CaptureStdout();
  try {
    throw ValueError("bad bins");
  } catch (const Error&) {
    // The call takes no exception argument, so it has to be made inside the catch block, where the
    // thrown error is still the current one.
    handle_exception(Value("PDP of x failed"), logging::LoggerArg::discard());
  }
  // The discard logger drops the traceback; the message still goes out.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PDP of x failed\n");
}

}  // namespace
}  // namespace vennelcore::report
