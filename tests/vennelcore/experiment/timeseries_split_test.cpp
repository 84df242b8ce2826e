// Time-ordered folds: settings, the time axis, the three modes, and the
// sampling interval and lags of a datetime column.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <numeric>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/interval_lags.h"
#include "vennelcore/experiment/timeseries/time_cv.h"
#include "vennelcore/experiment/timeseries/window_gap.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::experiment {
namespace {

// Pins the exact row lists, error texts and log lines of the time-based splitter and its planning
// helpers. A test edits the settings from base() and hands them to TimeCVTransformer, whose
// constructor rejects bad settings; transform_axis then turns numeric time values into folds,
// pairs of train and test row indices, while transform starts from a frame's date column. Expected
// rows come from split_range and expected errors from message_of. Log lines are read through the
// capturing handler here, which Logged attaches to a logger of its own. The last test uses the
// root logger instead, so it must clear that logger's handlers before and after its work.
class SplitCapture : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  // Keeps the bare message and drops the level and the second argument, so expected lines are
  // compared without any layout. A "WARNING:" at the start of a captured line is therefore part of
  // the message itself.
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

// One logger with one capture, built anew for each instance. Lines pile up over every transformer
// given this logger, so a test that looks at the first line or the whole list has to clear them
// first.
struct Logged {
  std::shared_ptr<logging::Logger> logger = std::make_shared<logging::Logger>("ts", nullptr);
  std::shared_ptr<SplitCapture> capture = std::make_shared<SplitCapture>();
  Logged() {
    logger->set_level(1);
    logger->add_handler(capture);
  }
};

// Row indices from a up to but not including b: split_range(7, 10) is 7, 8, 9. Equal bounds give
// an empty list; b must not be below a, because the difference is cast to an unsigned size.
std::vector<std::int64_t> split_range(std::int64_t a, std::int64_t b) {
  std::vector<std::int64_t> v(static_cast<std::size_t>(b - a));
  std::iota(v.begin(), v.end(), a);
  return v;
}

// Each value equals its own row index, so an expected row list can be read directly as time
// values. The largest value is n - 1: axis(101) runs from 0 to 100, which makes the p-th
// percentile simply p.
std::vector<double> axis(int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0.0);
  return v;
}

// Sets just the date column, which has no usable default; everything else stays at its default, so
// a test shows only the settings it depends on.
TimeCVSettings base() {
  TimeCVSettings s;
  s.datetimecol = Value("date");
  return s;
}

// Returns the text of an Error thrown by f and, if asked, its kind. When nothing is thrown, kind
// keeps its old value and the placeholder text makes the comparison fail readably. Exceptions that
// aren't an Error pass through and fail the test.
std::string message_of(const std::function<void()>& f, std::string* kind = nullptr) {
  try {
    f();
  } catch (const Error& e) {
    if (kind) *kind = e.kind();
    return e.what();
  }
  return "<no error>";
}

class timeseries_split : public testing::EngineTest {};

// Every case starts from valid settings and applies a single edit, so the reported message belongs
// to that edit. The assertion cases carry no text, which leaves the kind as the thing that
// identifies them.
TEST_F(timeseries_split, SettingsChecksNameWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(TimeCVSettings&)> edit;
    const char* kind;
    const char* text;
  };
  const Case cases[] = {
      {"E1", [](auto& s) { s.gap = Value("1"); }, "Exception", " gap needs to be a float or integer value"},
      {"E2", [](auto& s) { s.gap = Value(-1); }, "Exception", " gap cannot be less than zero"},
      {"E3", [](auto& s) { s.datetimecol = Value(); }, "Exception", " a date time column needs to be provided ..."},
      {"E4", [](auto& s) { s.periods = std::vector<std::vector<double>>{{1, 2, 3}}; }, "Exception",
       "periods needs to be 2-dimensional arrays with 2 elements each - cases for training and cases for test "},
      {"E5", [](auto& s) { s.splits = 0; }, "Exception",
       "'splits' need to be provided as an integer higher to 0 unless 'periods' is provided. In this instance none "
       "is given "},
      {"E6", [](auto& s) { s.proportion_totest = 1.0; }, "Exception",
       "proportion of test data needs to be provided if only splits is given and needs to be between (0,1) "},
      {"E7",
       [](auto& s) {
         // No periods are set here either, yet the message is about the factor: the factor is
         // checked before the periods.
         s.mode = "rolling";
         s.rolling_factor = 0.0;
       },
       "Exception", " rolling_factor has to be specified when mode is 'rolling' and needs to be higher than 0 "},
      {"E8",
       [](auto& s) {
         // The factor must be valid here, or the check of the previous case would answer first and
         // the one for the missing periods would not be reached.
         s.mode = "rolling";
         s.rolling_factor = 0.1;
       },
       "Exception", " rolling mode can only be selected when period is provided "},
      {"A1 unit", [](auto& s) { s.timeinterval = "days"; }, "AssertionError", ""},
      {"A1 proportion mode", [](auto& s) { s.proportion_mode = "rel"; }, "AssertionError", ""},
      {"A1 verbose", [](auto& s) { s.verbose = Value(2); }, "AssertionError", ""},
      {"A1 mode", [](auto& s) { s.mode = "walk"; }, "AssertionError", ""},
  };
  for (const auto& c : cases) {
    auto s = base();
    c.edit(s);
    std::string kind;
    // Building the object is enough to fail; no data is needed for these checks.
    EXPECT_EQ(message_of([&] { TimeCVTransformer t(s); }, &kind), c.text) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

TEST_F(timeseries_split, DefaultsAndPeriodsPaddingLeaveTheCallersListAlone) {
  const TimeCVTransformer d(base());
  EXPECT_EQ(d.timeinterval(), "day");
  EXPECT_EQ(d.splits(), 1);
  EXPECT_EQ(d.mode(), "all");
  EXPECT_EQ(d.gap(), 0.0);
  EXPECT_EQ(d.proportion_mode(), "relative");
  EXPECT_FALSE(d.verbose());
  auto s = base();
  // Loosely typed settings are converted: the number 5 becomes the column name "5", 1 counts as
  // true for verbose, and true counts as a gap of 1.0.
  s.datetimecol = Value(5);
  s.verbose = Value(1);
  s.gap = Value(true);
  const std::vector<std::vector<double>> caller{{10, 5}};
  s.periods = caller;
  // Fewer pairs than splits: the single pair is padded until there are three, one for each split.
  s.splits = 3;
  const TimeCVTransformer t(s);
  EXPECT_EQ(t.datetimecol(), "5");
  EXPECT_TRUE(t.verbose());
  EXPECT_EQ(t.gap(), 1.0);
  EXPECT_EQ(t.periods()->size(), 3u);
  EXPECT_EQ(caller.size(), 1u);
  // The opposite case: three pairs with splits at 1 raise the number of splits to 3.
  s.periods = std::vector<std::vector<double>>{{1, 1}, {2, 2}, {3, 3}};
  s.splits = 1;
  EXPECT_EQ(TimeCVTransformer(s).splits(), 3);
}

// Ten distinct axis values 0..9, one row each.
TEST_F(timeseries_split, ModeAllCountsProportionsAndWarnings) {
  Logged log;
  // Verbose is on, so each finished fold logs a line of its own. A warning about a fold comes
  // before that line, which is why the warning is looked up at the front and the split line at the
  // back.
  auto folds_of = [&](std::vector<std::vector<double>> periods, double gap) {
    auto s = base();
    s.logger = log.logger;
    s.periods = std::move(periods);
    s.gap = Value(gap);
    s.verbose = Value(true);
    return TimeCVTransformer(s).transform_axis(axis(10));
  };
  // The 70th percentile of 0..9 is 0.7 * 9 = 6.3, so rows 0 to 6 train and the test part starts at
  // 7.
  auto f = folds_of({{0.7, 0.3}}, 0);
  EXPECT_EQ(f[0].first, split_range(0, 7));
  EXPECT_EQ(f[0].second, split_range(7, 10));
  // The brackets follow interval notation in time values: the test part is open on the left, so 6
  // belongs to training alone, and 9 is included.
  EXPECT_EQ(log.capture->lines.back(), " split 0 training values [0 - 6] and test values (6 - 9] ");
  // Values of 1 and above are counts of distinct time values: 0 to 4 train, the gap of 1 skips 5,
  // and the two test values are 6 and 7.
  f = folds_of({{5, 2}}, 1);
  EXPECT_EQ(f[0].first, split_range(0, 5));
  EXPECT_EQ(f[0].second, (std::vector<std::int64_t>{6, 7}));
  log.capture->lines.clear();
  // Training takes 0 to 7 and leaves two values for a test part of three. The fold is cut short
  // with a warning rather than refused.
  f = folds_of({{8, 3}}, 0);
  EXPECT_EQ(f[0].second, (std::vector<std::int64_t>{8, 9}));
  EXPECT_EQ(log.capture->lines.front(),
            "WARNING: 10 unique day(s) have been found in the whole data and 8 has been used for training therefore "
            "there are ONLY 2 cases left for test , less than those specified (3). please adjust the values in "
            "'periods'");
  // Using up all ten values is an error of its own, apart from asking for more than exist, which
  // the next check covers with 11.
  EXPECT_EQ(message_of([&] { folds_of({{10, 1}}, 0); }),
            "10 unique day(s) have been found in the whole data and 10 has been used for training therefore there are "
            "no cases left for test . please adjust the values in 'periods'");
  EXPECT_EQ(message_of([&] { folds_of({{11, 1}}, 0); }),
            "10 unique day(s) have been found in the training data, less then the selected ones of 11");
  EXPECT_EQ(message_of([&] { folds_of({{5, 0.5}}, 0); }),
            "at split 0 periods are not aligned. Either both need to be higher than 1 to specified periods or both "
            "less than 1 to specify proportions");
  EXPECT_EQ(message_of([&] { folds_of({{0.7, 0.4}}, 0); }), "at split 0 periods sum of proportions cannot be more than 1");
  // A second value of exactly 1 triggers neither the alignment message nor the sum message; it is
  // the percentile range check that stops the pair.
  EXPECT_EQ(message_of([&] { folds_of({{0.5, 1}}, 0); }), "Percentiles must be in the range [0, 100]");
  // The gap pushes the test start past the end: the fold is empty.
  std::string kind;
  // Only the first 30 characters are compared, which is exactly the length of the expected
  // opening; the rest of the message is left open.
  EXPECT_EQ(message_of([&] { folds_of({{8, 1}}, 3); }, &kind).substr(0, 30), "Created empty time-based split");
  EXPECT_EQ(kind, "InvalidDataError");
}

TEST_F(timeseries_split, ModeAllWithoutPeriodsUsesTheTestProportion) {
  auto s = base();
  s.splits = 2;
  // With the default proportion, training ends at the 80th percentile, so a gap of 0.9 is larger
  // than the share that remains for training.
  s.gap = Value(0.9);
  EXPECT_EQ(message_of([&] { TimeCVTransformer(s).transform_axis(axis(10)); }),
            " gap cannot be less than zero or larger than the remaining % for train");
  s.gap = Value(0);
  // Eleven values put the 80th percentile exactly on 8.0, and that bound is inclusive, so row 8
  // trains. Without periods nothing differs between splits, hence two equal folds.
  const auto f = TimeCVTransformer(s).transform_axis(axis(11));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], f[1]);
  EXPECT_EQ(f[0].first, split_range(0, 9));  // up to the 80th percentile, 8.0
}

TEST_F(timeseries_split, ModeRollingTheDriversRowsAndTheEarlyEnd) {
  Logged log;
  auto s = base();
  s.logger = log.logger;
  s.mode = "rolling";
  s.verbose = Value(true);
  s.periods = std::vector<std::vector<double>>{{0.5, 0.2}};
  s.splits = 3;
  s.rolling_factor = 0.15;
  // Fold i is shifted by i * 0.15. Fold 1 trains on 0.15 to 0.65, rows 15 to 65, and tests up to
  // 0.85, rows 66 to 85; fold 2 tests from above 0.80 up to 1.00, rows 81 to 100.
  auto f = TimeCVTransformer(s).transform_axis(axis(101));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].first, split_range(15, 66));
  EXPECT_EQ(f[1].second, split_range(66, 86));
  EXPECT_EQ(f[2].second, split_range(81, 101));
  EXPECT_EQ(log.capture->lines[1], " split 1 training values [15 - 65] and test values (65 - 85] ");
  // Nine folds: the last test end is 99.99999999999999, so the row at 100 is in no part.
  s.periods = std::vector<std::vector<double>>{{0.2, 0.08}};
  s.splits = 9;
  s.rolling_factor = 0.09;
  f = TimeCVTransformer(s).transform_axis(axis(101));
  ASSERT_EQ(f.size(), 9u);
  // The last fold is shifted by 8 * 0.09 = 0.72, so training ends at 0.92 and the test part begins
  // with row 93.
  EXPECT_EQ(f[8].second, split_range(93, 100));
  // Counts (4, 2) moved by 2: the third fold reaches the end; a fourth is never built.
  log.capture->lines.clear();
  // Without the verbose split lines, the whole captured list can be compared and must hold the one
  // warning.
  s.verbose = Value(false);
  s.periods = std::vector<std::vector<double>>{{4, 2}};
  s.splits = 4;
  s.rolling_factor = 2;
  // The shifts are 0, 2 and 4. The third fold trains on 4 to 7 and tests on 8 and 9, the last
  // value, so building stops with a warning and returns three folds instead of the four requested.
  f = TimeCVTransformer(s).transform_axis(axis(10));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2].first, split_range(4, 8));
  EXPECT_EQ(f[2].second, split_range(8, 10));
  EXPECT_EQ(log.capture->lines,
            std::vector<std::string>{" WARNING: we reached maximum value of 9 at split 3 . The rest of the splits will be excluded"});
  s.periods = std::vector<std::vector<double>>{{0.6, 0.1}};
  s.splits = 3;
  // Splits are numbered from 0 in this message. Split 1 still fits, as 0.25 + 0.6 + 0.1 = 0.95,
  // but split 2 trains up to 0.5 + 0.6 = 1.1.
  s.rolling_factor = 0.25;
  EXPECT_EQ(message_of([&] { TimeCVTransformer(s).transform_axis(axis(101)); }),
            "at split 2, Rolling factor of 0.250000 plus training proportion of 0.600000 is higher equal to 1 and does "
            "not leave room for validation ");
  // Exactly 1 is treated as a count, not as the whole range, so it clashes with periods given as
  // proportions.
  s.rolling_factor = 1;
  EXPECT_EQ(message_of([&] { TimeCVTransformer(s).transform_axis(axis(101)); }),
            "Rolling factor of 1.000000 needs to be a proportion when periods are also proportions ");
}

// Rolling folds: the gap of proportions must stay below 1, and a moved block
// of counts whose test part runs past the last value is cut short with a warning.
TEST_F(timeseries_split, ModeRollingGapLimitAndShortenedTestPart) {
  auto s = base();
  s.mode = "rolling";
  s.periods = std::vector<std::vector<double>>{{0.5, 0.1}};
  s.rolling_factor = 0.1;
  s.gap = Value(1.0);
  EXPECT_EQ(message_of([&] { TimeCVTransformer(s).transform_axis(axis(101)); }),
            "when using probabilities, gap cannot be more than (or equal to) 1 ");
  // 0.5 of training, 0.3 of gap and 0.1 of test add up to 0.9, which fits, so the one default
  // split is built.
  s.gap = Value(0.3);
  EXPECT_EQ(TimeCVTransformer(s).transform_axis(axis(101)).size(), 1u);

  Logged log;
  s.logger = log.logger;
  s.gap = Value(0.0);
  s.periods = std::vector<std::vector<double>>{{5, 4}};
  s.rolling_factor = 2;
  s.splits = 2;
  // The second block is shifted by 2: it trains on 2 to 6 and wants 7 to 10 for testing, but the
  // axis ends at 9. The "7 used" in the warning is the shift of 2 plus the 5 training values.
  const auto f = TimeCVTransformer(s).transform_axis(axis(10));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].first, split_range(0, 5));
  EXPECT_EQ(f[0].second, split_range(5, 9));
  EXPECT_EQ(f[1].first, split_range(2, 7));
  EXPECT_EQ(f[1].second, split_range(7, 10));
  EXPECT_EQ(log.capture->lines,
            std::vector<std::string>{
                "WARNING: 10 unique day(s) have been found in the whole data and 7 has been used for training "
                "therefore there are ONLY 3 cases left for test (after gaps have been applied), less than those "
                "specified (4). please adjust the values in 'periods'"});
}

TEST_F(timeseries_split, ModeRandomIsSeededByTheConstructor) {
  auto s = base();
  s.mode = "random";
  s.periods = std::vector<std::vector<double>>{{5, 2}};
  s.splits = 4;
  s.random_state = 3;
  const TimeCVTransformer a(s);
  const auto fa = a.transform_axis(axis(10));
  // A second transformer with the same random_state has to draw the same blocks, which ties the
  // draw to the settings and not to any state left over from the first one.
  const auto fb = TimeCVTransformer(s).transform_axis(axis(10));
  EXPECT_EQ(fa, fb);
  for (const auto& [tr, te] : fa) {
    ASSERT_EQ(tr.size(), 5u);
    // Five rows that span a difference of 4 are consecutive, so a drawn block has no holes, and
    // the test part follows directly after it.
    EXPECT_EQ(tr.back() - tr.front(), 4);
    EXPECT_EQ(te, (std::vector<std::int64_t>{tr.back() + 1, tr.back() + 2}));
    EXPECT_LE(te.back(), 8);  // the largest value never bounds a block
  }
  // 9 + 1 needs all ten values, but the largest one can't bound a block, so there is no start
  // position to draw from.
  s.periods = std::vector<std::vector<double>>{{9, 1}};
  EXPECT_THROW(TimeCVTransformer(s).transform_axis(axis(10)), ValueError);
}

// The count checks of the moved and the drawn blocks, and a rolling gap of
// proportions that leaves a test part empty or starts it past the end.
TEST_F(timeseries_split, RollingAndRandomCountChecks) {
  // Runs one pair on ten values, 0 to 9. Gap and factor are passed in every call, even where the
  // mode makes no use of the factor.
  const auto run = [](const char* mode, std::vector<double> pair, double rf, double gap, std::int64_t splits = 1) {
    auto s = base();
    s.mode = mode;
    s.periods = std::vector<std::vector<double>>{std::move(pair)};
    s.rolling_factor = rf;
    s.gap = Value(gap);
    s.splits = splits;
    return TimeCVTransformer(s).transform_axis(axis(10));
  };
  EXPECT_EQ(message_of([&] { run("rolling", {10, 1}, 1, 0); }),
            "10 unique day(s) have been found in the training data, split 0 occupies up to the first 0 and training "
            "occupies 10 , therefore there is nothing left for validation ");
  EXPECT_EQ(message_of([&] { run("rolling", {4, 2}, 0.5, 0); }),
            "Rolling factor of 0.500000 CANNOT be a proportion when periods are NOT proportions ");
  // The gap is a count here: 0 to 3 train, 4 is skipped, and 5 and 6 are the test part.
  const auto f = run("rolling", {4, 2}, 1, 1);
  EXPECT_EQ(f[0].first, split_range(0, 4));
  EXPECT_EQ(f[0].second, (std::vector<std::int64_t>{5, 6}));
  std::string kind;
  // Split 0 still works, with a test part starting above 0.75. Split 1 would start at 0.25 + 0.5 +
  // 0.25 = 1.0, the last value itself, and since that bound is exclusive nothing is left. These
  // fractions are exact in binary, so rounding can't blur the limit.
  EXPECT_EQ(message_of([&] { run("rolling", {0.5, 0.125}, 0.25, 0.25, 2); }, &kind).substr(0, 30),
            "Created empty time-based split");
  EXPECT_EQ(kind, "InvalidDataError");
  // Here the very first test part would start at 0.5 + 0.625 = 1.125, beyond the end, so the
  // percentile check fails before an empty fold can be reported.
  EXPECT_EQ(message_of([&] { run("rolling", {0.5, 0.125}, 0.25, 0.625); }), "Percentiles must be in the range [0, 100]");
  // Random mode already refuses a training count equal to the number of values, while mode "all"
  // refuses such a pair with its "no cases left" message.
  EXPECT_EQ(message_of([&] { run("random", {10, 1}, 1, 0); }),
            "10 unique day(s) have been found in the training data, less then the selected ones of 10");
  EXPECT_THROW(run("random", {5, 4}, 1, 1), ValueError);  // no room left for a start
  // 5 + 4 fills the nine usable values exactly, so 0 is the only possible start and each draw
  // gives the same fold, whatever the seed.
  const auto r = run("random", {5, 4}, 1, 0, 3);
  for (const auto& fold : r) EXPECT_EQ(fold, (TimeFold{split_range(0, 5), split_range(5, 9)}));
}

std::int64_t ns_of(const char* text) {
  return utils::parse_datetime_strict(text, "%Y-%m-%d %H:%M:%S").ns;
}

// Hours, minutes and seconds are scaled from the day number: 737425 * 24 = 17698200. Weeks come
// from (day - 1) / 7 + 1 in whole numbers, so 2019-12-30 gives 737422 / 7 + 1 = 105347. Months are
// year * 12 + month, 2020 * 12 + 1 = 24241, and quarters year * 4 + quarter, 2020 * 4 + 1 = 8081.
TEST_F(timeseries_split, AxisValuesCountWholeUnitsSinceTheFirstDay) {
  struct Case {
    const char* when;
    const char* unit;
    double value;
  };
  // Day 1 is 0001-01-01, a Monday; weeks start on Mondays.
  const Case cases[] = {
      {"2020-01-01 00:00:00", "day", 737425},        {"2019-12-30 00:00:00", "day", 737423},
      {"2019-12-31 00:00:00", "day", 737424},        {"2020-02-29 00:00:00", "day", 737484},
      {"2020-03-01 00:00:00", "day", 737485},        {"1969-12-31 00:00:00", "day", 719162},
      {"2019-12-31 23:00:00", "hour", 17698199},     {"2020-01-01 00:00:00", "hour", 17698200},
      {"2020-01-01 00:01:00", "minute", 1061892001}, {"2020-01-01 00:00:00", "second", 63713520000.0},
      {"2019-12-29 00:00:00", "week", 105346},       {"2019-12-30 00:00:00", "week", 105347},
      {"2020-01-05 00:00:00", "week", 105347},       {"2021-01-01 00:00:00", "week", 105399},
      {"2020-01-17 00:00:00", "month", 24241},       {"2020-03-31 00:00:00", "quarter", 8081},
      {"2020-07-04 00:00:00", "year", 2020},
  };
  for (const auto& c : cases)
    EXPECT_EQ(time_axis_values({ns_of(c.when)}, c.unit)[0], c.value) << c.when << " " << c.unit;
  EXPECT_EQ(time_axis_values({ns_of("2020-01-01 00:00:00") + 999}, "second")[0], 63713520009.99);
}

// Weekly Mondays and days across the turns of years: the axis rises by one
// unit a step, and a time-ordered fold never trains on a row later than its
// test rows.
TEST_F(timeseries_split, AxisNeverFallsAcrossTheEndsOfYears) {
  for (const auto& [unit, step_days] : {std::pair<const char*, int>{"week", 7}, {"day", 1}}) {
    SCOPED_TRACE(unit);
    std::vector<std::int64_t> stamps;
    const std::int64_t first = ns_of("2014-01-06 00:00:00");  // a Monday
    // 2555 days from 2014-01-06 reach 2021-01-03, so both step sizes cross several turns of the
    // year, leap years among them. Numbering that restarted each January would break the check
    // below.
    for (std::int64_t d = 0; d < 7 * 365; d += step_days) stamps.push_back(first + d * 86'400'000'000'000);
    const std::vector<double> values = time_axis_values(stamps, unit);
    // An exact step of 1 rules out falls, repeats and jumps alike.
    for (std::size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], values[i - 1] + 1) << i;
    auto s = base();
    s.timeinterval = unit;
    s.splits = 3;
    s.mode = "rolling";
    s.periods = std::vector<std::vector<double>>{{0.5, 0.1}};
    s.rolling_factor = 0.15;
    // The last fold ends at 0.3 + 0.5 + 0.1 = 0.9, so all three fit. The comparison uses the raw
    // stamps rather than the axis values, so an error in the axis could not hide itself.
    for (const auto& [train, test] : TimeCVTransformer(s).transform_axis(values)) {
      ASSERT_FALSE(train.empty());
      ASSERT_FALSE(test.empty());
      EXPECT_LT(stamps[static_cast<std::size_t>(train.back())],
                stamps[static_cast<std::size_t>(test.front())]);
    }
  }
}

// An empty optional becomes a missing date. The y column just numbers the rows.
framekit::Frame dates_frame(const std::vector<std::optional<std::string>>& dates) {
  return framekit::Frame({{"date", framekit::Column::from_strings(dates)},
                          {"y", framekit::Column::range(0, static_cast<std::int64_t>(dates.size()))}});
}

TEST_F(timeseries_split, BadFramesFailClearlyAndTheFrameComesBackUnchanged) {
  const TimeCVTransformer t(base());
  std::vector<std::optional<std::string>> days;
  for (int d = 1; d <= 10; ++d) days.emplace_back(fmt::format("2020-01-{:02d}", d));
  const auto good = dates_frame(days);
  const auto copy = good;
  const auto f = t.transform(good);
  // The 80th percentile of ten equally spaced days lies 0.8 * 9 = 7.2 steps in, so rows 0 to 7
  // train.
  EXPECT_EQ(f[0].first, split_range(0, 8));  // up to the 80th percentile of ten consecutive days
  EXPECT_TRUE(good.equals(copy));
  EXPECT_EQ(good.names(), (std::vector<std::string>{"date", "y"}));
  auto with_missing = days;
  with_missing[3] = std::nullopt;
  std::string kind;
  EXPECT_EQ(message_of([&] { t.transform(dates_frame(with_missing)); }, &kind),
            "Invalid datetime format of column <<<'date'>>>. During datetime parsing with pandas.to_datetime, missing "
            "values were introduced.");
  EXPECT_EQ(kind, "InvalidDataError");
  auto s = base();
  s.datetimecol = Value("when");
  EXPECT_EQ(message_of([&] { TimeCVTransformer(s).transform(good); }),
            "when is not present in the dataframe. Please check the spelling");
  // Text that can't be read as a date raises ValueError, a different error from the
  // InvalidDataError for a missing value above.
  auto bad = days;
  bad[2] = "not a date";
  EXPECT_THROW(t.transform(dates_frame(bad)), ValueError);
}

// Evenly spaced stamps passed as text, so the code under test has to parse them. A step of 0
// repeats one stamp n times.
framekit::Frame stamps(std::int64_t n, std::int64_t step_seconds) {
  std::vector<std::optional<std::string>> v;
  for (std::int64_t i = 0; i < n; ++i)
    v.emplace_back(timestamp_text(ns_of("2020-01-01 00:00:00") + i * step_seconds * 1'000'000'000));
  return dates_frame(v);
}

TEST_F(timeseries_split, IntervalAndLagsOfDailyHourlyAndRepeatedStamps) {
  auto r = get_time_interval_and_lags(stamps(100, 86400), "date");
  EXPECT_EQ(r.time_interval, "day");
  EXPECT_EQ(r.lags, (std::vector<std::int64_t>{1, 4, 9, 14, 19, 24, 34, 44, 54, 69, 79, 89}));
  r = get_time_interval_and_lags(stamps(48, 3600), "date");
  EXPECT_EQ(r.time_interval, "hour");
  EXPECT_EQ(r.lags, (std::vector<std::int64_t>{0, 2, 4, 7, 9, 11, 16, 21, 25, 32, 37, 42}));
  // Identical stamps have only zero gaps and still yield lags; a single row, further down, has no
  // gap at all and yields none. Both report "second".
  r = get_time_interval_and_lags(stamps(20, 0), "date");
  EXPECT_EQ(r.time_interval, "second");
  EXPECT_EQ(r.lags, (std::vector<std::int64_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 19}));
  r = get_time_interval_and_lags(stamps(1, 0), "date");
  EXPECT_EQ(r.time_interval, "second");
  EXPECT_TRUE(r.lags.empty());
}

TEST_F(timeseries_split, GroupsOrderByJoinedTextAndStayApartByTheirValues) {
  auto X = stamps(100, 86400);
  std::vector<std::string> g;
  // Alternating groups leave two days between the rows of one series, so the same daily stamps no
  // longer come out as "day".
  for (int i = 0; i < 100; ++i) g.push_back(i % 2 ? "b" : "a");
  X.set_column("g", framekit::Column::from_strings(g));
  auto r = get_time_interval_and_lags(X, "date", std::vector<std::string>{"g"});
  EXPECT_EQ(r.time_interval, "week");
  EXPECT_EQ(r.lags, (std::vector<std::int64_t>{0, 0, 1, 2, 2, 3, 4, 6, 7, 9, 11, 12}));
  // ("x_y", "z") and ("x", "y_z") are two series: each has one row, so there is no gap at all.
  auto two = stamps(2, 86400);
  two.set_column("a", framekit::Column::from_strings({"x_y", "x"}));
  two.set_column("b", framekit::Column::from_strings({"z", "y_z"}));
  EXPECT_EQ(get_time_interval_and_lags(two, "date", std::vector<std::string>{"a", "b"}).time_interval, "second");
  EXPECT_EQ(get_time_interval_and_lags(two, "date").time_interval, "day");
  // The series come in descending order of their joined key texts: "grp_a_z"
  // (hourly, 10 gaps) before "grp_a1_c" (one gap of 12 hours), though the
  // value "a" sorts before "a1". The chunks of two gaps then pair the last
  // hourly gap with the 12-hour one, and "day" scores best.
  std::vector<std::optional<std::string>> when;
  std::vector<std::string> a, b;
  for (int i = 0; i < 11; ++i) {
    when.emplace_back(timestamp_text(ns_of("2020-01-01 00:00:00") + i * 3600LL * 1'000'000'000));
    a.emplace_back("a");
    b.emplace_back("z");
  }
  // '_' sorts after '1', so "grp_a_z" is the larger joined text and comes first in descending
  // order. The jump of a year between the two blocks is no gap, because they belong to different
  // series.
  for (int i = 0; i < 2; ++i) {
    when.emplace_back(timestamp_text(ns_of("2021-01-01 00:00:00") + i * 43200LL * 1'000'000'000));
    a.emplace_back("a1");
    b.emplace_back("c");
  }
  auto ordered = dates_frame(when);
  ordered.set_column("a", framekit::Column::from_strings(a));
  ordered.set_column("b", framekit::Column::from_strings(b));
  EXPECT_EQ(get_time_interval_and_lags(ordered, "date", std::vector<std::string>{"a", "b"}).time_interval,
            "day");
}

framekit::Frame span_frame(const char* from, const char* to) {
  return dates_frame({std::string(from), std::string(to)});
}

TEST_F(timeseries_split, WindowGapAndReconciliationEstimates) {
  struct W {
    const char* from;
    const char* to;
    const char* measure;
    Measured want;
  };
  // Partial units round up: 90 seconds are 2 minutes, and a day plus one second is 2 days. The
  // pairs on either side of a limit fix the unit lengths: 30 days are one month and 31 are two, 91
  // days are one quarter and 92 are two, 365 days are one year and the 366 of 2020 are two.
  const W windows[] = {
      {"2020-01-01 00:00:00", "2020-01-01 00:01:30", "second", {90, true}},
      {"2020-01-01 00:00:00", "2020-01-01 00:01:30", "minute", {2, false}},
      {"2020-01-01 00:00:00", "2020-01-02 00:00:01", "day", {2, false}},
      {"2020-01-01 00:00:00", "2020-02-01 00:00:00", "month", {2, false}},
      {"2020-01-01 00:00:00", "2020-01-01 00:00:00", "week", {0, true}},
      {"2020-01-01 00:00:00", "2020-01-01 00:01:00", "minute", {1, false}},
      {"2020-01-01 00:00:00", "2020-01-08 00:00:00", "week", {1, false}},
      {"2020-01-01 00:00:00", "2020-01-09 00:00:00", "week", {2, false}},
      {"2020-01-01 00:00:00", "2020-01-31 00:00:00", "month", {1, false}},
      {"2020-01-01 00:00:00", "2020-04-01 00:00:00", "quarter", {1, false}},
      {"2020-01-01 00:00:00", "2020-04-02 00:00:00", "quarter", {2, false}},
      {"2021-01-01 00:00:00", "2022-01-01 00:00:00", "year", {1, false}},
      {"2020-01-01 00:00:00", "2021-01-01 00:00:00", "year", {2, false}},
  };
  for (const auto& w : windows)
    EXPECT_EQ(find_window(span_frame(w.from, w.to), "date", w.measure), w.want) << w.from << " " << w.measure;
  const auto train = span_frame("2020-01-01 00:00:00", "2020-01-11 00:00:00");
  EXPECT_EQ(find_gap(train, span_frame("2020-01-12 00:00:00", "2020-01-20 00:00:00"), "date", "hour"),
            (Measured{24, false}));
  // The gap of 5 days is longer than the 3 days the training frame spans, and the result is 0
  // instead of 5.
  EXPECT_EQ(find_gap(span_frame("2020-01-01 00:00:00", "2020-01-04 00:00:00"),
                     span_frame("2020-01-09 00:00:00", "2020-01-10 00:00:00"), "date", "day"),
            (Measured{0, true}));
  // The test dates begin an hour before training ends; the overlap is reported as 0, not as a
  // negative gap.
  EXPECT_EQ(find_gap(train, span_frame("2020-01-10 23:00:00", "2020-01-20 00:00:00"), "date", "second"),
            (Measured{0.0, false}));
  // The training frame spans 10 days, and a gap of 2 plus a window of 3 fits into it 10 / 5 = 2
  // times.
  auto g = gap_window_sanity_check(train, "date", "day", 2, 3);
  EXPECT_EQ(std::make_tuple(g.final_window, g.final_gap, g.windows), std::make_tuple(3.0, 2.0, std::int64_t{2}));
  // Four days can't hold 2 + 3, so the window shrinks to the 4 - 2 = 2 days left after the gap,
  // and no windows are counted.
  g = gap_window_sanity_check(span_frame("2020-01-01 00:00:00", "2020-01-05 00:00:00"), "date", "day", 2, 3);
  EXPECT_EQ(std::make_tuple(g.final_window, g.final_gap, g.windows), std::make_tuple(2.0, 2.0, std::int64_t{0}));
  // One day doesn't even exceed the gap of 2, so the window falls to 0 and the gap to -1.
  g = gap_window_sanity_check(span_frame("2020-01-01 00:00:00", "2020-01-02 00:00:00"), "date", "day", 2, 3);
  EXPECT_EQ(std::make_tuple(g.final_window, g.final_gap, g.windows), std::make_tuple(0.0, -1.0, std::int64_t{0}));
  g = gap_window_sanity_check(train, "date", "day", -1, 3);
  EXPECT_EQ(g.windows, 5);
  EXPECT_THROW(find_window(train, "date", "days"), AssertionError);
  EXPECT_EQ(message_of([&] { find_window(train, "when", "day"); }),
            "when is not present in the dataframe. Please check the spelling");
}

// Without a logger of the caller's, the planning estimates, the lag lines and
// the folds' warnings go to the server log.
TEST_F(timeseries_split, WithoutALoggerTheLinesGoToTheServerLog) {
  logging::root_logger()->clear_handlers();  // equip the server log afresh in this test's folder
  EXPECT_EQ(find_window(span_frame("2020-01-01 00:00:00", "2020-01-01 00:00:00"), "date", "day"), (Measured{0, true}));
  get_time_interval_and_lags(stamps(10, 86400), "date");
  auto s = base();
  s.mode = "rolling";
  s.periods = std::vector<std::vector<double>>{{4, 2}};
  s.splits = 4;
  s.rolling_factor = 2;
  // base() sets no logger, so the warning about the early end has to reach the root logger.
  EXPECT_EQ(TimeCVTransformer(s).transform_axis(axis(10)).size(), 3u);
  gap_window_sanity_check(span_frame("2020-01-01 00:00:00", "2020-01-02 00:00:00"), "date", "day", 2, 3);
  std::ifstream in(dir_ / std::string(logging::main_log_file_name));
  std::stringstream text;
  text << in.rdbuf();
  // Done after the file has been read, so later tests don't inherit handlers set up for this
  // test's folder.
  logging::root_logger()->clear_handlers();
  // Each text is searched for as a fragment, since a log line may hold more around it. The
  // spelling must match the logged message letter for letter.
  for (const char* line : {" max date in test is: ", " Window in test data is zero ... ", "lag 0, value 0 day(s) ",
                           " WARNING: we reached maximum value of 9 at split 3 . The rest of the splits will be excluded",
                           " train window of 1 is smaller than test window AND gap between as their sum is 5",
                           " AND train window of 1 is NOT higher than train_test_gap of 2 ",
                           " final window will be set to of 0, train and test gap IS -1 ,number of pssible generated "
                           "windows 0 "})
    EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace vennelcore::experiment
