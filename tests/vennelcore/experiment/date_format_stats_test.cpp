#include "vennelcore/experiment/dates/format_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

framekit::Frame text_column(const std::vector<std::optional<std::string>>& values) {
  return framekit::Frame({{"d", framekit::Column::from_strings(values)}});
}

// Day `i` after 2000-01-01 as "%Y-%m-%d".
std::string day_text(int i) {
  using namespace std::chrono;
  const year_month_day d{sys_days{2000y / January / 1} + days{i}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

class DateFormatStatsTest : public testing::EngineTest {
 protected:
  std::shared_ptr<logging::Logger> logger() {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = "dfs";
    o.tmp_dir = dir_;
    return logging::make_experiment_logger(o);
  }
  std::string log() const { return storage::read_file_bytes((dir_ / "vennel_experiment_dfs.log").string()); }
};

// A small column: every row is looked at; missing values, "" and "None"
// never count; the range is written in the column's own format.
TEST_F(DateFormatStatsTest, SmallColumnGivesFormatAndRange) {
  const auto f = text_column({"2019-01-02", std::nullopt, "2019-01-01", "", "None", "2019-01-02", "2019-01-01",
                              "2019-01-02", "2019-01-01", "2019-01-02"});
  const DateFormatStats r = get_date_format_and_stats(logger(), f, "d", "training");
  EXPECT_EQ(r.train_date_format, "%Y-%m-%d");
  EXPECT_DOUBLE_EQ(r.timespan, 86400);
  EXPECT_EQ(r.min_date, "2019-01-01");
  EXPECT_EQ(r.max_date, "2019-01-02");
  EXPECT_EQ(r.unique_values, (std::vector<std::string>{"2019-01-01", "2019-01-02"}));
  EXPECT_NE(log().find("  Range of d (%Y-%m-%d) in training data: 2019-01-01 ... 2019-01-02 (86400.0 seconds)"),
            std::string::npos)
      << log();
}

// Values that are no dates: no format, nothing computed, one log line.
TEST_F(DateFormatStatsTest, NoDatesGiveNoFormat) {
  const auto f = text_column({"abc", "def", "abc", std::nullopt});
  const DateFormatStats r = get_date_format_and_stats(logger(), f, "d");
  EXPECT_EQ(r.train_date_format, "");
  EXPECT_EQ(r.timespan, 0);
  EXPECT_EQ(r.min_date, "");
  EXPECT_EQ(r.max_date, "");
  EXPECT_NE(log().find("Unable to extract format string for date/time column 'd'"), std::string::npos);
  EXPECT_EQ(log().find("Range of"), std::string::npos);
}

// One bad value that the quick sample misses fails the statistics of the
// whole column; the second detection, on a small sample drawn with
// replacement, then gives the format and the range of that sample.
TEST_F(DateFormatStatsTest, BadValueOutsideTheQuickSampleTriesAgain) {
  set("max_rows_col_stats", Value(100000));
  set("max_rows_datetime_format_detection", Value(50));
  std::vector<std::optional<std::string>> values;
  for (int i = 0; i < 20000; ++i) values.push_back(i == 12345 ? "2019-13-75" : day_text(i));
  const auto f = text_column(values);
  bool second_detection = false;
  for (int seed = 0; seed < 20 && !second_detection; ++seed) {
    core::ProcessRng::instance().seed(seed);
    const DateFormatStats r = get_date_format_and_stats(nullptr, f, "d");
    // An empty format: the quick sample or the second one drew the bad value.
    if (r.train_date_format.empty()) continue;
    second_detection = true;
    EXPECT_EQ(r.train_date_format, "%Y-%m-%d");
    EXPECT_LE(r.unique_values.size(), 50u);
    EXPECT_LT(r.timespan, 19999.0 * 86400);
    EXPECT_GT(r.timespan, 0);
    EXPECT_LE(r.min_date, r.max_date);
  }
  EXPECT_TRUE(second_detection);
}

TEST(FormatDatetime, WritesStrftimeFormats) {
  // 2019-03-04 05:06:07.089 UTC
  const std::int64_t ns = 1551675967089000000LL;
  struct Case {
    const char* format;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{"%Y-%m-%d %H:%M:%S.%f", "2019-03-04 05:06:07.089000"},
                                         {"%d/%m/%y", "04/03/19"},
                                         {"%b %d %Y", "Mar 04 2019"},
                                         {"%A %j", "Monday 063"},
                                         {"%%f %Y", "%f 2019"}}) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format_datetime(ns, c.format), c.text);
  }
  EXPECT_EQ(format_datetime(-86400000000000LL, "%Y-%m-%d"), "1969-12-31");
}

}  // namespace
}  // namespace vennelcore::experiment
