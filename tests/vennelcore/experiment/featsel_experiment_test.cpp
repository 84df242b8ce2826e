// Small experiments with each feature-selection strategy switched on, and
// one over the original-column limit, on the engine's own search.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "recording_scorer.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

// Takes a synthetic CSV through to log text: SetUp writes train.csv, run trains one experiment on
// a CSV and returns its log, and the tests search that log for selection messages and the column
// lists between <<< and >>>.
class FeatselExperiment : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
    set("hard_asserts", Value(true));
    install_engine_search();
    // 300 rows: x1, x2 and c1 carry the class, n1..n3 are noise.
    core::RandomState rs(5);
    std::string text = "x1,x2,n1,n2,n3,c1,y\n";
    for (int i = 0; i < 300; ++i) {
      const double x1 = rs.normal(), x2 = rs.normal();
      const auto k = rs.randint(0, 3);
      // The class is the sign of this sum. c1 shifts it by -1.5, 0 or 1.5 for a, b or c: x1 = 0.2,
      // x2 = 0.5 and c give 0.3 + 0.5 + 1.5 = 2.3 before noise, so yes.
      const double s = 1.5 * x1 + x2 + 1.5 * (static_cast<double>(k) - 1) + rs.normal(0, 0.3);
      text += std::to_string(x1) + "," + std::to_string(x2) + "," + std::to_string(rs.normal()) + "," +
              std::to_string(rs.normal()) + "," + std::to_string(rs.normal()) + "," + "abc"[k] + "," +
              (s > 0 ? "yes" : "no") + "\n";
    }
    // The temporary stream closes at the end of this statement, so the data is flushed before run
    // reads the file.
    std::ofstream(path("train.csv")) << text;
  }
  void TearDown() override {
    // The hooks live outside the fixture; emptying them keeps this search from carrying over into
    // later tests of the same process.
    set_driver_hooks({});
    // install_engine_search installed the memory estimate for the whole process.
    evolution::set_xgboost_memory_estimate(nullptr);
    testing::EngineTest::TearDown();
  }
  // The id names both the experiment directory and the log, so runs within one test need distinct
  // ids.
  std::string run(const std::string& id, std::optional<std::string> strategy,
                  const std::string& train = "train.csv") {
    RundriverArgs a;
    a.experiment_id = id;
    a.experiment_id_extension = "";
    a.train_data = path(train);
    a.target = "y";
    a.classification = true;
    a.seed = 3;
    a.min_rows = 10;
    a.iterations = 1;
    a.num_individuals = 3;
    a.accuracy = 1;
    a.time_tolerance = 1;
    a.interpretability = 5;
    a.strategy = std::move(strategy);
    a.tmp_dir_base = (dir_ / "data").string();
    do_rundriver(a);
    const auto d = dir_ / "data" / ("vennel_experiment_" + id);
    // A non-fatal check: without FINISHED the log is still read, and the caller's own checks still
    // report.
    EXPECT_TRUE(std::filesystem::exists(d / "FINISHED")) << id;
    const std::string log = storage::read_file_bytes((dir_ / ("vennel_experiment_" + id + ".log")).string());
    return log;
  }
};

TEST_F(FeatselExperiment, featselEachStrategyBuildsItsPopulation) {
  const testing::TuningScoresNothing no_tuning;
  set("log_level", Value(2));
  struct Case {
    const char* strategy;
    const char* line;
  };
  for (const Case& c : {Case{"FS", "Finding statistically relevant numerical features (FS scheme)"},
                        Case{"ML", "Selected number of features: "},
                        Case{"DL2", "Finding statistically relevant numerical features (Boruta scheme)"}}) {
    // Failures inside run are also labelled with the strategy.
    SCOPED_TRACE(c.strategy);
    const std::string log = run(std::string("s") + c.strategy, c.strategy);
    EXPECT_NE(log.find(c.line), std::string::npos);
    EXPECT_EQ(log.find("is not available in this build: the default population builder"), std::string::npos);
  }
}

TEST_F(FeatselExperiment, featselColumnLimitDropsWeakColumnsThroughTheFsScheme) {
  set("max_orig_cols_selected", Value(3));
  const std::string log = run("limit", std::nullopt);
  // Seven matches the file's column count with y included; there are six predictors.
  EXPECT_NE(log.find("Finding statistically relevant original features (FS scheme) from 7 features"),
            std::string::npos);
  EXPECT_NE(log.find("Dropping the following weak features with small importance"), std::string::npos);
  EXPECT_EQ(log.find("Could not drop original columns"), std::string::npos);
  // Three columns stay; the noise goes first.
  const auto at = log.find("<<<");
  // Without this stop, substr would throw on a missing list.
  ASSERT_NE(at, std::string::npos);
  // Takes the first bracketed list in the whole log, so an earlier <<< would change what is
  // checked.
  const std::string dropped = log.substr(at, log.find(">>>", at) - at);
  for (const char* noise : {"'n1'", "'n2'", "'n3'"})
    EXPECT_NE(dropped.find(noise), std::string::npos) << noise;
  // x1 contributes the most variance to the sum (2.25, against 1.5 for c1 and 1 for x2), so it is
  // the clearest column to expect kept.
  EXPECT_EQ(dropped.find("'x1'"), std::string::npos);
}

// 0/1 columns are typed numeric and categorical: over the non-numeric limit
// alone, the ones ranked out leave the categorical groups but stay numeric
// features; a column that is only categorical leaves the data.
TEST_F(FeatselExperiment, featselNonNumericLimitKeepsNumericColumnsAsNumeric) {
  set("max_orig_nonnumeric_cols_selected", Value(1));
  core::RandomState rs(7);
  std::string text = "b1,b2,b3,b4,c1,y\n";
  for (int i = 0; i < 300; ++i) {
    const auto b1 = rs.randint(0, 2), b2 = rs.randint(0, 2), b3 = rs.randint(0, 2), b4 = rs.randint(0, 2);
    // b1 decides the sign before noise: the sum is -1.5 or -0.5 when it is 0, and 0.5 or 1.5 when
    // it is 1. b2 only moves the margin; b3, b4 and c1 play no part.
    const double s = 2.0 * static_cast<double>(b1) + static_cast<double>(b2) - 1.5 + rs.normal(0, 0.4);
    text += std::to_string(b1) + "," + std::to_string(b2) + "," + std::to_string(b3) + "," +
            std::to_string(b4) + "," + "pqr"[rs.randint(0, 3)] + "," + (s > 0 ? "yes" : "no") + "\n";
  }
  std::ofstream(path("binary.csv")) << text;
  const std::string log = run("binary", std::nullopt, "binary.csv");
  // Returns the list that follows the given message, or an empty string if the message is absent.
  // An empty result is valid for the dropped list, as when c1 is the column that stays
  // categorical.
  auto listed = [&](std::string_view head) {
    const auto at = log.find(head);
    if (at == std::string::npos) return std::string();
    const auto from = log.find("<<<", at);
    return log.substr(from, log.find(">>>", from) - from);
  };
  const std::string numeric = listed("weak categorical features that are also numeric");
  const std::string dropped = listed("Dropping the following weak features");
  // Of the five non-numeric columns one stays categorical; the 0/1 columns
  // ranked out are kept as numbers, never dropped from the data.
  for (const char* b : {"'b1'", "'b2'", "'b3'", "'b4'"}) EXPECT_EQ(dropped.find(b), std::string::npos) << b;
  std::size_t kept_numeric = 0;
  for (const char* b : {"'b1'", "'b2'", "'b3'", "'b4'"}) kept_numeric += numeric.find(b) != std::string::npos;
  EXPECT_GE(kept_numeric, 3u) << numeric;
  // Four of the five columns must be ranked out: either three 0/1 columns plus a dropped c1 (3 +
  // 1), or all four 0/1 columns with c1 kept (4 + 0).
  EXPECT_EQ(kept_numeric + (dropped.find("'c1'") != std::string::npos), 4u) << numeric << dropped;
}

}  // namespace
}  // namespace vennelcore::experiment
