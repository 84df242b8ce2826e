// The time-series properties record: its detection and summary, the unit
// lookups, its errors, the gap and horizon of test data, the lag ranking,
// and the split planning (checked against scikit-learn and a NumPy
// transcription of statsmodels' acf, tests/tools/make_tsp_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/timeseries/lag_choice.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

// Times are counted in nanoseconds throughout. A signed 64-bit count reaches about 292 years to
// either side of its origin, which covers the dates used here.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

class timeseries_properties : public testing::EngineTest {};

// Collects the messages a logger receives.
struct Lines : logging::Handler {
  // Guards the list in case records arrive from several threads. The tests read it without the
  // lock, after the call that logs has returned.
  std::mutex mu;
  std::vector<std::pair<int, std::string>> got;
  void emit(const logging::LogRecord& r, const std::string&) override {
    std::lock_guard lock(mu);
    got.emplace_back(r.levelno, r.message);
  }
};

Frame ints_frame(const std::vector<std::int64_t>& t) { return Frame{{"t", Column::from_vector(t)}}; }

// Makes n datetime rows from 2019-01-01 at a fixed step, one day unless told otherwise. The step
// is given in nanoseconds but stored in milliseconds, so it should be a whole number of
// milliseconds; a finer part is cut off.
Frame days_frame(std::int64_t n, std::int64_t step_ns = kDay) {
  std::vector<Scalar> v;
  const std::int64_t start = utils::days_from_civil(2019, 1, 1) * kDay;
  for (std::int64_t i = 0; i < n; ++i) v.push_back(Scalar::time_ms((start + i * step_ns) / 1'000'000));
  return Frame{{"date", Column::from_scalars(v, framekit::SType::time64)}};
}

// The upper end is excluded: int_range(0, 3) is 0, 1, 2, and an empty list results when hi is not
// above lo.
std::vector<std::int64_t> int_range(std::int64_t lo, std::int64_t hi) {
  std::vector<std::int64_t> v;
  for (std::int64_t i = lo; i < hi; ++i) v.push_back(i);
  return v;
}

// Numeric times with the given number of rows per period (0, 1, 2, ...).
TimeSeriesProperties with_rows_per_period(const std::vector<std::int64_t>& rows) {
  // The rows {3, 2, 4} become the times 0 0 0 1 1 2 2 2 2. A zero count would leave out that time
  // and so open a hole in the series.
  std::vector<std::int64_t> t;
  for (std::size_t p = 0; p < rows.size(); ++p)
    for (std::int64_t r = 0; r < rows[p]; ++r) t.push_back(static_cast<std::int64_t>(p));
  return TimeSeriesProperties(ints_frame(t), nullptr, "t", std::vector<std::string>{"t"});
}

TEST_F(timeseries_properties, DailySeriesLogsItsSummary) {
  auto logger = std::make_shared<logging::Logger>("tsp", nullptr);
  auto lines = std::make_shared<Lines>();
  logger->set_level(logging::log_levels::DATA);
  logger->add_handler(lines);
  const TimeSeriesProperties p(days_frame(730), nullptr, "date", std::nullopt, std::nullopt, std::nullopt, logger);
  std::vector<std::string> messages;
  for (const auto& [level, text] : lines->got) messages.push_back(text);
  // The order of the messages is part of the expectation. One step a day is 1 / 86400 Hz, or 11.57
  // microhertz, and 730 such steps span 730 days.
  EXPECT_EQ(messages, (std::vector<std::string>{"Single Time Series", "Time Group Columns: []",
                                                "Estimated Frequency: 11.57 \u00b5Hz", "Estimated Period: 1.00 d",
                                                "Train Periods: 730 (730.00 days)"}));
  EXPECT_EQ(lines->got[1].first, logging::log_levels::DATA);
  EXPECT_EQ(p.train_periods(), 730);
  EXPECT_EQ(p.period_si(), "d");
  EXPECT_EQ(p.time_resolution_si_desc(), "days");
  // Without a test frame the gap is an empty optional, which is not the same as a gap of 0.
  EXPECT_FALSE(p.train_test_gap());

  // A stated period far from the measured one is warned about, then used.
  lines->got.clear();
  // The rows are 1800 seconds apart while the caller states 3600. The warning has to come before
  // the summary lines, and the period must then be the stated one: 3600 s is 3.6e12 ns.
  const TimeSeriesProperties half(days_frame(48, 1800 * kSecond), nullptr, "date", std::nullopt, std::nullopt, 3600.0,
                                  logger);
  EXPECT_EQ(lines->got.front().second,
            "Given time period (3600 seconds) is significantly different from the auto-detected time periodicity "
            "(1800 seconds). Please check input values for time_period_in_seconds and time_groups_cols.");
  EXPECT_DOUBLE_EQ(half.period(), 3.6e12);
}

// Calendar months keep one label each and count whole months; fixed steps
// of 4 and 13 weeks keep one label per step and name their unit as periods
// of so many weeks or months.
TEST_F(timeseries_properties, CalendarMonthsAndFixedStepsCountTheirOwnPeriods) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ns;
    const char* train_line;
    const char* unit;
  };
  // Gives n times in nanoseconds, the given number of days apart, starting at a calendar date.
  auto steps = [](int y, unsigned m, unsigned d, int n, int days) {
    std::vector<std::int64_t> v;
    for (int k = 0; k < n; ++k) v.push_back((utils::days_from_civil(y, m, d) + k * days) * kDay);
    return v;
  };
  std::vector<std::int64_t> months;  // 132 month starts from 1949, as AirPassengers
  for (int k = 0; k < 132; ++k)
    months.push_back(utils::days_from_civil(1949 + k / 12, static_cast<unsigned>(k % 12 + 1), 1) * kDay);
  // The lengths follow from the steps: 143 * 28 days are 572 weeks. For 91-day steps the unit is a
  // mean month of about 30.42 days, so one step is 2.99 months and 60 steps are 179.51.
  const Case cases[] = {
      {.name = "months", .ns = months, .train_line = "Train Periods: 132 (132.00 months)", .unit = "months"},
      {.name = "4 weeks", .ns = steps(2005, 1, 3, 143, 28), .train_line = "Train Periods: 143 (572.00 weeks)",
       .unit = "periods of 4 weeks"},
      {.name = "13 weeks", .ns = steps(2005, 1, 3, 60, 91), .train_line = "Train Periods: 60 (179.51 months)",
       .unit = "periods of 2.99 months"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = std::make_shared<logging::Logger>("tsp_cal", nullptr);
    auto lines = std::make_shared<Lines>();
    logger->set_level(logging::log_levels::DATA);
    logger->add_handler(lines);
    std::vector<Scalar> v;
    for (const auto t : c.ns) v.push_back(Scalar::time_ms(t / 1'000'000));
    const Frame f{{"date", Column::from_scalars(v, framekit::SType::time64)}};
    const TimeSeriesProperties p(f, nullptr, "date", std::nullopt, std::nullopt, std::nullopt, logger);
    // One row per period, so the period count must equal the row count. Months of 28 to 31 days
    // would break this if they were cut into steps of one fixed length.
    EXPECT_EQ(p.train_periods(), static_cast<std::int64_t>(c.ns.size()));
    // The line on the training periods is the last one of the summary.
    EXPECT_EQ(lines->got.back().second, c.train_line);
    EXPECT_EQ(p.period_unit_desc(), c.unit);
  }
}

// Grouped series count calendar units series by series: month ends of two
// stores (by one group column or by two), one store's stamp two days early,
// keep one label a month, the early stamp in its own month beside the other
// store's. Stores on 4-weekly steps of their own phase keep a fixed step.
TEST_F(timeseries_properties, GroupedSeriesCountCalendarMonthsSeriesBySeries) {
  // Takes the first day of the following month and steps back one day, which spares a table of
  // month lengths. For k = 0 that is 2010-02-01 less a day, January 31; for k = 11 the year
  // carries and gives 2010-12-31.
  auto month_end = [](int k) {
    return (utils::days_from_civil(2010 + (k + 1) / 12, static_cast<unsigned>((k + 1) % 12 + 1), 1) - 1) * kDay;
  };
  struct Case {
    const char* name;
    std::vector<std::string> groups;
    std::int64_t months;  // the calendar months of a label
    std::int64_t train_periods;
  };
  const Case cases[] = {
      {.name = "month ends, one group column", .groups = {"store"}, .months = 1, .train_periods = 60},
      {.name = "month ends, two group columns", .groups = {"store", "region"}, .months = 1, .train_periods = 60},
      {.name = "4 weeks, phases apart", .groups = {"store"}, .months = 0, .train_periods = 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool weeks = c.months == 0;
    std::vector<Scalar> times;
    std::vector<std::string> store, region;
    std::vector<std::int64_t> ns;
    for (const std::string s : {"a", "b"}) {
      for (int k = 0; k < 60; ++k) {
        // In the weekly case the two stores start on January 4 and 14, ten days apart. Both then
        // step 28 days, so the stamps of step k of both stores fall within one 28-day span and 60
        // labels are enough.
        std::int64_t t = weeks ? (utils::days_from_civil(2010, 1, s == "a" ? 4 : 14) + 28 * k) * kDay : month_end(k);
        // Step 30 is 2012-07-31; two days earlier is still July, so the label must not change even
        // though the spacing of store b is now uneven.
        if (!weeks && s == "b" && k == 30) t -= 2 * kDay;
        ns.push_back(t);
        times.push_back(Scalar::time_ms(t / 1'000'000));
        store.push_back(s);
        region.push_back(s == "a" ? "north" : "south");
      }
    }
    const Frame f{{"date", Column::from_scalars(times, framekit::SType::time64)},
                  {"store", Column::from_strings(store)},
                  {"region", Column::from_strings(region)}};
    // The time column goes first and the group columns follow it.
    std::vector<std::string> tgc{"date"};
    tgc.insert(tgc.end(), c.groups.begin(), c.groups.end());
    const TimeSeriesProperties p(f, nullptr, "date", tgc);
    // Zero calendar months mean that labels come from a fixed step.
    EXPECT_EQ(p.dtlabel_encoder()->calendar_months(), c.months);
    EXPECT_EQ(p.train_periods(), c.train_periods);
    if (weeks) continue;
    EXPECT_EQ(p.period_unit_desc(), "months");
    // Each store's months are labels 1 to 60, the early stamp's included.
    const std::vector<std::int64_t> labels = p.dtlabel_encoder()->labels(std::span<const std::int64_t>(ns));
    // The rows are all of store a and then all of store b, 60 each, so i % 60 is the month within
    // the store. Labels start at 1. The assertion stops at the first wrong row instead of
    // reporting the rest.
    for (std::size_t i = 0; i < labels.size(); ++i) ASSERT_EQ(labels[i], static_cast<std::int64_t>(i % 60) + 1) << i;
  }
}

// The reference series is the largest group, the first in group order on a
// tie, whether the group column holds narrow integers, wide ones or texts.
TEST_F(timeseries_properties, LargestGroupSetsThePeriodWhateverItsColumnType) {
  // Group 5 steps one day, group 2 two days, group 9 (fewer rows) three.
  const std::vector<std::int64_t> t = {0, kDay, 2 * kDay, 0, 2 * kDay, 4 * kDay, 0, 3 * kDay};
  // Groups 5 and 2 have three rows each, and the tie goes to 2 by value although 5 comes first in
  // the rows. Taking the first group seen would give a period of one day instead of two.
  const std::vector<std::int64_t> g = {5, 5, 5, 2, 2, 2, 9, 9};
  std::vector<std::int64_t> wide;
  std::vector<std::string> text;
  for (const auto v : g) {
    // Pushes the group values far beyond 32 bits while keeping their order, so the wide column
    // must lead to the same reference group.
    wide.push_back(v * 1'000'000'000'000'000);
    text.push_back(std::to_string(v));
  }
  for (const Column& groups :
       {Column::from_vector(g), Column::from_vector(wide), Column::from_strings(text)}) {
    const Frame f{{"t", Column::from_vector(t)}, {"g", groups}};
    const TimeSeriesProperties p(f, nullptr, "t", std::vector<std::string>{"t", "g"});
    EXPECT_EQ(p.tdelta()->mode, 2 * kDay);
    EXPECT_DOUBLE_EQ(p.period(), 2.0 * kDay);
  }
}

TEST_F(timeseries_properties, SpacingGivesResolutionFrequencyAndPeriod) {
  struct Row {
    double spacing_ns;
    const char* resolution;
    const char* frequency;
    const char* period;
  };
  // Two rules show in the numbers. The resolution is the unit nearest by plain distance: 30 s is
  // 29 from a second and 30 from a minute, so it stays s, while 45 s goes to min and 13 h to d.
  // The period is written in the largest unit it fills at least once, so 0.9 days reads 21.60 h
  // although its resolution is d.
  const Row rows[] = {
      {1, "ns", "1.00 GHz", "1.00 ns"},
      {1e9, "s", "1.00 Hz", "1.00 s"},
      {1666667, "ms", "600.00 Hz", "1.67 ms"},  // nearest row kHz reads 0.6: stepped down
      {1000100, "ms", "999.90 Hz", "1.00 ms"},
      {30e9, "s", "33.33 mHz", "30.00 s"},
      {45e9, "min", "22.22 mHz", "45.00 s"},
      {60e9, "min", "16.67 mHz", "1.00 min"},
      {3.6e12, "h", "277.78 \u00b5Hz", "1.00 h"},
      {13 * 3.6e12, "d", "21.37 \u00b5Hz", "13.00 h"},
      {0.9 * 8.64e13, "d", "12.86 \u00b5Hz", "21.60 h"},
      {8.64e13, "d", "11.57 \u00b5Hz", "1.00 d"},
      {6.048e14, "wk", "1.65 \u00b5Hz", "1.00 wk"},
      {2.628e15, "mo", "380.52 nHz", "1.00 mo"},
      {200 * 8.64e13, "qr", "57.87 nHz", "2.19 qr"},
      {3.15576e16, "y", "31.69 nHz", "1.00 y"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period);
    std::vector<std::int64_t> t;
    // Whole multiples from zero, so the steps are exactly equal and no rounding builds up.
    for (std::int64_t i = 0; i < 6; ++i) t.push_back(i * static_cast<std::int64_t>(r.spacing_ns));
    const TimeSeriesProperties p(ints_frame(t), nullptr, "t", std::nullopt);
    EXPECT_EQ(p.time_resolution_si(), r.resolution);
    EXPECT_EQ(p.frequency_desc(), r.frequency);
    EXPECT_EQ(p.period_desc(), r.period);
  }
  const TimeSeriesProperties p(ints_frame({0, 60'000'000'000, 120'000'000'000}), nullptr, "t", std::nullopt);
  // The argument is the number of decimals: 16.67 mHz is rounded to 17.
  EXPECT_EQ(p.frequency_desc(0), "17 mHz");
  // Unit names match exactly. A lower-case k is refused, and so is the Greek letter mu, which
  // looks like the micro sign U+00B5 used in the descriptions but is another character.
  EXPECT_THROW(p.frequency_in("khz"), KeyError);
  EXPECT_THROW(p.frequency_in("\u03bcHz"), KeyError);
}

TEST_F(timeseries_properties, DetectionStatisticsAndTrailingWindows) {
  const auto days = [](std::vector<std::int64_t> d) {
    for (auto& v : d) v *= kDay;
    return TimeSeriesProperties(ints_frame(d), nullptr, "t", std::nullopt);
  };
  // The steps are 1, 1 and 2 days. The period is 1 day, so it is not the mean of 4/3. For steps of
  // 1, 2 and 3 days it is the middle one, 2.
  const TimeSeriesProperties a = days({1, 2, 3, 5});
  EXPECT_EQ(a.tdelta()->min, kDay);
  EXPECT_EQ(a.tdelta()->max, 2 * kDay);
  EXPECT_DOUBLE_EQ(a.tdelta()->mean, 4.0 / 3.0 * kDay);
  EXPECT_DOUBLE_EQ(a.period(), double(kDay));
  EXPECT_DOUBLE_EQ(days({1, 2, 4, 7}).period(), 2.0 * kDay);

  // Entry k of the table holds out the last k + 1 periods. The last one has 4 rows and leaves 5
  // for training; the last two have 2 + 4 = 6 and leave 3. The whole series is not offered as
  // validation, so three periods give two entries.
  const TimeSeriesProperties p = with_rows_per_period({3, 2, 4});
  EXPECT_EQ(p.train_periods(), 3);
  EXPECT_EQ(p.train_samples(), 9);
  EXPECT_DOUBLE_EQ(p.n_samples_per_period(), 3.0);
  EXPECT_EQ(p.tvs_table()->nvalid, (std::vector<std::int64_t>{4, 6}));
  EXPECT_EQ(p.tvs_table()->ntrain, (std::vector<std::int64_t>{5, 3}));
  EXPECT_DOUBLE_EQ(p.tvs_table()->valid_fraction[1], 6.0 / 9.0);

  // Time groups: the series with most times is the reference.
  const Frame groups{{"t", Column::from_vector(std::vector<std::int64_t>{0, 2, 4, 6, 0, 1, 2})},
                     {"g", Column::from_strings({"b", "b", "b", "b", "a", "a", "a"})}};
  const TimeSeriesProperties g(groups, nullptr, "t", std::vector<std::string>{"t", "g"});
  // Series b has four times two apart, series a three times one apart. The longer one decides, so
  // the period is 2.
  EXPECT_DOUBLE_EQ(g.period(), 2.0);
  // The group columns were given by the caller, so they do not count as detected.
  EXPECT_FALSE(g.tgc_autodet());
}

TEST_F(timeseries_properties, BadTimeColumnsAreRefusedClearly) {
  const Frame text{{"t", Column::from_strings({"2018-01-01", "not a date"})}};
  const Frame missing{{"t", Column::from_scalars({Scalar(1), Scalar(), Scalar(3)})}};
  // Group a has the most rows, five, but they all sit at time 5. It offers no step to measure, and
  // the shorter group b, which has proper steps, is not used in its place.
  const Frame two_series{{"t", Column::from_vector(std::vector<std::int64_t>{5, 5, 5, 5, 5, 1, 2, 3})},
                         {"g", Column::from_strings({"a", "a", "a", "a", "a", "b", "b", "b"})}};
  struct Case {
    const char* name;
    Frame train;
    std::optional<std::vector<std::string>> tgc;
    // The start of the expected message. The text cases end in wording from the parser, which the
    // table leaves out.
    std::string message;
  };
  const Case cases[] = {
      {"text without a format", text, std::nullopt,
       "Selected time column has unsupported format (datetime format: None, exception: "},
      {"a negative time", ints_frame({-1, 0, 1}), std::nullopt,
       "Selected time column is invalid. Please check input. Missing values in time column are not supported."},
      {"a missing time", missing, std::nullopt, "Missing values in time column are not supported."},
      {"one time", ints_frame({4, 4, 4}), std::nullopt,
       "Selected Time Group Columns yield too short sub time series. Please check input."},
      {"the longest series holds one time", two_series, std::vector<std::string>{"t", "g"},
       "Selected Time Group Columns yield too short sub time series. Please check input."},
      {"steps below one unit", Frame{{"t", Column::from_vector(std::vector<double>{0.0, 0.5, 1.0, 1.5})}},
       std::nullopt, "Not enough unique timestamps to create a train/validation split. Please check input."},
      {"a span too long for its resolution", ints_frame({0, 1, 2, 1'000'000'000}), std::nullopt,
       "Resolution of time column (ns) is too small for given timespan (0...1000000000). Please check input."},
      {"an infinite time", Frame{{"t", Column::from_vector(std::vector<double>{0.0, 1.0, INFINITY})}}, std::nullopt,
       "Selected time column is invalid. Please check input. Missing values in time column are not supported."},
      {"a time of minus infinity", Frame{{"t", Column::from_vector(std::vector<double>{-INFINITY, 0.0, 1.0})}},
       std::nullopt,
       "Selected time column is invalid. Please check input. Missing values in time column are not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The object is built for its exception alone. Reaching the next line means that the input
      // was accepted.
      TimeSeriesProperties(c.train, nullptr, "t", c.tgc);
      ADD_FAILURE() << "no error";
    } catch (const InvalidDataError& e) {
      // Compares as many characters as the table entry has. A message shorter than the entry still
      // fails, because substr then returns less.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  // A test text that does not parse names the format found on the training texts.
  const Frame text_train{{"t", Column::from_strings({"2018-01-01", "2018-01-02", "2018-01-03"})}};
  // The first text fits the format learnt from training and the second does not, so a single bad
  // row is enough to refuse the test frame.
  const Frame bad_test{{"t", Column::from_strings({"2018-01-04", "04.01.2018"})}};
  try {
    TimeSeriesProperties(text_train, &bad_test, "t", std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const InvalidDataError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "Selected time column has unsupported format (datetime format: %Y-%m-%d, exception: "))
        << e.what();
  }

  // Test rows are read by the same time-group columns as the training rows.
  const Frame grouped{{"t", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 0, 1, 2})},
                      {"g", Column::from_strings({"a", "a", "a", "b", "b", "b"})}};
  // This frame has the time column but lacks the group column g, and the failed lookup reaches the
  // caller as the frame library's own error.
  const Frame test_without_groups = ints_frame({3, 4});
  EXPECT_THROW(TimeSeriesProperties(grouped, &test_without_groups, "t", std::vector<std::string>{"t", "g"}),
               framekit::KeyError);

  // Test data that start in the last training period overlap it.
  const Frame tr = ints_frame(int_range(0, 10));
  const Frame overlap = ints_frame({9, 10});
  // The inner catch checks the wording and throws again, so that EXPECT_THROW can check the type.
  // Without the second throw the macro would report that nothing was thrown.
  EXPECT_THROW(
      try { TimeSeriesProperties(tr, &overlap, "t", std::nullopt); } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "There is an overlap in regards to time between training and test data.");
        throw;
      },
      InvalidDataError);
}

TEST_F(timeseries_properties, TextTimesComeBackConvertedAndTestGapIsCounted) {
  const Frame tr{{"d", Column::from_strings({"2018-01-01", "2018-01-02", "2018-01-03", "2018-01-04"})}};
  const Frame te{{"d", Column::from_strings({"2018-01-05", "2018-01-06"})}};
  TimeSeriesProperties::Converted out;
  // The last argument receives copies of both frames with the text dates turned into times. The
  // caller's frame keeps its texts, which the checks below confirm.
  TimeSeriesProperties p(tr, &te, "d", std::nullopt, std::nullopt, std::nullopt, nullptr, &out);
  EXPECT_EQ(p.datetime_format(), "%Y-%m-%d");
  EXPECT_EQ(out.train.column("d").ltype(), framekit::LType::time);
  EXPECT_EQ(out.test->column("d").ltype(), framekit::LType::time);
  EXPECT_EQ(tr.column("d").ltype(), framekit::LType::str);
  // January 5 follows January 4 directly, so no period lies between training and test.
  EXPECT_EQ(p.train_test_gap(), 0);
  EXPECT_EQ(p.test_periods(), 2);

  // Labels 1..10 against later frames.
  TimeSeriesProperties q(ints_frame(int_range(0, 10)), nullptr, "t", std::nullopt);
  // Training ends at 9 and the test starts at 13, so 10, 11 and 12 lie between them: a gap of 3.
  EXPECT_EQ(q.determine_train_test_gap_and_periods(ints_frame(int_range(0, 10)), ints_frame({13, 14, 15})),
            (std::pair<std::int64_t, std::int64_t>{3, 3}));
  // The horizon counts distinct test times and not their span: 11, 14 and 11 again are 2 periods,
  // although 11 to 14 would cover 4.
  EXPECT_EQ(q.determine_train_test_gap_and_periods(ints_frame(int_range(0, 10)), ints_frame({11, 14, 11})),
            (std::pair<std::int64_t, std::int64_t>{1, 2}));
  // The call above stored its result in the record, and the latest call wins: the gap is 1, no
  // longer 3.
  EXPECT_EQ(q.train_test_gap(), 1);
}

TEST_F(timeseries_properties, LagRanking) {
  // Builds a new record for every ranking, so that no call can use labels left by another frame.
  auto rank = [](const Frame& X, const std::vector<std::string>& tgc, const std::vector<double>& y,
                 std::int64_t max_nlags = 10000) {
    TimeSeriesProperties p(X, nullptr, "t", tgc);
    return p.calc_target_lags_ranking(X, Column::from_vector(y), 10, max_nlags);
  };
  // Deviations from the mean are -1.5, -0.5, 0.5 and 1.5, with squares adding up to 5. Lag 3 gives
  // -2.25 / 5 = -0.45, lag 2 -0.3 and lag 1 0.25. The ranking uses absolute values, so the longest
  // lag comes first.
  LagsRanking r = rank(ints_frame({0, 1, 2, 3}), {"t"}, {1, 2, 3, 4});
  EXPECT_EQ(r.lag_size, (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_NEAR(r.autocorr[0], 0.45, 1e-12);
  EXPECT_NEAR(r.autocorr[1], 0.3, 1e-12);
  EXPECT_NEAR(r.autocorr[2], 0.25, 1e-12);
  // A limit of 2 lags also shortens the series to 3 values. Their deviations -1, 0, 1 give 0.5 at
  // lag 2 and 0 at lag 1. All ten values would give about 0.41 and 0.7, and so the opposite order.
  r = rank(ints_frame(int_range(0, 10)), {"t"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2);
  EXPECT_EQ(r.lag_size, (std::vector<std::int64_t>{2, 1}));
  EXPECT_NEAR(r.autocorr[0], 0.5, 1e-12);

  // Two groups, 1 2 1 2 1 2 and 1 .. 6: lags 1, 3, 4, 2, 5.
  const Frame two{{"t", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5})},
                  {"g", Column::from_strings({"a", "a", "a", "a", "a", "a", "b", "b", "b", "b", "b", "b"})}};
  // Absolute values are taken per group before averaging. At lag 1 the groups have -0.833 and 0.5,
  // which makes 0.667; averaging with signs would give -0.167. Lags 3, 4 and 2 follow closely with
  // 0.386, 0.381 and 0.362.
  r = rank(two, {"t", "g"}, {1, 2, 1, 2, 1, 2, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(r.lag_size, (std::vector<std::int64_t>{1, 3, 4, 2, 5}));
  EXPECT_NEAR(r.autocorr[0], 0.666667, 1e-6);

  // A larger grouped case whose expected ranking was computed outside this library. The lag order
  // must match exactly and the values to 1e-12.
  std::ifstream in(VENNEL_TEST_DATA_DIR "/timeseries/tsp.json");
  const auto j = nlohmann::json::parse(in)["acf"];
  std::vector<std::string> g;
  for (const auto& v : j["g"]) g.push_back(v.get<std::string>());
  const Frame X{{"t", Column::from_vector(j["t"].get<std::vector<std::int64_t>>())},
                {"g", Column::from_strings(std::vector<std::optional<std::string>>(g.begin(), g.end()))}};
  r = rank(X, {"t", "g"}, j["y"].get<std::vector<double>>());
  EXPECT_EQ(r.lag_size, j["lag_size"].get<std::vector<std::int64_t>>());
  const auto want = j["autocorr"].get<std::vector<double>>();
  // The sizes must agree before the loop, which indexes both lists by the same k.
  ASSERT_EQ(r.autocorr.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(r.autocorr[k], want[k], 1e-12) << k;

  TimeSeriesProperties p(ints_frame({0, 1, 2}), nullptr, "t", std::nullopt);
  // The times are valid here, so the refusal comes from the text target alone.
  EXPECT_THROW(
      try { p.calc_target_lags_ranking(ints_frame({0, 1, 2}), Column::from_strings({"a", "b", "c"})); } catch (
          const ValueError& e) {
        EXPECT_STREQ(e.what(), "Target has to be numeric.");
        throw;
      },
      ValueError);
}

// Test frames that overlap the training times at their end or at their
// start, and test times in no order with repeats.
TEST_F(timeseries_properties, GapAndHorizonOfOverlappingAndUnorderedTestFrames) {
  TimeSeriesProperties p(ints_frame(int_range(10, 20)), nullptr, "t", std::nullopt);
  using GapPeriods = std::pair<std::int64_t, std::int64_t>;
  // The test frame runs from 15 to 25 and training ends at 19. The overlap gives a gap of 0, not a
  // negative one, and the horizon counts all 11 test times, including the 5 that training also
  // has.
  EXPECT_EQ(p.determine_train_test_gap_and_periods(ints_frame(int_range(10, 20)), ints_frame(int_range(15, 26))),
            (GapPeriods{0, 11}));
  // A test frame that lies wholly inside training is not an error in this call, unlike in the
  // constructor.
  EXPECT_EQ(p.determine_train_test_gap_and_periods(ints_frame(int_range(10, 20)), ints_frame(int_range(10, 15))),
            (GapPeriods{0, 5}));
  // The earliest test time is found by value and not by position: 24 against a training end of 19
  // leaves 20 to 23 free, a gap of 4. The distinct times 24, 26 and 31 make a horizon of 3.
  EXPECT_EQ(p.determine_train_test_gap_and_periods(ints_frame(int_range(10, 20)),
                                                   ints_frame({31, 24, 26, 24, 31, 26})),
            (GapPeriods{4, 3}));
  EXPECT_EQ(p.test_periods(), 3);
}

// Lag rankings of degenerate series: constant, with a missing
// target value, with repeated times, and groups of unequal length.
TEST_F(timeseries_properties, LagRankingOfDegenerateSeries) {
  auto rank = [](const Frame& X, const std::vector<std::string>& tgc, const std::vector<double>& y,
                 std::int64_t max_nlags = 10000) {
    TimeSeriesProperties p(X, nullptr, "t", tgc);
    return p.calc_target_lags_ranking(X, Column::from_vector(y), 10, max_nlags);
  };
  // With zero variance there is nothing to divide by. The answer is then every lag from 1 to 5 in
  // rising order with the value 0, and the limit of 2 lags does not shorten it.
  LagsRanking r = rank(ints_frame(int_range(0, 6)), {"t"}, {3, 3, 3, 3, 3, 3}, 2);
  EXPECT_EQ(r.lag_size, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.autocorr, (std::vector<double>(5, 0.0)));

  // One missing target value makes the mean undefined and with it every lag. The lags still come
  // back, in rising order.
  r = rank(ints_frame(int_range(0, 5)), {"t"}, {1, 4, 2, std::nan(""), 5});
  ASSERT_EQ(r.lag_size, (std::vector<std::int64_t>{1, 2, 3, 4}));
  // NaN is not equal to itself, so comparing the lists would fail even for the right answer.
  for (const double a : r.autocorr) EXPECT_TRUE(std::isnan(a));

  // Within a group, rows sharing a time are averaged: 1 and 3 at time 0 make
  // the series 2, 4, 2, 4.
  const Frame repeated{{"t", Column::from_vector(std::vector<std::int64_t>{0, 0, 1, 2, 3})},
                       {"g", Column::from_strings({"a", "a", "a", "a", "a"})}};
  r = rank(repeated, {"t", "g"}, {1, 3, 4, 2, 4});
  const LagsRanking alternating = rank(ints_frame(int_range(0, 4)), {"t"}, {2, 4, 2, 4});
  EXPECT_EQ(r.lag_size, alternating.lag_size);
  EXPECT_EQ(r.autocorr, alternating.autocorr);

  // Groups with 5, 5 and 3 times: only the two longest count.
  const Frame three{{"t", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2})},
                    {"g", Column::from_strings({"a", "a", "a", "a", "a", "b", "b", "b", "b", "b", "c", "c", "c"})}};
  // The last three values belong to group c and swing between 9 and 0. If c were averaged in, the
  // ranking would differ from that of the two-group frame.
  const std::vector<double> y = {1, 2, 3, 4, 5, 1, 2, 1, 2, 1, 9, 0, 9};
  const Frame two{{"t", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4})},
                  {"g", Column::from_strings({"a", "a", "a", "a", "a", "b", "b", "b", "b", "b"})}};
  const LagsRanking longest = rank(two, {"t", "g"}, {1, 2, 3, 4, 5, 1, 2, 1, 2, 1});
  r = rank(three, {"t", "g"}, y);
  EXPECT_EQ(r.lag_size, longest.lag_size);
  EXPECT_EQ(r.autocorr, longest.autocorr);

  // A missing time is period label 0, before every time: it lengthens group
  // a to the five values 9, 1, 2, 3, 4, so a alone is ranked.
  TimeSeriesProperties fitted(
      Frame{{"t", Column::from_vector(std::vector<std::int64_t>{1, 2, 3, 4, 1, 2, 3, 4})},
            {"g", Column::from_strings({"a", "a", "a", "a", "b", "b", "b", "b"})}},
      nullptr, "t", std::vector<std::string>{"t", "g"});
  // The missing time appears just in the frame to be ranked. The record itself has to be fitted on
  // complete times, since its constructor refuses missing ones.
  const Frame with_missing{
      {"t", Column::from_scalars({Scalar(), Scalar(1), Scalar(2), Scalar(3), Scalar(4), Scalar(1), Scalar(2),
                                  Scalar(3), Scalar(4)})},
      {"g", Column::from_strings({"a", "a", "a", "a", "a", "b", "b", "b", "b"})}};
  r = fitted.calc_target_lags_ranking(with_missing, Column::from_vector(std::vector<double>{9, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Comparing with a plain series that has no group column shows that group b contributed nothing.
  const LagsRanking alone = rank(ints_frame(int_range(0, 5)), {"t"}, {9, 1, 2, 3, 4});
  EXPECT_EQ(r.lag_size, alone.lag_size);
  EXPECT_EQ(r.autocorr, alone.autocorr);
}

TEST_F(timeseries_properties, SplitCountsQualityAndLagSizes) {
  // Six periods with 40 rows in all. The arguments of the split methods are the gap and then the
  // horizon, both in periods; together they may take up to a third of the periods, here 2.
  const TimeSeriesProperties p = with_rows_per_period({5, 5, 5, 5, 8, 12});
  EXPECT_TRUE(p.is_valid_split(1, 1));
  EXPECT_TRUE(p.is_valid_split(0, 2));
  EXPECT_FALSE(p.is_valid_split(1, 2));
  EXPECT_FALSE(p.is_valid_split(0, 0));
  EXPECT_FALSE(p.is_valid_split(-1, 2));
  // The counts are training, validation and gap rows. The last period gives 12 for validation, the
  // one before it 8 for the gap, and the first four 20 for training.
  EXPECT_EQ(p.split_n_samples(1, 1), (SplitCounts{20, 12, 8}));
  EXPECT_EQ(p.split_n_samples(0, 2), (SplitCounts{20, 20, 0}));
  // A gap of 1 and a horizon of 5 use up all six periods. The counts are then all zero instead of
  // negative or partial.
  EXPECT_EQ(p.split_n_samples(1, 5), SplitCounts{});
  EXPECT_EQ(p.split_n_samples(0, 0), SplitCounts{});
  // Usable lags start just above the gap and stay below the number of training periods. A gap of 1
  // with four training periods leaves 2 and 3; without a gap lag 1 is usable too.
  EXPECT_EQ(p.valid_lag_sizes(1, 1), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(p.valid_lag_sizes(0, 2), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(p.valid_lag_sizes(1, 2).empty());
  // A refused split still reports its numbers, so a caller can show why: three training periods
  // have 15 of 40 rows, and the gap period has 5 of 40.
  const SplitInfo refused = p.split_info(1, 2);
  EXPECT_FALSE(refused.is_valid_split);
  EXPECT_EQ(refused.ntrain, 15);
  EXPECT_DOUBLE_EQ(refused.train_fraction, 0.375);
  EXPECT_DOUBLE_EQ(refused.gapped_fraction, 0.125);
  EXPECT_EQ(p.split_info(1, 5).train_fraction, 0.0);
  // The third argument raises the shortest lag a window may start with. At 1.0 nothing is left
  // here, and the answer is an empty list, not a list with an empty window.
  EXPECT_EQ(p.lags_agg_candidates(1, 1), (std::vector<std::vector<std::int64_t>>{{1, 2}}));
  EXPECT_TRUE(p.lags_agg_candidates(1, 1, 1.0).empty());

  // 30 periods of 200 rows: quality by validation rows and balance.
  const TimeSeriesProperties big = with_rows_per_period(std::vector<std::int64_t>(30, 200));
  EXPECT_DOUBLE_EQ(big.split_quality(0, 1), 0.275);
  EXPECT_DOUBLE_EQ(big.split_quality(0, 10), 0.325);
  // A gap of 1 and a horizon of 10 need 11 periods, more than a third of 30, and an invalid split
  // has quality 0.
  EXPECT_DOUBLE_EQ(big.split_quality(1, 10), 0.0);
  // 30 periods less 2 and 5 leave 23 for training, so the lags run from 3 to 22.
  EXPECT_EQ(big.valid_lag_sizes(2, 5), int_range(3, 23));
  // Selection: every (gap, horizon) with a sum up to a third of the periods.
  const auto ten = with_rows_per_period(std::vector<std::int64_t>(10, 1)).split_selection();
  std::vector<std::pair<std::int64_t, std::int64_t>> order;
  for (const SplitInfo& s : ten) order.emplace_back(s.pred_gap, s.pred_periods);
  // Sorted by the sum of gap and horizon and then by the gap. Ten periods allow sums up to 3,
  // which makes six pairs.
  EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {0, 2}, {1, 1}, {0, 3}, {1, 2}, {2, 1}}));
}

TEST_F(timeseries_properties, CandidatesAndAggregateWindows) {
  const auto daily = TimeSeriesProperties(days_frame(100), nullptr, "date", std::nullopt);
  auto [gaps, periods] = daily.split_candidates();
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  // Daily data offer the days of one week and then whole weeks. A third of 100 periods is 33, so
  // 28 is the last and 35 is left out.
  EXPECT_EQ(periods, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 14, 21, 28}));
  const auto windows = daily.lags_agg_candidates(0, 7, 1.0);
  // The size must hold before windows 3 and 8 are read. Window 3 steps by a week and window 8 by
  // four weeks, so they reach further back with few lags.
  ASSERT_EQ(windows.size(), 9U);
  EXPECT_EQ(windows[0], int_range(7, 33));
  EXPECT_EQ(windows[3], (std::vector<std::int64_t>{7, 14, 21, 28, 35, 42, 49, 56}));
  EXPECT_EQ(windows[8], (std::vector<std::int64_t>{28, 56}));
  // Without the third argument the first window already starts at lag 4 for a horizon of 7, where
  // 1.0 makes it start at the full horizon.
  EXPECT_EQ(daily.lags_agg_candidates(0, 7)[0], int_range(4, 33));

  const auto hourly = TimeSeriesProperties(days_frame(1000, 3600 * kSecond), nullptr, "date", std::nullopt);
  std::tie(gaps, periods) = hourly.split_candidates();
  EXPECT_EQ(periods, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 34, 67, 100, 133, 166}));
  // The suggestion offers one tick per candidate horizon, ten as in the list above.
  EXPECT_EQ(hourly.split_suggestion()->get("period_ticks").as_list().size(), 10U);

  // The week ladder up to a third of the periods (halved above 52), the
  // quintile cut points of other units, and a test frame's horizon and gap
  // added whatever their size.
  const std::int64_t kWeek = 7 * kDay;
  // Makes a datetime frame moved later by a number of nanoseconds. The stored values are
  // milliseconds, hence the division before adding.
  const auto shift = [](Frame f, std::int64_t by) {
    std::vector<Scalar> v;
    for (std::size_t i = 0; i < f.nrows(); ++i)
      v.push_back(Scalar::time_ms(f.column("date").get(i).as_int() + by / 1'000'000));
    return Frame{{"date", Column::from_scalars(v, framekit::SType::time64)}};
  };
  // Training of 40 days covers days 0 to 39, and this frame starts at day 46, which leaves 40 to
  // 45 as a gap of 6. The weekly frame starts at week 102 after weeks 0 to 99, a gap of 2.
  const Frame test_days = shift(days_frame(30), 46 * kDay);
  const Frame test_weeks = shift(days_frame(10, kWeek), 102 * kWeek);
  // A third of 200 weeks is 66, halved to 33, so the ladder ends at 26; 400 weeks give 133, halved
  // to 66, which admits 52. With 3 hours no gap and horizon beyond gap 0 are offered, and the
  // horizon list is empty. A gap or horizon from the test frame is put in its sorted place, and
  // one already listed, such as the gap of 2 weeks, is not repeated.
  const struct {
    const char* what;
    Frame train;
    const Frame* test;
    std::vector<std::int64_t> gaps, periods;
  } cases[] = {
      {"200 weeks", days_frame(200, kWeek), nullptr, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 6, 8, 12, 13, 26}},
      {"400 weeks", days_frame(400, kWeek), nullptr, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 6, 8, 12, 13, 26, 52}},
      {"160 hours", days_frame(160, 3600 * kSecond), nullptr, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 11, 16, 21, 26}},
      {"4 hours", days_frame(4, 3600 * kSecond), nullptr, {0, 1}, {1}},
      {"3 hours", days_frame(3, 3600 * kSecond), nullptr, {0}, {}},
      {"40 days, test 30 after a gap of 6", days_frame(40), &test_days, {0, 1, 2, 3, 4, 6}, {1, 2, 3, 4, 5, 6, 7, 30}},
      {"100 weeks, test 10 after a gap of 2", days_frame(100, kWeek), &test_weeks, {0, 1, 2, 3, 4},
       {1, 2, 3, 4, 6, 8, 10, 12, 13, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeSeriesProperties p(c.train, c.test, "date", std::nullopt);
    std::tie(gaps, periods) = p.split_candidates();
    EXPECT_EQ(gaps, c.gaps);
    EXPECT_EQ(periods, c.periods);
  }
}

TEST_F(timeseries_properties, TimeOrderedSplits) {
  const TimeSeriesProperties p(ints_frame(int_range(0, 101)), nullptr, "t", std::nullopt);
  // Repeated times make row numbers differ from times, so the test can tell whether a split
  // returns row numbers, as it must.
  const Frame enc = ints_frame({0, 0, 1, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 9});
  // The latest time is 9. Horizon 2 takes 8 and 9 (rows 11 to 13), gap 1 drops time 7 (row 10),
  // and times up to 6 train (rows 0 to 9).
  auto [tr, va] = p.train_valid_split(enc, 1, 2, true);
  EXPECT_EQ(tr, int_range(0, 10));
  EXPECT_EQ(va, (std::vector<std::int64_t>{11, 12, 13}));
  // The split goes by time value: the latest time, 9, is in row 0. The training rows are returned
  // in row order, not in time order.
  std::tie(tr, va) = p.train_valid_split(ints_frame({9, 0, 8, 1}), 0, 1, true);
  EXPECT_EQ(tr, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(va, (std::vector<std::int64_t>{0}));
  // Instead of a horizon a fraction may be given. A quarter of ten periods is 2.5, cut to 2, so
  // times 8 and 9 validate.
  std::tie(tr, va) = p.train_valid_split(ints_frame(int_range(0, 10)), 0, std::nullopt, true, 0.25);
  EXPECT_EQ(va, (std::vector<std::int64_t>{8, 9}));
  // The horizon and the fraction exclude each other; giving both fails an assertion.
  EXPECT_THROW(p.train_valid_split(enc, 0, 2, true, 0.25), AssertionError);
  // The bounds come from the latest time by value: a hole below it shortens
  // the window; a horizon past the first time leaves no training rows; a
  // fraction's horizon is at least one period.
  std::tie(tr, va) = p.train_valid_split(ints_frame({0, 1, 2, 3, 4, 5, 9}), 1, 2, true);
  EXPECT_EQ(tr, int_range(0, 6));
  EXPECT_EQ(va, (std::vector<std::int64_t>{6}));
  std::tie(tr, va) = p.train_valid_split(enc, 0, 10, true);
  EXPECT_TRUE(tr.empty());
  EXPECT_EQ(va, int_range(0, 14));
  std::tie(tr, va) = p.train_valid_split(ints_frame(int_range(0, 10)), 0, std::nullopt, true, 0.05);
  EXPECT_EQ(va, (std::vector<std::int64_t>{9}));
  {
    // With debug_print on: the distinct times described, then both bounds.
    const auto dir = logging::testing::fresh_dir("tsp_debug");
    auto s = logging::testing::settings_in(dir);
    s.debug_print = true;
    // The settings hold until the closing brace, so the rest of the test runs without debug
    // output.
    logging::ScopedLoggingSettings scope(s);
    const std::string said =
        logging::testing::capture_output(dir, [&] { (void)p.train_valid_split(enc, 1, 2, true); }).first;
    // The statistics describe the ten distinct times 0 to 9 and not the 14 rows. The deviation
    // 3.02765 is the sample kind, which divides by 9. The logged validation start is itself
    // excluded: with 7 logged, the first validation time is 8.
    for (const char* line : {"Calc train valid split", "count    10.00000", "mean      4.50000", "std       3.02765",
                             "25%       2.25000", "max       9.00000", "train end at 6", "valid start at 7"})
      EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  }

  // Capacity with 100 training periods.
  const TimeSeriesProperties hundred(ints_frame(int_range(0, 100)), nullptr, "t", std::nullopt);
  struct Cap {
    std::int64_t gap, periods;
    double overlap;
    std::int64_t want;
  };
  // Overlap shortens the step from one split to the next, so more of them fit. With a horizon of
  // 10, no overlap allows 8 splits and half overlap 16. Full overlap would mean no step at all; it
  // counts as one period and gives 80. A horizon of 0 gives one split per training period.
  for (const Cap& c : {Cap{0, 10, 0, 8}, Cap{0, 10, 0.5, 16}, Cap{0, 10, 0.25, 11}, Cap{0, 10, 1, 80},
                       Cap{2, 8, 0.1, 8}, Cap{0, 0, 0, 100}})
    EXPECT_EQ(hundred.max_n_splits(nullptr, c.gap, c.periods, c.overlap), c.want) << c.periods << " " << c.overlap;
  // The method name is case-sensitive: a capital V is refused, with a message that names both
  // accepted words.
  EXPECT_THROW(
      try { hundred.max_n_splits(nullptr, 0, 1, 0, "Vertical"); } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'method' has to be either 'vertical' or 'horizontal'");
        throw;
      },
      ValueError);

  // Vertical splits back from t_end 100 with gap 2 and horizon 5.
  const Frame labels = ints_frame(int_range(0, 101));
  // The first split validates on 96 to 100, skips 94 and 95 and trains up to 93. The next one
  // moves back by gap plus horizon, 7, so it validates on 89 to 93 and trains up to 86.
  auto splits = p.n_train_valid_splits(labels, 2, 2, 5, 0.0, "vertical", true);
  ASSERT_EQ(splits.size(), 2U);
  EXPECT_EQ(splits[0][0].first.back(), 93);
  EXPECT_EQ(splits[0][0].second, int_range(96, 101));
  EXPECT_EQ(splits[1][0].first.back(), 86);
  EXPECT_EQ(splits[1][0].second, int_range(89, 94));
  // Half overlap halves the move of 7 to 3.5, which is cut to 3: the second window ends at 97
  // instead of 93.
  splits = p.n_train_valid_splits(labels, 2, 2, 5, 0.5, "vertical", true);
  EXPECT_EQ(splits[1][0].first.back(), 90);
  EXPECT_EQ(splits[1][0].second, int_range(93, 98));
  // A step that would be 0 moves one period, as the count assumes.
  splits = p.n_train_valid_splits(labels, 3, 0, 1, 0.5, "vertical", true);
  ASSERT_EQ(splits.size(), 3U);
  EXPECT_EQ(splits[1][0].second, (std::vector<std::int64_t>{99}));
  EXPECT_EQ(splits[2][0].second, (std::vector<std::int64_t>{98}));

  // Horizontal splits against GroupKFold.
  std::ifstream in(VENNEL_TEST_DATA_DIR "/timeseries/tsp.json");
  const auto j = nlohmann::json::parse(in)["group_kfold"];
  std::vector<std::string> region;
  for (const auto& v : j["region"]) region.push_back(v.get<std::string>());
  const Frame X{{"t", Column::from_vector(j["t"].get<std::vector<std::int64_t>>())},
                {"store", Column::from_vector(j["store"].get<std::vector<std::int64_t>>())},
                {"region", Column::from_strings(std::vector<std::optional<std::string>>(region.begin(), region.end()))}};
  const TimeSeriesProperties h(X, nullptr, "t", std::vector<std::string>{"t", "store", "region"});
  // Horizontal splits divide the groups and not the time, so their limit is the number of distinct
  // groups in the frame, here 7.
  EXPECT_EQ(h.max_n_splits(&X, 0, 0, 0, "horizontal"), 7);
  {
    // Groups are told apart by value: -0.0 repeats 0.0, and missing values
    // are one group.
    const Frame Z{{"t", Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3, 4})},
                  {"g", Column::from_vector(std::vector<double>{0.0, -0.0, 1.0, std::nan(""), std::nan("")})}};
    const TimeSeriesProperties z(Z, nullptr, "t", std::vector<std::string>{"t", "g"});
    // Five rows form three groups: zero of either sign, one, and missing. Comparing bits, or using
    // plain equality for NaN, would count more.
    EXPECT_EQ(z.max_n_splits(&Z, 0, 0, 0, "horizontal"), 3);
  }
  splits = h.n_train_valid_splits(X, 3, j["gap"].get<std::int64_t>(), j["periods"].get<std::int64_t>(), 0.0,
                                  "horizontal");
  const auto want = j["folds"];
  // The expected folds are pairs of training rows and validation rows, in the order in which the
  // splits are returned.
  ASSERT_EQ(splits.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(splits[k][0].first, want[k][0].get<std::vector<std::int64_t>>()) << k;
    EXPECT_EQ(splits[k][0].second, want[k][1].get<std::vector<std::int64_t>>()) << k;
  }
}

TEST_F(timeseries_properties, TrainTestTimeChecks) {
  // Period 2: times 9 and 10 share a period.
  const TimeSeriesProperties p(ints_frame({0, 2, 4, 6, 8}), nullptr, "t", std::nullopt);
  // Sharing a period is aliasing, yet 10 still lies after 9, so the same pair is no leakage. The
  // two checks answer different questions.
  EXPECT_TRUE(p.has_time_aliasing(ints_frame({9}), ints_frame({10})));
  EXPECT_FALSE(p.has_time_leakage(ints_frame({9}), ints_frame({10})));
  EXPECT_TRUE(p.has_time_leakage(ints_frame({8}), ints_frame({8})));
  EXPECT_FALSE(p.has_time_aliasing(ints_frame({8}), ints_frame({10})));
  // Integer nanoseconds since the epoch are told apart one unit from the next.
  constexpr std::int64_t kEpochNs = 1'700'000'000'000'000'001;
  // Doubles of this size are 256 apart, so both times would become the same number. The comparison
  // has to stay in integers to see that the second is later.
  EXPECT_FALSE(p.has_time_leakage(ints_frame({kEpochNs}), ints_frame({kEpochNs + 1})));
  EXPECT_TRUE(p.has_time_leakage(ints_frame({kEpochNs + 1}), ints_frame({kEpochNs + 1})));
  // Datetimes and texts are compared as they are stored; a test set wholly
  // before the training data overlaps it.
  const Frame days = days_frame(3);
  const TimeSeriesProperties d(days, nullptr, "date", std::nullopt);
  // The one test day is the first of the three training days, so both checks must report it.
  EXPECT_TRUE(d.has_time_leakage(days, days_frame(1)));
  EXPECT_TRUE(d.has_time_aliasing(days, days_frame(1)));
  const auto texts = [](std::vector<std::optional<std::string>> v) { return Frame{{"date", Column::from_strings(v)}}; };
  // Text dates need no conversion here: written year first with leading zeros, they sort as texts
  // in the same order as in time.
  EXPECT_TRUE(d.has_time_leakage(texts({"2019-01-02", "2019-01-03"}), texts({"2019-01-03"})));
  EXPECT_FALSE(d.has_time_leakage(texts({"2019-01-02", "2019-01-03"}), texts({"2019-01-04"})));
  // Times of different kinds have no order: refused, not answered "no overlap".
  const Frame int_times{{"date", Column::from_vector(std::vector<std::int64_t>{1, 2})}};
  try {
    d.has_time_leakage(int_times, texts({"2019-01-04"}));
    ADD_FAILURE() << "int and text times compared";
  } catch (const TypeError& e) {
    // The message has the wording Python uses for such a comparison, with the type names int and
    // str.
    EXPECT_STREQ(e.what(), "'>=' not supported between instances of 'int' and 'str'");
  }
  // Datetimes against plain integers are refused as well, although both are stored as whole
  // numbers.
  EXPECT_THROW(d.has_time_leakage(days, int_times), TypeError);
  const Frame tr{{"zone", Column::from_strings({"a", "b"})},
                 {"area", Column::from_vector(std::vector<std::int64_t>{1, 2})},
                 {"same", Column::from_vector(std::vector<std::int64_t>{1, 1})}};
  // The columns stand in another order than in training, so they have to be matched by name.
  const Frame te{{"same", Column::from_vector(std::vector<std::int64_t>{1})},
                 {"zone", Column::from_strings({"a"})},
                 {"area", Column::from_vector(std::vector<std::int64_t>{3})}};
  // The result is in name order, while training has zone before area. The column same, which holds
  // 1 in every row of both frames, is not reported.
  EXPECT_EQ(p.detect_na_in_test_features(tr, te), (std::vector<std::string>{"area", "zone"}));
}

TEST_F(timeseries_properties, GeneRecordSharesTheRecordsEncoderAfterAReload) {
  // Held by a shared pointer because the gene record below keeps a reference to it as well as to
  // its encoder.
  auto p = std::make_shared<TimeSeriesProperties>(ints_frame(int_range(0, 30)), nullptr, "t", std::nullopt);
  const genes::TimeSeriesGeneInfo tsgi = genes::TimeSeriesGeneInfo::make(
      {.dtlabel_encoder = p->dtlabel_encoder(), .tgc = p->tgc(), .pred_gap = 1, .pred_periods = 2,
       .lag_sizes = {3, 4, 5, 6}, .lag_feature = "y", .target = "y", .tsp = p});
  // The encoder is stored twice in this list: once directly and once inside the record. That gives
  // the reload a chance to make two objects out of one.
  const core::Value both = core::Value::list({core::Value(std::static_pointer_cast<core::ValueObject>(tsgi.dtlabel_encoder)), core::Value(std::static_pointer_cast<core::ValueObject>(tsgi.tsp))});
  const auto back = storage::loads_envelope<core::Value>(
      storage::decode_envelope(storage::dumps_obj(both), "test record"), "test record");
  const auto props = back.at(1).as_object<TimeSeriesProperties>();
  ASSERT_TRUE(props);
  // Compares pointers, not contents. After a reload the record and the list must again share one
  // encoder; two equal copies would fail here.
  EXPECT_EQ(props->dtlabel_encoder(), back.at(0).as_object<transformers::DateTimeLabelEncoder>());
  EXPECT_EQ(props->train_periods(), 30);
  // The table and the windows answer as before the round trip, so a reloaded record can plan
  // splits without being fitted again.
  EXPECT_EQ(props->tvs_table()->nvalid, p->tvs_table()->nvalid);
  EXPECT_EQ(props->lags_agg_candidates(1, 2), p->lags_agg_candidates(1, 2));
  EXPECT_EQ(props->period_desc(), "1.00 ns");
}

TEST_F(timeseries_properties, LagSizesFromTheRanking) {
  // The first list holds the lags and the second their autocorrelations, strongest first. Lag 3
  // with 0.05 is below the threshold of 0.1 and so is not a strong lag.
  const LagsRanking ranking{{10, 2, 1, 3}, {0.9, 0.8, 0.7, 0.05}};
  const LagSizeSettings cap5{.max_lag_sizes = 5, .min_lag_autocorrelation = 0.1};
  // Horizon 3, gap 1: one strong lag reaches back 4 periods, two more strong
  // ones fill up, then 4, 5, 6; the lag 1 is not above the gap; capped at 5.
  EXPECT_EQ(choose_lag_sizes(ranking, true, 3, 1, cap5), (std::vector<std::int64_t>{10, 2, 4, 5, 6}));
  const LagsRanking weak{{1, 2, 3}, {0.01, 0.02, std::nan("")}};
  // No lag is strong, and NaN does not count as strong either. The choice falls back to lags from
  // horizon plus gap on: 4, 5 and 6 for a horizon of 3 and a gap of 1.
  EXPECT_EQ(choose_lag_sizes(weak, true, 3, 1, cap5), (std::vector<std::int64_t>{4, 5, 6}));
  // With the flag off a single lag is returned: the first fallback lag here, and the strongest
  // usable one, 10, in the next check.
  EXPECT_EQ(choose_lag_sizes(weak, false, 3, 1, cap5), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(choose_lag_sizes(ranking, false, 3, 1, cap5), (std::vector<std::int64_t>{10}));
  // The cap falls back to the series kind's setting.
  const LagSizeSettings fallback{.max_signal_lag_sizes = 1, .max_sampled_lag_sizes = 7, .min_lag_autocorrelation = 0.1};
  EXPECT_EQ(choose_lag_sizes(weak, true, 1, 0, fallback), (std::vector<std::int64_t>{1}));
  // A gap and a horizon of 1 and 2 need lags of at least 3, so smaller ones are dropped. When none
  // is left, as in the next check, 3 itself is used, so the list is not empty.
  EXPECT_EQ(override_lag_sizes({1, 2, 3}, 1, 2), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(override_lag_sizes({1, 2}, 1, 2), (std::vector<std::int64_t>{3}));
}

}  // namespace
}  // namespace vennelcore::experiment
