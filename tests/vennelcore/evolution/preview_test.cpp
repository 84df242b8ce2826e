#include "vennelcore/evolution/search/preview.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;

class PreviewTest : public test_support::EngineTest {
 protected:
  PreviewTest() : EngineTest("vz_preview_") {}
  static RuntimeRow row(int a = 3, int t = 2, int i = 7) {
    return {.gpu = "disabled",
            .sys_cpu = 16,
            .sys_gpu = 0,
            .config_accu = a,
            .config_time = t,
            .config_lumex = i,
            .nrows_train = 80000,
            .ncols_train = 20,
            .target_binary_dist = 0.25,
            .target_nclasses = 2,
            .recipe_individuals = 8,
            .train_data_size = 1600000};
  }
  std::vector<fs::path> cache_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().string().ends_with(".previewcache.tmp.pickle")) out.push_back(e.path());
    }
    return out;
  }
  testing::CollectingLogger log;
};

TEST(PreviewRuntimeText, Table) {
  const std::pair<double, const char*> cases[] = {
      {-5, "1 minute"},
      {59, "1 minute"},
      {119, "1 minute"},
      {120, "2 minutes"},
      {599, "9 minutes"},
      {600, "10 minutes"},
      {899, "10 minutes"},
      {3599, "55 minutes"},
      {3600, "1 hour"},
      {4500, "75 minutes"},
      {5399, "75 minutes"},
      {7200, "2 hours"},
      {9000, "2 hours and 30 minutes"},
      {86399, "23 hours and 45 minutes"},
      {86400 + 3 * 3600, "1 day and 3 hours"},
      {2 * 86400, "2 days and 0 hours"},
      {2 * 86400 + 5 * 3600, "2 days and 5 hours"},
  };
  for (const auto& [p, want] : cases) {
    SCOPED_TRACE(p);
    EXPECT_EQ(runtime_text(p), want);
  }
  EXPECT_EQ(rough_runtime_text("75 minutes"), "minutes");
  EXPECT_EQ(rough_runtime_text("1 hour"), "hours");
  EXPECT_EQ(rough_runtime_text("2 hours and 30 minutes"), "hours");
  EXPECT_EQ(rough_runtime_text("1 day and 3 hours"), "days");
}

// The console's time left starts from the runtime model's own figure: the
// seconds the text rounds ("1 minute" for anything under two), with the
// slowdown of a run without GPUs; none when the rough setting reuses a
// stored list of texts.
TEST_F(PreviewTest, TheEstimateGoesOutUnrounded) {
  PreviewSources s;
  s.runtime_scorer = [](const std::vector<RuntimeRow>& rows) {
    return std::vector<double>(rows.size(), 7.9);
  };
  std::vector<double> told;
  s.runtime_seconds = [&told](double seconds) { told.push_back(seconds); };
  std::vector<std::string> res;
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(res.back(), "Estimated runtime: *1 minute*");
  preview_runtime(log.logger, res, row(), false, 2, dir_.string(), s);  // 1.6e6 cells: twice as long
  EXPECT_EQ(told, (std::vector<double>{7, 14}));
  set("enable_preview_time_estimate_rough", Value(true));
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(res.back(), "Estimated runtime: *1 minute*");  // the stored text
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(PreviewTest, EstimateAndItsCache) {
  int calls = 0;
  PreviewSources s;
  s.runtime_scorer = [&](const std::vector<RuntimeRow>& rows) {
    ++calls;
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[999].config_accu, 10);
    EXPECT_EQ(rows[9].config_lumex, 10);
    return std::vector<double>(rows.size(), 1800.0);
  };
  std::vector<std::string> res;
  // Without GPUs 1.6e6 cells slow the prediction down by 2: 1800 s reads one hour.
  preview_runtime(log.logger, res, row(), false, 2, dir_.string(), s);
  EXPECT_EQ(res, (std::vector<std::string>{"", "Estimated runtime: *1 hour*"}));
  ASSERT_EQ(cache_files().size(), 1u);
  EXPECT_EQ(cache_files()[0].filename().string().size(), 56 + std::string(".previewcache.tmp.pickle").size());
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(res.back(), "Estimated runtime: *30 minutes*");
  EXPECT_EQ(calls, 2);  // without the rough setting the batch is computed every time

  // The rough setting reuses a full stored list, whatever it holds.
  set("enable_preview_time_estimate_rough", Value(true));
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log.has("Cache hit for preview."));
  EXPECT_EQ(res.back(), "Estimated runtime: *30 minutes*");
  // A stored list of 999 texts is replaced by a fresh batch.
  Value::List short_list(999, Value("x"));
  storage::save_obj(Value::list(short_list), cache_files()[0].string());
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(res.back(), "Estimated runtime: *minutes*");
  // A damaged file is treated as absent.
  std::ofstream(cache_files()[0], std::ios::trunc) << "junk";
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(calls, 4);
}

TEST_F(PreviewTest, FailuresReadNotAvailable) {
  std::vector<std::string> res;
  ::testing::internal::CaptureStderr();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), {});  // no runtime model in this build
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(res, (std::vector<std::string>{"", "Estimated runtime: *N/A*"}));
  PreviewSources s;
  s.runtime_scorer = [](const std::vector<RuntimeRow>& rows) {
    return std::vector<double>(rows.size(), 60.0);
  };
  res.clear();
  ::testing::internal::CaptureStderr();
  preview_runtime(log.logger, res, row(0, 2, 7), true, 2, dir_.string(), s);  // accuracy 0 has no entry
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.back(), "Estimated runtime: *N/A*");
  EXPECT_NE(err.find("index out of range"), std::string::npos);
  EXPECT_EQ(cache_files().size(), 1u);  // the batch computed on the way was stored
  // No estimate at time 0, or when switched off: no lines at all.
  res.clear();
  preview_runtime(log.logger, res, row(), true, 0, dir_.string(), s);
  set("enable_preview_time_estimate", Value(false));
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_TRUE(res.empty());
}

TEST_F(PreviewTest, PreviewLines) {
  set("enable_preview_time_estimate", Value(false));
  const auto res = experiment_preview_core(log.logger, {250000, 40}, std::nullopt, 2, 25.0, false, false, 7,
                                           5, 6, 0, std::nullopt);
  ASSERT_GE(res.size(), 12u);
  EXPECT_EQ(res[0], "ACCURACY [7/10]:");
  EXPECT_EQ(res[1], "- Training data size: *250,000 rows, 40 cols*");
  const auto at = [&](const std::string& line) {
    return std::find(res.begin(), res.end(), line) != res.end();
  };
  EXPECT_TRUE(at("TIME [5/10]:"));
  EXPECT_TRUE(at("INTERPRETABILITY [6/10]:"));
  EXPECT_TRUE(at("- Early stopping: After *10* iterations of no improvement"));
  EXPECT_TRUE(at("- Feature pre-pruning strategy: None"));
  bool evolution_line = false;
  for (const auto& l : res) evolution_line = evolution_line || l.rfind("- Feature evolution: *", 0) == 0;
  EXPECT_TRUE(evolution_line);
  for (const auto& l : res) EXPECT_EQ(l.find("Backend tuning"), std::string::npos);
  if (config::config().contains("write_trans_timings")) {
    EXPECT_FALSE(config::config().get_bool("write_trans_timings"));
  }
}

// The accuracy block names the rows and the validation scheme the settings
// give: the row cap and sample size, the folds, repeats and time-based
// splits of the search, and the final pipeline.
TEST_F(PreviewTest, ValidationSchemeLines) {
  set("enable_preview_time_estimate", Value(false));
  struct Case {
    const char* what;
    bool time_series = false, valid = false, first_fold = false;
    std::int64_t level = 0, ensemble_folds = 0, final_models = 1;
    std::vector<std::string> lines;  // the lines after the header, up to the empty line; "*F*" the families
  };
  const std::string rows = "- Training data size: *200,000 rows, 40 cols* (sampled)";
  const std::string per_fold = "- Feature evolution sample size (per fold): *100,000 rows*";
  const std::vector<Case> cases = {
      {.what = "cross-validation with repeats",
       .level = 2,
       .ensemble_folds = 4,
       .final_models = 8,
       .lines = {rows, per_fold, "- Feature evolution: *F*, *3-fold CV**, 2 reps*",
                 "- Final pipeline: *Ensemble (8 models), 4-fold CV*"}},
      {.what = "first fold only, repeated",
       .first_fold = true,
       .lines = {rows, per_fold, "- Feature evolution: *F*, *1/3 validation split**, 2 reps*",
                 "- Final pipeline: *F*"}},
      {.what = "external validation",
       .valid = true,
       .level = 1,
       .ensemble_folds = 1,
       .lines = {rows, per_fold, "- Feature evolution: *F*, *external validation**, 2 reps*",
                 "- Final pipeline: *Ensemble (1 model), external validation*"}},
      {.what = "external validation without ensemble",
       .valid = true,
       .ensemble_folds = 1,
       .lines = {rows, per_fold, "- Feature evolution: *F*, *external validation**, 2 reps*",
                 "- Final pipeline: *F, external validation*"}},
      {.what = "time series, one split",
       .time_series = true,
       .valid = true,
       .first_fold = true,
       .level = 2,
       .ensemble_folds = 4,
       .final_models = 8,
       .lines = {rows, "- Feature evolution sample size: *100,000 rows*",
                 "- Feature evolution: *F*, *1 time-based validation split*", "- Final pipeline: *F*"}},
      {.what = "time series, every split",
       .time_series = true,
       .lines = {rows, per_fold, "- Feature evolution: *F*, *3 time-based validation splits*",
                 "- Final pipeline: *F*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewSources s;
    s.run_plan = [&](KnobParameters& p) {
      p.num_folds = 3;
      p.fold_reps = 2;
      p.only_first_fold_model = c.first_fold;
      p.max_rows = 200000;
      p.max_rows_feature_evolution = 100000;
      p.ensemble_level = c.level;
      p.num_ensemble_folds = c.ensemble_folds;
    };
    s.num_final_models = [&](std::int64_t, std::int64_t) { return c.final_models; };
    const auto res = experiment_preview_core(log.logger, {250000, 40},
                                             c.valid ? std::optional<Shape>({1000, 40}) : std::nullopt, 2,
                                             25.0, c.time_series, false, 7, 5, 6, 0, std::nullopt, s);
    ASSERT_GT(res.size(), c.lines.size() + 1);
    EXPECT_EQ(res[0], "ACCURACY [7/10]:");
    // The families as the models-to-train header names them.
    std::string families;
    for (const auto& l : res)
      if (l.ends_with(" models to train:")) families = l.substr(0, l.size() - 17);
    ASSERT_FALSE(families.empty());
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      std::string want = c.lines[k];
      if (const auto at = want.find("*F"); at != std::string::npos) want.replace(at + 1, 1, families);
      EXPECT_EQ(res[k + 1], want);
    }
    EXPECT_EQ(res[c.lines.size() + 1], "");
  }
}

// What the experiment's overrides have to say goes to the preview's logger;
// the call's record lists every argument (the overrides only as given).
TEST_F(PreviewTest, OverridesReportThroughThePreviewsLogger) {
  set("enable_preview_time_estimate", Value(false));
  logging::LoggingSettings debug = *logging::logging_settings();
  debug.debug_log = true;
  const logging::ScopedLoggingSettings scoped(debug);
  ::testing::internal::CaptureStdout();
  experiment_preview_core(log.logger, {2000, 10}, std::nullopt, 1, 12.5, false, false, 7, 5, 6, 3,
                          std::string("mutation_rate = 4\n"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(log.has("Overriding variable with experiment-specific settings: mutation_rate = 4 (was 3)\n"));
  EXPECT_NE(out.find("function name \"experiment_preview_core\""), std::string::npos) << out;
  EXPECT_NE(
      out.find("['    logger = Logger', '    train_shape = (2000, 10)', '    valid_shape = None', "
               "'    target_nclasses = 1', '    target_binary_dist = 12.5', '    is_time_series = False', "
               "'    enable_gpus = False', '    accuracy = 7', '    time_tolerance = 5', "
               "'    interpretability = 6', '    num_cat_cols = 3', '    config_overrides = <given>']"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("no_such_preview_setting = 1"), std::string::npos);
}

// Each individual trains one model per split the evolution line names:
// cross-validation repeats its folds, time-based splits are never repeated.
TEST_F(PreviewTest, ModelCountsFollowTheSplitsItNames) {
  set("enable_preview_time_estimate", Value(false));
  std::vector<std::int64_t> per_split;  // tuning models per split, without and with a time series
  for (const bool time_series : {false, true}) {
    SCOPED_TRACE(time_series);
    // Small data at accuracy 7: three folds, repeated twice for cross-validation.
    const auto res = experiment_preview_core(log.logger, {2000, 10}, std::nullopt, 1, std::nan(""),
                                             time_series, false, 7, 5, 6, 0, std::nullopt);
    std::int64_t splits = 0, tuning = 0;
    for (const auto& l : res) {
      std::int64_t folds = 0, reps = 1;
      if (std::sscanf(l.c_str(), "- Feature evolution: *%*[^*]*, *%ld", &folds) == 1) {
        if (const auto at = l.find("**, "); at != std::string::npos) reps = std::stoll(l.substr(at + 4));
        splits = folds * reps;
      }
      const std::string head = "- Model and feature tuning: *";
      if (l.starts_with(head)) tuning = std::stoll(l.substr(head.size()));
    }
    ASSERT_GT(splits, 0);
    ASSERT_GT(tuning, 0);
    EXPECT_EQ(tuning % splits, 0) << tuning << " models on " << splits << " splits";
    per_split.push_back(tuning / splits);
  }
  EXPECT_EQ(per_split[0], per_split[1]);
}

// The caller's sources decide what the preview promises: knobs that ask for
// feature pre-pruning, tuning models and an ensemble read as a plain run
// when the run applies none of them.
TEST_F(PreviewTest, SourcesDescribeTheRunThatHappens) {
  set("enable_preview_time_estimate", Value(false));
  set("enable_lightgbm", Value("off"));  // the lines below name XGBoost's
  const auto lines = [&](const PreviewSources& s) {
    return experiment_preview_core(log.logger, {250000, 40}, std::nullopt, 2, 25.0, false, false, 8, 5, 8, 0,
                                   std::nullopt, s);
  };
  const auto has = [](const std::vector<std::string>& res, std::string_view prefix) {
    return std::any_of(res.begin(), res.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  const auto asked = lines({});
  ASSERT_TRUE(has(asked, "- Feature pre-pruning strategy: FS"));
  ASSERT_TRUE(has(asked, "- Final pipeline: *Ensemble ("));
  ASSERT_TRUE(has(asked, "- Model and feature tuning: *"));

  PreviewSources run;
  run.run_plan = [](KnobParameters& p) {
    p.strategy.reset();
    p.ensemble_level = 0;
  };
  run.tuning_population_length = [](const KnobParameters&, int, int, int) { return std::int64_t{0}; };
  run.num_final_models = [](std::int64_t level, std::int64_t) { return level == 0 ? 1 : 99; };
  const auto res = lines(run);
  EXPECT_TRUE(has(res, "- Feature pre-pruning strategy: None"));
  EXPECT_TRUE(has(res, "- Final pipeline: *XGBoost*"));
  EXPECT_TRUE(has(res, "- Feature evolution: *XGBoost*"));
  EXPECT_TRUE(has(res, "XGBoost models to train:"));
  EXPECT_TRUE(has(res, "- Final pipeline: *1*"));
  EXPECT_FALSE(has(res, "- Model and feature tuning:"));
  EXPECT_FALSE(has(res, "- Feature pre-pruning: *"));
}

// Without a runtime model a full stored list still answers under the rough
// setting; otherwise the estimate reads "N/A".
TEST_F(PreviewTest, StoredEstimatesServeWithoutARuntimeModel) {
  PreviewSources s;
  s.runtime_scorer = [](const std::vector<RuntimeRow>& rows) {
    return std::vector<double>(rows.size(), 7200.0);
  };
  set("enable_preview_time_estimate_rough", Value(true));
  std::vector<std::string> res;
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), s);
  EXPECT_EQ(res.back(), "Estimated runtime: *hours*");
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), {});
  EXPECT_EQ(res.back(), "Estimated runtime: *hours*");
  EXPECT_TRUE(log.has("Cache hit for preview."));
  set("enable_preview_time_estimate_rough", Value(false));
  res.clear();
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), {});
  EXPECT_EQ(res.back(), "Estimated runtime: *N/A*");
}

// The transformer timing files go only when timings were written again and
// their clean-up is asked for, estimate or not; only the files directly in
// the directory whose names end in "timings.txt".
TEST_F(PreviewTest, TimingFilesCleanUp) {
  fs::create_directories(dir_ / "sub");
  const auto make = [&] {
    for (const char* f : {"a.trans_timings.txt", "b_timings.txt", ".hidden_timings.txt", "timings.txt.bak",
                          "sub/c.trans_timings.txt"})
      std::ofstream(dir_ / f) << "t";
  };
  const auto present = [&](const char* f) { return fs::exists(dir_ / f); };
  set("enable_preview_time_estimate", Value(false));
  make();
  std::vector<std::string> res;
  for (const auto& [write, remove] : {std::pair{false, true}, std::pair{true, false}}) {
    set("write_trans_timings", Value(write));
    set("delete_preview_trans_timings", Value(remove));
    preview_runtime(log.logger, res, row(), true, 2, dir_.string(), {});
    EXPECT_TRUE(present("a.trans_timings.txt"));
  }
  set("write_trans_timings", Value(true));
  set("delete_preview_trans_timings", Value(true));
  preview_runtime(log.logger, res, row(), true, 2, dir_.string(), {});
  EXPECT_TRUE(res.empty());
  EXPECT_FALSE(present("a.trans_timings.txt"));
  EXPECT_FALSE(present("b_timings.txt"));
  EXPECT_TRUE(present(".hidden_timings.txt"));
  EXPECT_TRUE(present("timings.txt.bak"));
  EXPECT_TRUE(present("sub/c.trans_timings.txt"));
}

}  // namespace
}  // namespace vennelcore::evolution
