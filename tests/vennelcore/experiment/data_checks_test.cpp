// The data checks of a run: what they log about the target, the weights and
// the classes, the scorer checks they add, and the constant columns that
// appear once rows have left the training data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/warning_task.h"
#include "vennelcore/experiment/prep/constant_columns.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

using testing::WarningTask;

class DataChecks : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
  }
  std::string csv(const std::string& header, int rows, const std::function<std::string(int)>& row) {
    std::string out = header + "\n";
    for (int i = 0; i < rows; ++i) out += row(i) + "\n";
    std::ofstream(path("train.csv")) << out;
    return path("train.csv");
  }
  RundriverArgs args(const std::string& train, bool classification) {
    RundriverArgs a;
    a.experiment_id = "t";
    a.experiment_id_extension = "";
    a.train_data = train;
    a.target = "y";
    a.classification = classification;
    a.seed = 1;
    a.min_rows = 10;
    a.only_do_autotune = true;
    a.tmp_dir_base = (dir_ / "data").string();
    return a;
  }
  std::string log() const {
    return storage::read_file_bytes((dir_ / "vennel_experiment_t.log").string());
  }
  // The run's error text, "" when it ends without one. Each run starts with
  // no experiment directory and no log of an earlier run of its id.
  std::string run(RundriverArgs a) {
    fs::remove_all(dir_ / "data");
    fs::remove(dir_ / "vennel_experiment_t.log");
    try {
      do_rundriver(std::move(a));
    } catch (const Error& e) {
      return e.message();
    }
    return "";
  }
};

// A real-valued feature (an integer column this varied would read as an ID).
std::string feature(int i) { return std::to_string(i * 37 % 101) + ".5"; }

TEST_F(DataChecks, LogsTargetWeightAndClassFacts) {
  {
    SCOPED_TRACE("binary target with weights");
    auto a = args(csv("a,w,y", 40, [](int i) {
                    return feature(i) + "," + std::to_string(i % 4 < 2 ? 0 : i % 4) + "," + (i % 4 ? "yes" : "no");
                  }),
                  true);
    a.weight_column = "w";
    EXPECT_EQ(run(a), "");
    const std::string l = log();
    EXPECT_NE(l.find("Stats for target column 'y':\ncount     40\nunique    2\ntop       yes\nfreq      30"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("Stats for weight column 'w':\ncount    40\nmean     1.25"), std::string::npos);
    EXPECT_NE(l.find("Stats for weight column 'w' (non-zeros values only):\ncount    20\nmean     2.5\n"),
              std::string::npos);
    EXPECT_NE(l.find("Target class fraction: 75.000%"), std::string::npos);
    EXPECT_NE(l.find("Imbalance ratio: 1:0.333"), std::string::npos);
  }
  {
    SCOPED_TRACE("three classes with monotonicity constraints");
    auto a = args(csv("a,y", 60, [](int i) { return feature(i) + ",c" + std::to_string(i % 3); }), true);
    a.monotonicity_constraints = true;
    EXPECT_EQ(run(a), "");
    const std::string l = log();
    const std::string w = "Monotonicity constraints are not yet implemented for multinomial classification.";
    ASSERT_NE(l.find(w), std::string::npos);
    EXPECT_EQ(l.find(w, l.find(w) + 1), std::string::npos);
    EXPECT_EQ(l.find("Imbalance ratio"), std::string::npos);
  }
}

TEST_F(DataChecks, RefusesTargetsTheScorerCannotTake) {
  struct Case {
    const char* name;
    std::function<std::string(int)> row;
    const char* scorer;
    const char* message;
  };
  const std::vector<Case> cases = {
      {.name = "RMSLE with a negative target",
       .row = [](int i) { return feature(i) + "," + std::to_string(i - 3) + ".5"; },
       .scorer = "RMSLE",
       .message = "Invalid scorer chosen: RMSLE is not supported for this problem type (min(target) = -3.5 < 0)."},
      {.name = "RMSLE with a target whose smallest value is 0",
       .row = [](int i) { return feature(i) + "," + std::to_string(i); },
       .scorer = "RMSLE",
       .message = ""},
      {.name = "the reserved smallest int64 in a real target",
       .row = [](int i) { return feature(i) + "," + (i == 5 ? "-9223372036854775808.0" : std::to_string(i) + ".5"); },
       .scorer = "RMSE",
       .message = "-9223372036854775808 (smallest int64) is a reserved value and cannot be used for the target column."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = args(csv("a,y", 40, c.row), false);
    a.score_f_name = c.scorer;
    EXPECT_EQ(run(a), c.message);
  }
}

// A class too small for the folds leaves with its rows; a column that only
// varied on those rows is dropped then, with a warning to the user.
TEST_F(DataChecks, ColumnConstantAfterRowsLeaveIsDropped) {
  auto task = std::make_shared<WarningTask>();
  auto a = args(csv("a,k,y", 42,
                    [](int i) {
                      return feature(i) + "," + (i < 2 ? "1" : "0") + "," + (i < 2 ? "rare" : i % 2 ? "u" : "v");
                    }),
                true);
  a.task = task;
  EXPECT_EQ(run(a), "");
  const std::string w =
      "Dropped columns with constant (or all missing) values (after filtering out unused rows):\n['k']";
  EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), w), task->warnings.end());
  // This warning is queued without a flush of its own.
  const auto at = std::find(task->events.begin(), task->events.end(), "warning: " + w);
  ASSERT_NE(at, task->events.end());
  ASSERT_NE(at + 1, task->events.end());
  EXPECT_NE(*(at + 1), "flush");
  EXPECT_NE(log().find("Checking once again for columns with constant values."), std::string::npos);
  EXPECT_NE(log().find("Checking response again ..."), std::string::npos);
}

// Weights that are all 0 sum below the floor; more classes than the limit
// name the limit once and the class count twice.
TEST_F(DataChecks, ZeroWeightsAndTooManyClasses) {
  auto zero = args(csv("a,w,y", 40, [](int i) { return feature(i) + ",0," + std::to_string(i % 2); }), true);
  zero.weight_column = "w";
  EXPECT_EQ(run(zero), "Weight column values cannot sum to less than 1E-16.");
  set("max_num_classes", Value(3));
  EXPECT_EQ(run(args(csv("a,y", 40, [](int i) { return feature(i) + ",c" + std::to_string(i % 4); }), true)),
            "Target column <<<y>>> contains too many (> 3) classes: 4. Please select another target column or "
            "consider switching to a regression problem (if possible). Alternatively, change the upper limit by "
            "setting TORVANE_MAX_NUM_CLASSES=4 (or larger) or by modifying max_num_classes in the config.toml "
            "configuration file.");
}

// A classification's training frame is written with its labels as read
// under a temporary name, its schema captured from that file, and then
// rewritten with the label codes under the final name.
TEST_F(DataChecks, AClassificationsSchemaComesFromItsLabelsAsRead) {
  set("debug_log", Value(true));
  auto a = args(csv("a,y", 40, [](int i) { return feature(i) + "," + (i % 4 ? "yes" : "no"); }), true);
  EXPECT_EQ(run(a), "");
  const std::string l = log();
  const auto wrote = l.find("Writing training data to file ");
  ASSERT_NE(wrote, std::string::npos) << l;
  const std::string line = l.substr(wrote, l.find('\n', wrote) - wrote);
  EXPECT_TRUE(line.ends_with("/orig_train_tmp.bin.")) << line;
  const auto captured = l.find("Capturing data schema.", wrote);
  ASSERT_NE(captured, std::string::npos) << l;
  EXPECT_NE(l.find("Updating response.", captured), std::string::npos) << l;
  bool tmp_left = false;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "data"))
    tmp_left = tmp_left || e.path().filename() == "orig_train_tmp.bin";
  EXPECT_FALSE(tmp_left);
}

// A missing entry is a value of its own: one value with gaps varies, while a
// column missing everywhere is constant. Later differences are found too.
TEST_F(DataChecks, ConstantColumnsCountMissingAsAValue) {
  using framekit::Column;
  using framekit::Scalar;
  const auto reals = [](std::size_t n, std::size_t at, double v) {
    std::vector<double> d(n, 5.0);
    if (at < n) d[at] = v;
    return Column::from_vector(d);
  };
  struct Case {
    const char* name;
    Column col;
    bool varies;
  };
  const std::vector<Case> cases = {
      {.name = "one value and a gap", .col = reals(30, 7, NAN), .varies = true},
      {.name = "every entry missing", .col = Column::from_vector(std::vector<double>(30, NAN)), .varies = false},
      {.name = "101st value differs", .col = reals(200, 100, 6.0), .varies = true},
      {.name = "last of 20,000 differs", .col = reals(20000, 19999, 6.0), .varies = true},
      {.name = "text with a missing entry",
       .col = Column::from_scalars({Scalar("a"), Scalar(), Scalar("a")}),
       .varies = true},
      {.name = "text missing everywhere", .col = Column::from_scalars({Scalar(), Scalar()}), .varies = false},
      {.name = "one integer", .col = Column::from_vector(std::vector<std::int64_t>(50, 3)), .varies = false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_non_const(c.col), c.varies) << c.name;

  auto task = std::make_shared<WarningTask>();
  auto a = args(csv("a,c,k,all_na,y", 42,
                    [](int i) {
                      return feature(i) + "," + (i % 7 ? "5.0" : "") + ",3,," + (i % 2 ? "u" : "v");
                    }),
                true);
  a.task = task;
  EXPECT_EQ(run(a), "");
  const std::string w = "Dropped 2 columns with constant (or all missing) values: ['all_na', 'k']";
  EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), w), task->warnings.end());
  EXPECT_NE(log().find("Warning: " + w), std::string::npos);
}

// ID columns leave the features with a warning, an integer one too (it is no
// numeric feature); the column lists are logged; a date column whose test
// data are written in another format is refused naming both formats.
TEST_F(DataChecks, ColumnRolesAndDateFormatsAcrossDataSets) {
  const auto date = [](int i, bool us) {
    const int m = 1 + i / 28, d = 1 + i % 28;
    return us ? fmt::format("{:02d}/{:02d}/2019", m, d) : fmt::format("2019-{:02d}-{:02d}", m, d);
  };
  auto task = std::make_shared<WarningTask>();
  auto a = args(csv("txt_id,n,d,a,y", 80,
                    [&](int i) {
                      return fmt::format("id{:05d},{},{},{},{}", i, i * 37 % 101, date(i, false), feature(i),
                                         i % 2 ? "u" : "v");
                    }),
                true);
  a.task = task;
  const std::string w =
      "Automatically dropping ID column(s) during training: ['n', 'txt_id']. \nIf unexpected, then check config.toml "
      "values for max_relative_cardinality and max_absolute_cardinality.";
  {
    SCOPED_TRACE("same format in the test data");
    std::string test = "txt_id,n,d,a\n";
    for (int i = 0; i < 20; ++i) test += fmt::format("id{:05d},{},{},{}\n", 100 + i, i, date(i + 3, false), feature(i));
    std::ofstream(path("test.csv")) << test;
    a.test_data = path("test.csv");
    EXPECT_EQ(run(a), "");
    const std::string l = log();
    EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), w), task->warnings.end());
    EXPECT_NE(l.find(w), std::string::npos);
    for (const char* line : {"Checking date/time columns...", "Date cols: ['d']", "ID cols: ['n', 'txt_id']",
                             "Numerical cols: ['a']", "Time column: None", "Fold column: None",
                             "Weight column: None", "Target column: 'y'"})
      EXPECT_NE(l.find(line), std::string::npos) << line;
    EXPECT_EQ(l.find("Different date format"), std::string::npos);
  }
  {
    SCOPED_TRACE("another format in the test data");
    std::string test = "txt_id,n,d,a\n";
    for (int i = 0; i < 20; ++i) test += fmt::format("id{:05d},{},{},{}\n", 100 + i, i, date(i + 3, true), feature(i));
    std::ofstream(path("test.csv")) << test;
    // The run reports its failure through its task.
    run(a);
    const std::string l = log();
    EXPECT_NE(l.find("Experiment t FAILED with The test data (" + path("test.csv") +
                     ") write the dates of column 'd' in the format '%m/%d/%Y', the training data in '%Y-%m-%d': "
                     "write them in the training data's format"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("  Different date format for test data than for training data."), std::string::npos) << l;
    EXPECT_EQ(l.find("Warning: Could not parse column 'd' as date: "), std::string::npos);
  }
}

// A date column with a date the engine cannot hold is no date column, and
// the run says so in its log and to the user.
TEST_F(DataChecks, ADateColumnOutOfRangeIsNamed) {
  auto task = std::make_shared<WarningTask>();
  auto a = args(csv("old,a,y", 80,
                    [&](int i) {
                      return fmt::format("{}-{:02d}-{:02d},{},{}", i == 5 ? 1492 : 2019, 1 + i / 28, 1 + i % 28,
                                         feature(i), i % 2 ? "u" : "v");
                    }),
                true);
  a.task = task;
  EXPECT_EQ(run(a), "");
  const std::string w =
      "Column 'old' reads as dates but holds '1492-01-06', a date outside the range the engine represents "
      "(1677-09-21 to 2262-04-11): it is not used as a date column";
  EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), w), task->warnings.end());
  const std::string l = log();
  EXPECT_NE(l.find(w), std::string::npos);
  EXPECT_NE(l.find("Date cols: []"), std::string::npos);
}

// Every model family switched off: the run trains the one family the
// settings switch back on, and tells the user so.
TEST_F(DataChecks, EveryModelFamilyOffIsAWarning) {
  auto task = std::make_shared<WarningTask>();
  auto a = args(csv("a,b,y", 40, [](int i) { return feature(i) + "," + std::to_string(i % 3) + (i % 2 ? ",u" : ",v"); }),
                true);
  a.task = task;
  a.config_overrides =
      "enable_xgboost = \"off\"\nenable_lightgbm = \"off\"\nenable_glm = \"off\"\nenable_tensorflow = \"off\"\n"
      "enable_rulefit = \"off\"\nenable_ftrl = \"off\"\ndefault_booster = \"gbtree\"";
  EXPECT_EQ(run(a), "");
  const std::string w =
      "Every model family is off (each enable_* setting is \"off\"): training XGBoost models, since an experiment "
      "needs one";
  EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), w), task->warnings.end());
}

// A run that may find a time series by itself and has no date column takes
// its first integer ID column for the time column: described, and no longer
// an ID column or a numeric feature.
TEST_F(DataChecks, IntegerIdColumnBecomesTheTimeColumn) {
  auto a = args(csv("k,a,y", 60,
                    [](int i) { return std::to_string(i) + "," + std::to_string(i % 7) + (i % 2 ? ",u" : ",v"); }),
                true);
  a.detect_time_series = true;
  set("time_series_recipe", Value(false));
  EXPECT_EQ(run(a), "");
  const std::string l = log();
  for (const char* line : {"Attempting to parse user-given time column 'k' as datetime.", "Stats for time column 'k':",
                           "Time column: 'k'", "Splitting data based on datetime order."})
    EXPECT_NE(l.find(line), std::string::npos) << line;
  EXPECT_NE(l.find("ID cols: []"), std::string::npos);
  // The time column orders the rows; it is no numeric feature.
  const auto at = l.find("Numerical cols: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(l.substr(at, l.find('\n', at) - at).find("'k'"), std::string::npos) << l.substr(at, 80);
}

}  // namespace
}  // namespace vennelcore::experiment
