// Experiments under the lag-based time-series recipe: the forecast horizon
// and gap, the lag sizes, the time-series record and the forecast-window
// splits, end to end through the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

class RundriverLagSplits : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
    set("time_series_recipe", Value(true));
  }
  void TearDown() override {
    set_driver_hooks({});
    testing::EngineTest::TearDown();
  }
  // Two stores over `days` days, rows in shuffled order.
  RundriverArgs args(int days) {
    std::string csv = "date,store,x,y\n";
    const int rows = 2 * days;
    for (int k = 0; k < rows; ++k) {
      const int i = (k * 37) % rows, d = i / 2, s = i % 2;
      csv += fmt::format("2021-{:02d}-{:02d},s{},{},{}\n", 1 + d / 28, 1 + d % 28, s, (d * 7 + s) % 5,
                         10 * s + (d % 7) * 2 + d / 9);
    }
    const auto p = path("train.csv");
    std::ofstream(p) << csv;
    RundriverArgs a;
    a.experiment_id = "t";
    a.experiment_id_extension = "";
    a.train_data = p;
    a.target = "y";
    a.classification = false;
    a.seed = 1;
    a.min_rows = 10;
    a.num_folds = 3;
    a.time_column = "date";
    a.tmp_dir_base = (dir_ / "data").string();
    return a;
  }
  fs::path exp_dir() const { return dir_ / "data" / "vennel_experiment_t"; }
  framekit::Frame fold(std::size_t k, bool train) const {
    return storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, k, train)).string());
  }
  std::string log() const { return storage::read_file_bytes((dir_ / "vennel_experiment_t.log").string()); }
  static std::set<std::int64_t> labels(const framekit::Frame& f) {
    std::set<std::int64_t> out;
    for (std::size_t i = 0; i < f.nrows(); ++i) out.insert(f.column("date").get(i).as_int());
    return out;
  }
};

// 56 days: a horizon of a third of them. Even windows overlapping by half
// leave room for two splits only, so three folds asked give two; each
// validation window of 18 periods follows its training rows, and the fold
// files hold period labels.
TEST_F(RundriverLagSplits, ForecastWindowsFollowTheirTrainingPeriods) {
  const RundriverReturn r = do_rundriver(args(56));
  EXPECT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  // The run's time-series record: horizon and gap, the lags, one encoder.
  ASSERT_TRUE(r.tsgi());
  EXPECT_EQ(r.tsgi()->pred_periods, 18);
  EXPECT_EQ(r.tsgi()->pred_gap, 0);
  EXPECT_EQ(r.tsgi()->tgc, (std::vector<std::string>{"date", "store"}));
  EXPECT_EQ(r.tsgi()->target, "y");
  ASSERT_FALSE(r.tsgi()->lag_sizes.empty());
  for (const auto lag : r.tsgi()->lag_sizes) EXPECT_GE(lag, 18);
  ASSERT_TRUE(r.tsgi()->properties());
  EXPECT_EQ(r.tsgi()->properties()->train_periods(), 56);
  const std::string text = log();
  for (const char* line : {"Estimated Period: 1.00 d", "Train Periods: 56 days", "Forecast Horizon: 18 days",
                           "Train/Test Gap: 0 days", "Lags-Size Ranking (calc_target_lags_ranking took ",
                           "Auto-detected top ", "Creating 2 time-based validation splits with 50.00 percent overlap",
                           "Feature engineering validation split #2: "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("Feature engineering validation split #3: "), std::string::npos);
  EXPECT_EQ(text.find("Time-series handling is not available"), std::string::npos);
  EXPECT_EQ(text.find("Could only create"), std::string::npos);
  // The dates are held as text, so no split spans are logged: only a time
  // column held as date-times gets them.
  for (const char* line : {"Split: 1", "  Training: (", "  Validation: ("})
    EXPECT_EQ(text.find(line), std::string::npos) << line;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto tr = labels(fold(k, true)), va = labels(fold(k, false));
    ASSERT_FALSE(tr.empty());
    ASSERT_EQ(va.size(), 18u) << "fold " << k;
    EXPECT_LT(*tr.rbegin(), *va.begin()) << "fold " << k;
    // Both stores in every window.
    EXPECT_EQ(fold(k, false).nrows(), 36u);
  }
  // The training frame file keeps the dates as read.
  EXPECT_EQ(storage::open_dt((exp_dir() / "orig_train.bin").string()).column("date").get(0).to_string().size(), 10u);
}

// The caller's horizon, gap, fold count and lag override, one row each.
TEST_F(RundriverLagSplits, CallerSettingsShapeTheSplitsAndLags) {
  const struct {
    int days;
    std::optional<std::int64_t> horizon, gap, folds;
    Value override_lags;
    std::vector<std::string> present, absent;
  } cases[] = {
      // Windows of 9 periods over 56 give five splits once they overlap by a fifth.
      {.days = 56, .horizon = 7, .gap = 2, .folds = 5, .override_lags = Value::list({Value(1), Value(2), Value(3)}),
       .present = {"Forecast Horizon: 7 days", "Train/Test Gap: 2 days", "Using override for lag sizes: [3]",
                   "Creating 5 time-based validation splits with 20.00 percent overlap",
                   "Feature engineering validation split #5: "},
       .absent = {"Could only create", "Feature engineering validation split #6: "}},
      {.days = 56, .horizon = 7, .gap = std::nullopt, .folds = 3, .override_lags = Value("[7, 14]"),
       .present = {"Forecast Horizon: 7 days", "Train/Test Gap: 0 days", "Auto-detected top ",
                   "Using override for lag sizes: [7, 14]",
                   "Creating 3 time-based validation splits with 0.00 percent overlap"},
       .absent = {"Could only create"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    set("override_lag_sizes", c.override_lags);
    auto a = args(c.days);
    a.num_prediction_periods = c.horizon;
    a.num_gap_periods = c.gap;
    a.num_folds = c.folds;
    do_rundriver(a);
    const std::string text = log();
    for (const auto& line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line;
    for (const auto& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line;
  }
}

// A class that the last weeks alone hold: the forecast window that holds
// it out of training fails the run, naming its label code.
TEST_F(RundriverLagSplits, AWindowWithAClassItsTrainingLacksIsRefused) {
  std::string csv = "date,store,x,y\n";
  for (int d = 0; d < 56; ++d)
    for (int s = 0; s < 2; ++s)
      csv += fmt::format("2021-{:02d}-{:02d},s{},{},{}\n", 1 + d / 28, 1 + d % 28, s, (d * 7 + s) % 5,
                         d >= 50 ? "late" : (d + s) % 2 ? "u" : "v");
  const auto p = path("classes.csv");
  std::ofstream(p) << csv;
  auto a = args(56);
  a.train_data = p;
  a.classification = true;
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const InvalidDataError& e) {
        EXPECT_NE(std::string(e.what()).find("Internally generated holdout split has target classes <<<[0]>>> that "
                                             "are not present in the training data."),
                  std::string::npos)
            << e.what();
        throw;
      },
      InvalidDataError);
}

// The detected time column is the date column of the longest span the date
// checks measured: on a one-row statistics sample every span is 0, and the
// first date column wins over one whose full range is longer.
TEST_F(RundriverLagSplits, TheDetectedTimeColumnHasTheLongestMeasuredSpan) {
  std::string csv = "days,months,x,y\n";
  for (int d = 0; d < 40; ++d)
    csv += fmt::format("2021-01-{:02d},2021-{:02d}-01,{},{}\n", 1 + d % 12, 1 + d % 7, d % 5, d * 3 % 11);
  const auto p = path("spans.csv");
  std::ofstream(p) << csv;
  const struct {
    std::int64_t stats_rows;
    const char* chosen;
  } cases[] = {{.stats_rows = 1, .chosen = "'days'"}, {.stats_rows = 100000, .chosen = "'months'"}};
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    set("max_rows_col_stats", Value(c.stats_rows));
    auto a = args(56);
    a.train_data = p;
    a.time_column.reset();
    a.detect_time_series = true;
    // The caller's folds end the run once the time column is known.
    RowFold f;
    for (std::int64_t i = 0; i < 40; ++i) (i < 30 ? f.first : f.second).push_back(i);
    a.folds_indx = std::vector<std::vector<RowFold>>{{f}};
    EXPECT_THROW(do_rundriver(a), IllegalArgumentError);
    const std::string text = log();
    EXPECT_NE(text.find(std::string("Automatically detected time column: ") + c.chosen), std::string::npos)
        << c.stats_rows;
    // The column roles are logged before the time column's own checks.
    EXPECT_NE(text.find(std::string("Time column: ") + c.chosen), std::string::npos) << c.stats_rows;
  }
}

// A horizon longer than a third of the training periods makes no split.
TEST_F(RundriverLagSplits, TooLongAHorizonIsRefused) {
  auto a = args(30);
  a.num_prediction_periods = 11;
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid time series split created by parameters: num_gap_periods = 0 and num_prediction_periods = 11");
        throw;
      },
      RuntimeError);
}

}  // namespace
}  // namespace vennelcore::experiment
