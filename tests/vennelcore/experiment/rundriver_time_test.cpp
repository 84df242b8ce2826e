// Experiments with a time column: time-ordered validation splits end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/experiment/one_iteration_search.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/scoring_package_builder.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

class RundriverTime : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
    set("time_series_recipe", Value(false));
  }
  void TearDown() override {
    set_driver_hooks({});
    evolution::set_xgboost_memory_estimate(nullptr);  // install_engine_search's, process-wide
    testing::EngineTest::TearDown();
  }
  RundriverArgs args(const std::string& csv) {
    const auto p = path("train.csv");
    std::ofstream(p) << csv;
    RundriverArgs a;
    a.experiment_id = "t";
    a.experiment_id_extension = "";
    a.train_data = p;
    a.target = "y";
    a.classification = true;
    a.seed = 1;
    a.min_rows = 10;
    a.num_folds = 3;
    a.only_first_fold_model = false;
    a.tmp_dir_base = (dir_ / "data").string();
    return a;
  }
  fs::path exp_dir() const { return dir_ / "data" / "vennel_experiment_t"; }
  framekit::Frame fold(std::size_t k, bool train) const {
    return storage::open_dt((exp_dir() / files::fold_file_name(files::TuneLevel::LARGE, k, train)).string());
  }
  std::string log() const { return storage::read_file_bytes((dir_ / "vennel_experiment_t.log").string()); }
};

// Rows in shuffled date order, so that only the splitter puts them in time.
std::string dated_csv(int rows) {
  std::string out = "date,x,y\n";
  for (int k = 0; k < rows; ++k) {
    const int i = (k * 37) % rows;
    out += fmt::format("2020-{:02d}-{:02d},{},{}\n", 1 + i / 28, 1 + i % 28, (i * 13 % 29) / 29.0,
                       i % 3 == 0 ? "yes" : "no");
  }
  return out;
}

// Time-ordered splits make no time-series scoring package: only the
// lag-based recipe's pipelines are.
TEST_F(RundriverTime, TimeOrderedSplitsBuildAnOrdinaryScoringPackage) {
  const std::string model = path("fitted.pickle");
  std::ofstream(model) << "model";
  set_driver_hooks(
      {.make_search = [](const EvolutionRequest&) { return std::make_unique<testing::OneIterationSearch>(); },
       .fit_final = [model](const FinalRequest&) { return FinalResult{.fitted_model_path = model}; }});
  const ScoringPackageBuilder old_package = scoring_package_builder();
  struct Restore {
    ScoringPackageBuilder package;
    ~Restore() {
      set_scoring_package_builder(package);
      pools::install_onetask_call();
    }
  } restore{old_package};
  utils::set_onetask_call([](const utils::OnetaskRequest&) { return Value(false); });
  std::vector<bool> time_series;
  set_scoring_package_builder([&](const ScoringPackageRequest& r) -> std::optional<std::string> {
    time_series.push_back(r.time_series);
    return "scorer.zip";
  });
  auto a = args(dated_csv(140));
  a.time_column = "date";
  a.make_scoring_pipeline = Value(true);
  a.make_vexo_pipeline = Value(false);
  do_rundriver(a);
  EXPECT_EQ(time_series, std::vector<bool>{false});
}

TEST_F(RundriverTime, DateColumnGivesTimeOrderedFolds) {
  auto a = args(dated_csv(140));
  a.time_column = "date";
  do_rundriver(a);
  EXPECT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  const std::string text = log();
  EXPECT_NE(text.find("Splitting data based on datetime order."), std::string::npos);
  EXPECT_NE(text.find("Feature engineering validation split #3: "), std::string::npos);
  EXPECT_EQ(text.find("Feature engineering validation split #4: "), std::string::npos);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto tr = fold(k, true), va = fold(k, false);
    ASSERT_GT(tr.nrows(), 0u);
    ASSERT_GT(va.nrows(), 0u);
    std::string last_train, first_valid = "9999";
    for (std::size_t i = 0; i < tr.nrows(); ++i) last_train = std::max(last_train, tr.column("date").get(i).to_string());
    for (std::size_t i = 0; i < va.nrows(); ++i)
      first_valid = std::min(first_valid, va.column("date").get(i).to_string());
    EXPECT_LT(last_train, first_valid) << "fold " << k;
  }
}

// A phase's count in the log: the estimate's "<phase>: N model(s)", or the
// end report's "  <phase>: N"; -1 when the line is missing.
long phase_count(const std::string& log, const std::string& phase, bool estimate) {
  const std::string head = (estimate ? ": " : ":   ") + phase + ": ";
  const auto at = log.find(head);
  if (at == std::string::npos) return -1;
  return std::stol(log.substr(at + head.size()));
}

TEST_F(RundriverTime, TheEstimateCountsTheOneFinalModelOfTimeOrderedSplits) {
  // Time-ordered splits fit one final model whatever ensemble was asked for.
  install_engine_search();
  install_engine_final();
  auto a = args(dated_csv(140));
  a.time_column = "date";
  a.ensemble_level = 2;
  a.num_ensemble_folds = 3;
  a.num_individuals = 2;
  a.iterations = 1;
  a.accuracy = 1;
  a.time_tolerance = 1;
  do_rundriver(a);
  ASSERT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  const std::string text = log();
  EXPECT_EQ(phase_count(text, "Final pipeline", false), 1) << text;
  EXPECT_EQ(phase_count(text, "Final pipeline", true), 1) << text;
  EXPECT_EQ(phase_count(text, "Model and feature tuning", true), phase_count(text, "Model and feature tuning", false));
  // The unfitted pipeline is written before the scoring schema, the
  // sampling and the clean-up, and once.
  const auto exported = text.find("Exporting unfitted pipeline to ");
  ASSERT_NE(exported, std::string::npos) << text;
  EXPECT_EQ(text.find("Exporting unfitted pipeline to ", exported + 1), std::string::npos);
  std::size_t at = exported;
  for (const char* later : {"Final population size before sampling: ",
                            "Deleting temporary files from tuning and evolution before building final pipeline"}) {
    const auto next = text.find(later);
    EXPECT_LT(at, next) << later;
    at = next;
  }
  EXPECT_LE(fs::last_write_time(exp_dir() / "unfitted_pipeline.pickle"),
            fs::last_write_time(exp_dir() / "schema.pickle"));
}

TEST_F(RundriverTime, DetectedRowOrderSplitsByRowOrder) {
  std::string csv = "x,y\n";
  for (int i = 0; i < 120; ++i) csv += fmt::format("{},{}\n", (i * 7 % 11) / 11.0, i < 40 || i % 2 ? "yes" : "no");
  install_engine_search();
  install_engine_final();
  set("debug_feature_cache_files", Value(true));  // the fold files stay for a look
  auto a = args(csv);
  a.detect_time_series = true;
  a.num_individuals = 2;
  a.iterations = 1;
  a.accuracy = 1;
  a.time_tolerance = 1;
  do_rundriver(a);
  const std::string text = log();
  EXPECT_NE(text.find("Time-series detected, data violates i.i.d. assumption."), std::string::npos);
  EXPECT_NE(text.find("Splitting data based on row order."), std::string::npos);
  // Announced also when the debug setting keeps the files.
  EXPECT_NE(text.find("Deleting temporary files from tuning and evolution before building final pipeline"),
            std::string::npos);
  // The training frame keeps the row-order column, so its fold files carry
  // it: row i at 1970-01-01 00:00:00 plus i seconds, every training row of a
  // split before its validation rows.
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const framekit::Frame tr = fold(k, true), va = fold(k, false);
    ASSERT_TRUE(tr.has_column("___internal_row_order___"));
    ASSERT_TRUE(va.has_column("___internal_row_order___"));
    std::vector<std::string> train_times, valid_times;
    for (const auto& v : tr.column("___internal_row_order___").to_scalars())
      train_times.push_back(v.as_string());
    for (const auto& v : va.column("___internal_row_order___").to_scalars())
      valid_times.push_back(v.as_string());
    ASSERT_FALSE(train_times.empty());
    ASSERT_FALSE(valid_times.empty());
    EXPECT_LT(*std::max_element(train_times.begin(), train_times.end()),
              *std::min_element(valid_times.begin(), valid_times.end()));
    if (k == 0) {
      EXPECT_EQ(*std::min_element(train_times.begin(), train_times.end()), "1970-01-01 00:00:00");
    }
  }
  // The search reads those files, and the column is no input of the final
  // model: the run ends with a model whose schema does not name it.
  ASSERT_TRUE(fs::exists(exp_dir() / "FINISHED")) << text;
  EXPECT_EQ(storage::read_file_bytes((exp_dir() / "schema.pickle").string()).find("___internal_row_order___"),
            std::string::npos);
}

TEST_F(RundriverTime, AUserColumnNamedLikeTheRowOrderIsRefused) {
  std::string csv = "x,___internal_row_order___,y\n";
  for (int i = 0; i < 120; ++i)
    csv += fmt::format("{},{},{}\n", (i * 7 % 11) / 11.0, i * 3 % 7, i < 40 || i % 2 ? "yes" : "no");
  auto a = args(csv);
  a.detect_time_series = true;
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const InvalidDataError& e) {
        EXPECT_NE(std::string(e.what()).find("Please rename that column."), std::string::npos);
        throw;
      },
      InvalidDataError);
}

// Test data must carry the time groups: each is described in the log, and
// test data without one fail naming it.
TEST_F(RundriverTime, TestDataNeedTheTimeGroups) {
  std::string train = "date,g,x,y\n";
  for (int i = 0; i < 140; ++i)
    train += fmt::format("2020-{:02d}-{:02d},{},{},{}\n", 1 + i / 28, 1 + i % 28, i % 2 ? "p" : "q",
                         (i * 13 % 29) / 29.0, i % 3 == 0 ? "yes" : "no");
  const auto test = [](bool groups) {
    std::string out = groups ? "date,g,x\n" : "date,x\n";
    for (int i = 0; i < 20; ++i)
      out += fmt::format("2020-06-{:02d},{}{}\n", 1 + i, groups ? (i % 2 ? "p," : "q,") : "", i / 20.0);
    return out;
  };
  auto a = args(train);
  a.time_column = "date";
  a.time_groups_columns = std::vector<std::string>{"g"};
  std::ofstream(path("test.csv")) << test(true);
  a.test_data = path("test.csv");
  do_rundriver(a);
  ASSERT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  EXPECT_NE(log().find("Stats for grouping column 'g':"), std::string::npos);
  // Without the lag-based recipe the time groups are features like any other.
  const std::string groups = storage::read_file_bytes((exp_dir() / "experiment_column_types.json").string());
  EXPECT_NE(groups.find("\"categorical\": [\"g\"]"), std::string::npos) << groups;
  EXPECT_EQ(groups.find("time_column"), std::string::npos) << groups;
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  std::ofstream(path("test.csv")) << test(false);
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const InvalidDataError& e) {
        EXPECT_NE(e.message().find("Grouping column <<<'g'>>> is not found in test data."), std::string::npos)
            << e.message();
        throw;
      },
      InvalidDataError);
  EXPECT_TRUE(fs::exists(exp_dir() / "FAILED"));
  // Test data without the time column: the training data lose it as any
  // column the test data lack, and the time-series checks then fail on it.
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  std::string no_time = "g,x\n";
  for (int i = 0; i < 20; ++i) no_time += fmt::format("{},{}\n", i % 2 ? "p" : "q", i / 20.0);
  std::ofstream(path("test.csv")) << no_time;
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const InvalidDataError& e) {
        EXPECT_EQ(e.message(), "Time column <<<'date'>>> is not found in training data");
        throw;
      },
      InvalidDataError);
  EXPECT_TRUE(fs::exists(exp_dir() / "FAILED"));
  EXPECT_NE(log().find("Dropping columns from the training data, since test set is missing columns: "
                       "<<<['date']>>>."),
            std::string::npos);
}

// A time column counts as integer only when it is integer in the test data
// too: integer training times meet fractional test times, and the run is
// refused as for any time column that is neither integer nor dates.
TEST_F(RundriverTime, IntegerTrainingTimesWithFractionalTestTimesAreRefused) {
  std::string train = "t,x,y\n";
  for (int i = 0; i < 140; ++i)
    train += fmt::format("{},{},{}\n", i, (i * 13 % 29) / 29.0, i % 3 == 0 ? "yes" : "no");
  const auto test = [](const char* frac) {
    std::string out = "t,x\n";
    for (int i = 0; i < 20; ++i) out += fmt::format("{}{},{}\n", 200 + i, frac, i / 20.0);
    return out;
  };
  auto a = args(train);
  a.time_column = "t";
  a.test_data = path("test.csv");
  std::ofstream(path("test.csv")) << test("");
  do_rundriver(a);
  ASSERT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  fs::remove_all(dir_ / "data");
  fs::remove(dir_ / "vennel_experiment_t.log");
  std::ofstream(path("test.csv")) << test(".5");
  EXPECT_THROW(
      try { do_rundriver(a); } catch (const InvalidDataError& e) {
        EXPECT_NE(e.message().find("Time column <<<'t' ("), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("was not parsable as DateTime string."), std::string::npos) << e.message();
        throw;
      },
      InvalidDataError);
  EXPECT_TRUE(fs::exists(exp_dir() / "FAILED"));
}

// A group column whose name the engine rewrites ("store.id" becomes
// "store_id") is still the caller's column in the test data.
TEST_F(RundriverTime, ADottedGroupColumnIsFoundInTheTestData) {
  std::string train = "date,store.id,x,y\n", test = "date,store.id,x\n";
  for (int i = 0; i < 140; ++i)
    train += fmt::format("2020-{:02d}-{:02d},{},{},{}\n", 1 + i / 28, 1 + i % 28, i % 2 ? "p" : "q",
                         (i * 13 % 29) / 29.0, i % 3 == 0 ? "yes" : "no");
  for (int i = 0; i < 20; ++i) test += fmt::format("2020-06-{:02d},{},{}\n", 1 + i, i % 2 ? "p" : "q", i / 20.0);
  auto a = args(train);
  a.time_column = "date";
  a.time_groups_columns = std::vector<std::string>{"store.id"};
  std::ofstream(path("test.csv")) << test;
  a.test_data = path("test.csv");
  do_rundriver(a);
  ASSERT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  EXPECT_NE(log().find("Stats for grouping column 'store_id':"), std::string::npos);
}

TEST_F(RundriverTime, ShiftedTestColumnIsDropped) {
  set("detect_features_distribution_shift_threshold_auc", Value(0.6));
  set("drop_features_distribution_shift_threshold_auc", Value(0.7));
  // The per-feature check sees the key feature alone: it may drop it.
  set("drop_features_distribution_shift_min_features", Value(0));
  std::string train = "a,b,y\n", test = "a,b\n";
  for (int i = 0; i < 200; ++i) {
    train += fmt::format("{},{},{}\n", (i * 37 % 101) / 101.0, (i * 13 % 97) / 97.0, i % 3 ? "yes" : "no");
    test += fmt::format("{},{}\n", (i * 41 % 103) / 103.0, 5 + (i * 17 % 89) / 89.0);
  }
  auto a = args(train);
  std::ofstream(path("test.csv")) << test;
  a.test_data = path("test.csv");
  do_rundriver(a);
  EXPECT_TRUE(fs::exists(exp_dir() / "FINISHED"));
  const std::string text = log();
  EXPECT_NE(text.find("Checking for data shift between training and test..."), std::string::npos);
  EXPECT_NE(text.find("Dropping the following features due to data shift: <<<['b']>>>"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::experiment
