// The final pipeline on small frames: one model of the test family fitted
// and predicting in one-task workers, prediction files, scores, the report.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <variant>

#include "framekit/frame/frame.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/fold_scores.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/pipeline.h"
#include "vennelcore/experiment/final/prediction_check.h"
#include "vennelcore/experiment/final/recheck.h"
#include "vennelcore/experiment/final/request.h"
#include "vennelcore/experiment/final/scores.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/experiment/final/ts_holdout.h"
#include "vennelcore/experiment/final_test_util.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/ftrl/model.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/report/tables/table.h"
#include "vennelcore/report/writer/ensemble_report.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/utils/thread_counts.h"

VZ_REGISTER_TYPE(vennelcore::experiment::testing::IdentityTarget, "TestIdentityTarget")
CEREAL_REGISTER_POLYMORPHIC_RELATION(vennelcore::transformers::TargetStep,
                                     vennelcore::experiment::testing::IdentityTarget)

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

std::vector<std::string> files_with_prefix(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FinalScores : public testing::EngineTest {};

TEST(FinalCounts, FoldAndModelCounts) {
  const FinalFold f{{0, 1}, {2}};
  const FinalFoldSets two_by_three{{f, f, f}, {f, f, f}};
  EXPECT_EQ(num_final_models(0, FinalFoldSets{{f}}, 7), 1);  // level 0 ignores the folds
  EXPECT_EQ(num_final_folds(two_by_three), 6);
  EXPECT_EQ(num_final_models(2, two_by_three), 12);
  EXPECT_EQ(num_final_models(3, std::nullopt, 5), 15);
  EXPECT_EQ(num_final_models(3, std::nullopt), 3);
  EXPECT_EQ(num_final_folds(FinalFoldSets{}), 1);
  EXPECT_EQ(num_final_folds(FinalFoldSets{}, 0), 1);
  EXPECT_EQ(num_final_folds(std::nullopt, -2), 1);
  try {
    num_final_folds(FinalFoldSets{}, 1);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "internal sanity check failed 0 vs 1");
  }
  EXPECT_THROW(num_final_models(5, std::nullopt), ValueError);
  EXPECT_THROW(num_final_models(1, two_by_three, 5), AssertionError);
}

TEST_F(FinalScores, BootstrapFlagsTheScorersFailureValue) {
  // RMSLE cannot score negative values: the failure value must not pass as a score.
  const auto actual = fk::NdArray::from_vector(std::vector<double>{1, 2, 3, 4});
  const auto preds = fk::NdArray::from_vector(std::vector<double>{-1, 2, 3, 4});
  const BootstrapPlan plan{.accuracy = 5, .seed = 1, .tmp_dir = dir_.string()};
  const BootstrapScore b =
      bootstrapped_score(metrics::scorer_entry("RMSLE"), actual, preds, nullptr, nullptr, plan);
  EXPECT_TRUE(b.failed);
  const BootstrapScore ok =
      bootstrapped_score(metrics::scorer_entry("RMSE"), actual, actual, nullptr, nullptr, plan);
  EXPECT_FALSE(ok.failed);
  EXPECT_EQ(ok.score, 0.0);
  EXPECT_EQ(ok.sd, 0.0);
}

// The final pipeline's scores are the population scoring's bootstrap, sized
// as each path asks: validation samples of the sample-size factor times the
// rows, test samples of exactly the rows, and a per-fold score that is the
// bootstrap mean.
TEST_F(FinalScores, BootstrapIsThePopulationScoringsSizedPerPath) {
  std::vector<double> y, p, w;
  for (int i = 0; i < 40; ++i) {
    y.push_back(i % 4 == 0 ? 1 : 0);
    p.push_back(0.01 + 0.02 * i);
    w.push_back(1.0 + (i % 3) * 0.25);
  }
  const auto actual = fk::NdArray::from_vector(y);
  const auto preds = fk::NdArray::from_vector(p);
  const auto weights = fk::NdArray::from_vector(w);
  const metrics::ScorerEntry& e = metrics::scorer_entry("AUC");
  const std::string tmp = dir_.string();
  // Accuracy 9: 90 samples with a factor of 2 at this size.
  const auto [iters, factor] = evolution::get_bootstrap_iters_sample_size_factor(9, 40);
  ASSERT_EQ(factor, 2.0);
  const auto expect = [&](const BootstrapScore& got, std::int64_t sample_size, bool full) {
    const auto [score, mean, sd] = evolution::bootstrapped_score(
        e.score_f, actual, preds, weights, std::nullopt, tmp, 11, iters, sample_size, 1, full);
    EXPECT_EQ(got.score, score);
    EXPECT_EQ(got.mean, mean);
    EXPECT_EQ(got.sd, sd);
  };
  const BootstrapPlan valid{.accuracy = 9, .seed = 11, .tmp_dir = tmp};
  expect(bootstrapped_score(e, actual, preds, &weights, nullptr, valid), 80, true);
  BootstrapPlan test = valid;
  test.rows_as_sample_size = true;
  expect(bootstrapped_score(e, actual, preds, &weights, nullptr, test), 40, true);
  BootstrapPlan fold = valid;
  fold.full_score = false;
  const BootstrapScore f = bootstrapped_score(e, actual, preds, &weights, nullptr, fold);
  expect(f, 80, false);
  EXPECT_EQ(f.score, f.mean);
  EXPECT_THROW(bootstrapped_score(e, actual, preds, nullptr, nullptr,
                                  BootstrapPlan{.accuracy = std::nullopt, .seed = 11, .tmp_dir = tmp}),
               TypeError);
}

// The deviation of per-fold scores is the greater of the spread between the
// folds and their mean bootstrap deviation.
TEST(FoldScores, DeviationIsTheGreaterOfSpreadAndBootstrap) {
  struct Case {
    const char* name;
    std::vector<double> scores, sds;
    double score, fold_sd, bootstrap_sd, sd;
  };
  const Case cases[] = {
      {.name = "spread wins",
       .scores = {0.7, 0.9},
       .sds = {0.01, 0.03},
       .score = 0.8,
       .fold_sd = 0.1,
       .bootstrap_sd = 0.02,
       .sd = 0.1},
      {.name = "bootstrap wins",
       .scores = {0.8, 0.8, 0.8},
       .sds = {0.05, 0.02, 0.02},
       .score = 0.8,
       .fold_sd = 0,
       .bootstrap_sd = 0.03,
       .sd = 0.03},
      {.name = "equal",
       .scores = {1, 3},
       .sds = {1, 1},
       .score = 2,
       .fold_sd = 1,
       .bootstrap_sd = 1,
       .sd = 1},
      {.name = "one fold",
       .scores = {0.5},
       .sds = {0.04},
       .score = 0.5,
       .fold_sd = 0,
       .bootstrap_sd = 0.04,
       .sd = 0.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FoldScores f = combine_fold_scores(c.scores, c.sds);
    EXPECT_NEAR(f.score, c.score, 1e-12);
    EXPECT_NEAR(f.fold_sd, c.fold_sd, 1e-12);  // population deviation (divisor K)
    EXPECT_NEAR(f.bootstrap_sd, c.bootstrap_sd, 1e-12);
    EXPECT_NEAR(f.sd, c.sd, 1e-12);
    EXPECT_EQ(f.scores, c.scores);
  }
  EXPECT_THROW(combine_fold_scores({}, {}), AssertionError);
}

TEST(FoldScores, TableTextRightAlignsColumnsUnderTheScorerNames) {
  const FoldScoreTable t{.columns = {"R2", "RMSE"},
                         .cells = {{"0.9 +/- 0.01", "0.85 +/- 0.02"}, {"1 +/- 0", "1.25 +/- 0.125"}}};
  EXPECT_EQ(fold_table_text(t),
            "              R2            RMSE\n"
            "0   0.9 +/- 0.01         1 +/- 0\n"
            "1  0.85 +/- 0.02  1.25 +/- 0.125");
}

TEST(ReportTable, PsqlBoxAndColumnSidecar) {
  report::Table t;
  t.columns = {"Scorer", "n"};
  t.add_row({Value("RMSE"), Value(3)});
  t.add_row({Value("R2"), Value(0.5)});
  EXPECT_EQ(report::render_psql(t),
            "+----------+-----+\n"
            "| Scorer   |   n |\n"
            "|----------+-----|\n"
            "| RMSE     | 3   |\n"
            "| R2       | 0.5 |\n"
            "+----------+-----+");
  EXPECT_EQ(report::sidecar_json(t),
            "{\n    \"Scorer\": {\n        \"0\": \"RMSE\",\n        \"1\": \"R2\"\n    },\n    \"n\": {\n"
            "        \"0\": 3,\n        \"1\": 0.5\n    }\n}");
}

class FinalPipeline : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set("enable_target_encoding", Value(false));
    set("use_dummy_pool_onetask", Value(true));
    report::install_ensemble_report();
    work_ = dir_ / "work";
    tmp_ = dir_ / "exp";
    fs::create_directories(work_);
    fs::create_directories(tmp_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", tmp_.string());
  }
  void TearDown() override {
    set_ensemble_report(nullptr);
    EngineTest::TearDown();
  }

  // y = 2 x1 + 1 (+ a small wiggle); x2 is noise. Rows 0..n-1.
  static fk::Frame frame(std::size_t n, std::size_t offset, bool classes) {
    std::vector<double> x1, x2, y;
    std::vector<std::string> label;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>((i + offset) % 17) / 17.0;
      x1.push_back(x);
      x2.push_back(static_cast<double>((i * 7 + offset) % 5));
      y.push_back(2 * x + 1 + (static_cast<double>(i % 3) - 1) * 0.01);
      label.push_back(x > 0.5 ? "yes" : "no");
    }
    fk::Frame f{{"x1", fk::Column::from_vector(x1)}, {"x2", fk::Column::from_vector(x2)}};
    if (classes)
      f.set_column("y", fk::Column::from_strings(label));
    else
      f.set_column("y", fk::Column::from_vector(y));
    return f;
  }

  // Inputs of the final phase over the driver's coded frame files in `dir`
  // (training, validation and test; the class code follows x1 as frame()'s
  // labels do), for a two-class FTRL model scored by AUC.
  FinalInputs driver_inputs(const fs::path& dir, std::vector<std::string> labels,
                            evolution::IndividualPtr ind) {
    auto coded = [](fk::Frame f) {
      const fk::NdArray x1 = fk::column_to_ndarray(f.column("x1"));
      std::vector<std::int64_t> codes;
      for (std::size_t i = 0; i < f.nrows(); ++i) codes.push_back(x1.get(i) > 0.5 ? 1 : 0);
      f.set_column("y", fk::Column::from_vector(codes));
      return f;
    };
    FinalInputs in;
    in.train_dt_path = (dir / "train_dt.bin").string();
    in.valid_dt_path = (dir / "valid_dt.bin").string();
    in.test_dt_path = (dir / "test_dt.bin").string();
    storage::write_dataframe(coded(frame(60, 0, true)), in.train_dt_path);
    storage::write_dataframe(coded(frame(20, 60, true)), *in.valid_dt_path);
    storage::write_dataframe(coded(frame(15, 5, true)), *in.test_dt_path);
    in.context = context_;
    in.experiment_id = "exp1";
    in.tmp_dir = dir.string();
    in.best_individual = std::move(ind);
    in.target = "y";
    in.num_classes = 2;
    in.labels = std::move(labels);
    in.classification = true;
    in.score_f_name = "AUC";
    in.maximize = true;
    in.param = Value::dict({{Value("booster"), Value("ftrl")}});
    return in;
  }

  // A classification's target step knows `fitted_on` (the labels by default;
  // the search fits it on the driver's codes).
  evolution::IndividualPtr individual(bool classes, std::optional<fk::Column> fitted_on = std::nullopt) {
    pool_ =
        std::make_unique<genes::GenePool>(genes::GenePool::make({.nclasses = classes ? 2 : 1,
                                                                 .interpretability = 5,
                                                                 .col_dict = columns_,
                                                                 .train_shape = genes::TrainShape{80, 2}}));
    std::shared_ptr<transformers::TargetStep> te;
    if (classes) {
      auto le = std::make_shared<transformers::LabelEncoder>();
      le->fit(fitted_on ? *fitted_on : fk::Column::from_strings({"no", "yes"}));
      te = le;
    } else {
      te = std::make_shared<testing::IdentityTarget>();
    }
    auto ind = evolution::Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns_),
                                            .num_classes = classes ? 2 : 1,
                                            .genepool = pool_.get(),
                                            .target = std::string("y"),
                                            .target_transform = te,
                                            .activate = false,
                                            .seed = 3,
                                            .accuracy = 5,
                                            .time_tolerance = 5,
                                            .interpretability = 5,
                                            .train_shape = genes::TrainShape{80, 2}});
    ind->genome.add(
        std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                      ValueMap{{Value("num_cols"), Value::list({Value("x1")})},
                                               {Value("output_features_to_drop"), Value::list()}}),
        "", false);
    ind->set_special_parms(Value::dict({{Value("booster"), Value("ftrl")}}));
    ind->set_optimal_n_estimators({3, 4});
    return ind;
  }

  // Training rows 0..59, validation rows 60..79 (concatenated), test 15 rows.
  FinalPipelineArgs args(bool classes, bool with_valid, bool with_test) {
    fk::Frame train = frame(60, 0, classes);
    if (with_valid) train.rbind_inplace({frame(20, 60, classes)});
    const std::string train_path = (tmp_ / "train.bin").string();
    storage::write_dataframe(train, train_path);
    FinalPipelineArgs a;
    a.context = context_;
    a.param = Value::dict({{Value("booster"), Value("ftrl")},
                           {Value("early_stopping_rounds"), Value(5)},
                           {Value("n_gpus"), Value(0)}});
    a.best_individual = individual(classes);
    a.population = {a.best_individual};
    a.target = "y";
    a.num_classes = classes ? 2 : 1;
    a.classification = classes;
    if (classes) a.labels = std::vector<std::string>{"no", "yes"};
    a.train_df_path = train_path;
    a.orig_train_y = fk::column_to_ndarray(train.column("y"));
    a.score_f_name = classes ? "AUC" : "RMSE";
    a.maximize = classes;
    a.unfitted_pipeline_path = (tmp_ / "unfitted_pipeline.pickle").string();
    a.fitted_model_path = (tmp_ / "fitted_model.pickle").string();
    if (with_valid) {
      a.valid_shape = FinalShape{20, 3};
      FinalFold fold;
      for (std::int64_t i = 0; i < 60; ++i) fold.first.push_back(i);
      for (std::int64_t i = 60; i < 80; ++i) fold.second.push_back(i);
      a.ensemble_folds = FinalFoldSets{{fold}};
    }
    if (with_test) {
      const fk::Frame test = frame(15, 5, classes);
      a.test_dt_path = (tmp_ / "test.bin").string();
      storage::write_dataframe(test, *a.test_dt_path);
      a.test_shape = FinalShape{15, 3};
      a.orig_test_y = fk::column_to_ndarray(test.column("y"));
    }
    a.tmp_dir = tmp_.string();
    a.input_features = {"x2", "x1"};
    a.input_dtypes = {{"x2", "real"}, {"x1", "real"}};
    a.accuracy = 1;
    a.genes_collection = Value::dict({{Value("features_created"), Value::list()}});
    a.progress = [this](std::string_view type, std::string_view message) {
      progress_.push_back(std::string(type) + ": " + std::string(message));
    };
    write_unfitted_pipeline(*a.best_individual, a.unfitted_pipeline_path, a.seed, context_);
    return a;
  }

  genes::ColumnMap columns_{{"numeric", {"x1", "x2"}}};
  std::unique_ptr<genes::GenePool> pool_;
  fs::path work_, tmp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
  std::vector<std::string> progress_;
};

TEST_F(FinalPipeline, RegressionWithValidationAndTest) {
  // Eight threads to share: the final fit of 80 rows takes the data size's share of them.
  utils::set_thread_allowance([] { return 8; });
  struct Restore {
    ~Restore() {
      utils::set_thread_allowance([] { return host::max_threads(); });
    }
  } restore;
  FinalPipelineArgs a = args(false, true, true);
  // The experiment's chosen transform (the unit box by default) as the target step.
  a.best_individual->target_transformer = regression_target_step(nullptr);
  write_unfitted_pipeline(*a.best_individual, a.unfitted_pipeline_path, a.seed, context_);
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  // The final model's class has no parameter or transform cells in the
  // description (a described class shows the transform without its prefix).
  const std::string description = read_text(tmp_ / "ensemble_model_description.json");
  EXPECT_NE(description.find("\"Target Transformer\": {\n        \"0\": \"\"\n"), std::string::npos)
      << description;
  EXPECT_EQ(description.find("TargetTransformer_"), std::string::npos) << description;
  // The fit kept the parameters of the validation case and set the thread count.
  const ValueMap& p = a.param.as_dict();
  EXPECT_TRUE(p.contains(Value("early_stopping_rounds")));
  EXPECT_FALSE(p.contains(Value("num_parallel_tree")));  // a family without trees keeps its map
  EXPECT_EQ(p.at(Value("n_jobs")), Value(std::int64_t{utils::optimal_nthreads_xgb({80, 2})}));
  EXPECT_GT(p.at(Value("n_jobs")).as_int(), 1);
  EXPECT_EQ(r.model_type, "FTRLModel");
  for (const char* f :
       {"fitted_model.pickle", "unfitted_pipeline.pickle", "valid_preds.csv", "valid_preds.bin",
        "test_preds.csv", "test_preds.bin", "experiment_pipeline_original_required_columns.json",
        "ensemble.txt", "ensemble_description.txt", "ensemble_model_description.json",
        "ensemble_model_params.json", "ensemble_model_extra_description.json", "ensemble_scores.json"})
    EXPECT_TRUE(fs::exists(tmp_ / f)) << f;
  EXPECT_FALSE(fs::exists(tmp_ / "train_preds.csv"));
  // The schema file keeps the listed order and adds the target's type.
  EXPECT_EQ(read_text(tmp_ / "experiment_pipeline_original_required_columns.json"),
            "{\"x2\": \"real\", \"x1\": \"real\", \"y\": \"real\"}");
  const fk::Frame valid = storage::open_dt((tmp_ / "valid_preds.bin").string());
  EXPECT_EQ(valid.names(), std::vector<std::string>{"y"});
  EXPECT_EQ(valid.nrows(), 20u);
  EXPECT_EQ(storage::open_dt((tmp_ / "test_preds.bin").string()).nrows(), 15u);
  ASSERT_TRUE(r.valid_score && r.test_score);
  EXPECT_LT(*r.valid_score, 0.05);  // the line fits up to the wiggle
  EXPECT_LT(*r.test_score, 0.05);
  EXPECT_EQ(r.valid_score_dict.at(Value("RMSE")), Value(*r.valid_score));
  EXPECT_EQ(r.more_dict.at(Value("validation")), Value("external"));
  EXPECT_NE(r.valid_score_msg.find("optimized: RMSE = "), std::string::npos);
  ASSERT_TRUE(r.final_individual);
  EXPECT_NE(r.final_individual, a.best_individual);
  EXPECT_EQ(r.final_individual->score(), r.valid_score);
  EXPECT_FALSE(a.best_individual->score());
  // No temporary file of the workers or of the holdout is left.
  EXPECT_TRUE(files_with_prefix(work_, "fone_").empty());
  EXPECT_TRUE(files_with_prefix(work_, "pone_").empty());
  EXPECT_TRUE(files_with_prefix(work_, "holdp_").empty());
  const std::string report = read_text(tmp_ / "ensemble.txt");
  EXPECT_EQ(
      report.rfind(
          "Pipeline Description: Final FTRLModel pipeline with ensemble_level=0 transforming 2 original "
          "features -> 1 features in each of 1 models each fit on external validation set.\n",
          0),
      0u)
      << report;
  EXPECT_EQ(read_text(tmp_ / "ensemble_description.txt"), report.substr(0, report.find('\n') + 1));
  EXPECT_NE(report.find("Final test scores +/- standard deviation"), std::string::npos);
  // A regression has no threshold statistics, gains or confusion matrices.
  for (const char* title : {"ROC metrics on", "Gains/Lift table on", "Confusion matrix on"})
    EXPECT_EQ(report.find(title), std::string::npos) << title;
  EXPECT_TRUE(files_with_prefix(tmp_, "ensemble_roc_").empty());
  EXPECT_TRUE(files_with_prefix(tmp_, "ensemble_gains_").empty());
  EXPECT_TRUE(files_with_prefix(tmp_, "ensemble_confusion_matrix").empty());
  EXPECT_EQ(progress_.front(), "update: Training final scoring pipeline...");
  EXPECT_EQ(progress_.back(), "update: Writing final model information...");
}

TEST_F(FinalPipeline, BinaryClassificationWritesOneColumnPerLabel) {
  FinalPipelineArgs a = args(true, true, true);
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  for (const char* f : {"valid_preds.bin", "test_preds.bin"}) {
    const fk::Frame preds = storage::open_dt((tmp_ / f).string());
    ASSERT_EQ(preds.names(), (std::vector<std::string>{"y.no", "y.yes"})) << f;
    const fk::NdArray m = fk::NdArray::from_frame(preds);
    for (std::size_t i = 0; i < m.rows(); ++i) EXPECT_NEAR(m.get(i, 0) + m.get(i, 1), 1.0, 1e-12);
  }
  ASSERT_TRUE(r.valid_score);
  EXPECT_GT(*r.valid_score, 0.9);  // AUC of a separable target
  EXPECT_TRUE(r.more_dict.contains(Value("valid_threshold")));
  for (const char* f : {"ensemble_roc_with_validation.json", "ensemble_roc_test.json",
                        "ensemble_confusion_matrix_with_validation.json", "ensemble_gains_test.json"})
    EXPECT_TRUE(fs::exists(tmp_ / f)) << f;
  // The validation sections in their order: ROC, gains, then the confusion matrices; the scores close it.
  const std::string report = read_text(tmp_ / "ensemble.txt");
  const std::string valid = "validation (internal or external holdout(s))";
  std::size_t at = 0;
  for (const std::string& title :
       {"ROC metrics on " + valid + " data:\n", std::string("ROC metrics on test data:\n"),
        "Gains/Lift table on " + valid + " data:\n", std::string("Gains/Lift table on test data:\n"),
        "Confusion matrix on " + valid + " data:\n",
        "\nDetailed confusion matrix statistics on " + valid + " data:\n",
        std::string("Confusion matrix on test data:\n"), std::string("| Scorer ")}) {
    const std::size_t next = report.find(title, at);
    ASSERT_NE(next, std::string::npos) << title << report;
    at = next + title.size();
  }
  EXPECT_EQ(report.find("ensemble_fold_data"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp_ / "ensemble_fold_data.json"));
  EXPECT_EQ(r.more_dict.at(Value("validation")), Value("external"));
  EXPECT_NE(r.valid_score_msg.find("\nFinal validation scores (external holdout) +/- stddev:"),
            std::string::npos);
}

TEST_F(FinalPipeline, TestFrameScoringKeepsTheFloatTypeAndNamesTheStoredTypes) {
  FinalPipelineArgs a = args(true, false, false);
  make_final_scoring_pipeline(a);
  const auto model = load_model_file(a.fitted_model_path, context_);
  fk::Frame rows = frame(15, 5, true);
  rows.delete_column("y");
  const std::vector<std::string> labels{"no", "yes"};
  for (const fk::DType t : {fk::DType::float32, fk::DType::float64}) {
    const metrics::ScopedDtypeGlobal precision(t);
    const fk::NdArray p =
        score_test_framekit_frame(*as_final_model(model), rows, labels, true, false, false, {});
    ASSERT_EQ(p.shape(), (fk::Shape{15, 2}));
    EXPECT_EQ(p.dtype(), t);
    // One minus the second column, computed in that type.
    for (std::size_t i = 0; i < 15; ++i)
      EXPECT_EQ(p.get(i, 0), t == fk::DType::float32 ? double(1.0f - float(p.get(i, 1))) : 1 - p.get(i, 1));
  }
  // Types of another form are named as stored.
  for (const Value& bad : {Value::list({Value("x1")}), Value()}) {
    model->dtypes = bad;
    try {
      score_test_framekit_frame(*as_final_model(model), rows, labels, true, false, false, {});
      ADD_FAILURE() << "no error";
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), "Invalid dtypes for model FTRLModel: " + core::py_str(bad));
    }
  }
}

TEST_F(FinalPipeline, ANetworkTrainsForTheSearchsEpochsWithOrWithoutValidationData) {
  // The tests' family stands in for the network: only the parameters it is built with matter.
  models::set_model_factory(
      "TensorFlowModel",
      [](std::shared_ptr<system::RundriverRuntimeContext> ctx, const std::optional<std::string>& pipe,
         models::Names tf, const ValueMap& kw) -> std::unique_ptr<models::MainModel> {
        return std::make_unique<testing::LineGlm>(std::move(ctx), pipe, std::move(tf), kw);
      });
  struct Unset {
    ~Unset() { models::set_model_factory("TensorFlowModel", nullptr); }
  } unset;
  for (const bool with_valid : {false, true}) {
    SCOPED_TRACE(with_valid);
    FinalPipelineArgs a = args(false, with_valid, false);
    a.param.as_dict().set("booster", "tensorflow");
    make_final_scoring_pipeline(a);
    // The ceiling of the mean of the best individual's counts (3 and 4).
    const Value p = load_model_file(a.fitted_model_path, context_)->params;
    EXPECT_EQ(p.get(Value("epochs")), Value(4));
    EXPECT_EQ(p.get(Value("early_stopping_rounds")), Value(5));
    EXPECT_FALSE(p.contains(Value("num_parallel_tree")));
  }
}

TEST_F(FinalPipeline, XGBoostWithoutValidationFitsAllRowsAndScoresNothing) {
  FinalPipelineArgs a = args(false, false, false);
  a.param = Value::dict({{Value("booster"), Value("gbtree")},
                         {Value("objective"), Value("reg:squarederror")},
                         {Value("n_estimators"), Value(50)},
                         {Value("max_depth"), Value(3)},
                         {Value("early_stopping_rounds"), Value(5)},
                         {Value("n_gpus"), Value(0)}});
  a.best_individual->set_special_parms(Value::dict({{Value("booster"), Value("gbtree")}}));
  a.best_individual->set_score(0.25);
  a.best_individual->set_score_sd(0.01);
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  EXPECT_EQ(r.model_type, "XGBoostModel");
  // The iteration count comes from the search (mean 3.5, rounded up); early stopping goes.
  EXPECT_EQ(a.param.as_dict().at(Value("n_estimators")), Value(4));
  EXPECT_FALSE(a.param.as_dict().contains(Value("early_stopping_rounds")));
  EXPECT_EQ(a.param.as_dict().at(Value("num_parallel_tree")), Value(1));
  EXPECT_FALSE(r.valid_score);
  EXPECT_FALSE(r.test_score);
  EXPECT_TRUE(r.prediction_files.empty());
  EXPECT_TRUE(fs::exists(tmp_ / "fitted_model.pickle"));
  // The booster's importance reached the final individual, and its files the working directory.
  ASSERT_TRUE(r.final_individual->importance());
  EXPECT_FALSE(r.final_individual->importance()->origs.empty());
  EXPECT_FALSE(files_with_prefix(work_, "ensemble_").empty());
  const std::string report = read_text(tmp_ / "ensemble.txt");
  EXPECT_NE(report.find("Final XGBoostModel pipeline"), std::string::npos);
  EXPECT_NE(report.find("each fit on full training data (i.e. no hold-out)"), std::string::npos);
  EXPECT_NE(report.find("Final (best individual) validation scores"), std::string::npos);
  // The stored booster predicts in a worker.
  const fk::Frame X = frame(5, 3, false);
  EXPECT_EQ(predict_one(context_, nullptr, false, "XGBoostModel", a.fitted_model_path, &X).rows(), 5u);
}

TEST_F(FinalPipeline, UnusableTestRowsAreWrittenButNotScored) {
  FinalPipelineArgs a = args(true, true, true);
  // No test row has a training label.
  a.orig_test_y = fk::NdArray::from_strings(fk::NdArray::StrVec(15, std::optional<std::string>("maybe")));
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  EXPECT_EQ(storage::open_dt((tmp_ / "test_preds.bin").string()).nrows(), 15u);
  EXPECT_FALSE(r.test_score);
  EXPECT_NE(
      std::find(progress_.begin(), progress_.end(),
                "warning: Cannot compute test set score: test set contains no rows with non-missing target "
                "or with class labels that match the training set, or all weights == 0"),
      progress_.end());
}

// A test frame the fitted pipeline cannot read (here a text column where
// the model reads numbers) ends the final pipeline with the prediction's
// error; the fitted model's file stays, no test prediction file is written.
TEST_F(FinalPipeline, UnreadableTestDataEndTheFinalPipeline) {
  FinalPipelineArgs a = args(true, true, true);
  fk::Frame test = storage::open_dt(*a.test_dt_path);
  test.set_column("x1", fk::Column::from_strings(std::vector<std::string>(15, "abc")));
  storage::write_dataframe(test, *a.test_dt_path);
  EXPECT_ANY_THROW(make_final_scoring_pipeline(a));
  EXPECT_TRUE(fs::exists(a.fitted_model_path));
  EXPECT_FALSE(fs::exists(tmp_ / "test_preds.bin"));
  EXPECT_EQ(std::find(progress_.begin(), progress_.end(), "update: Writing final model information..."),
            progress_.end());
}

TEST_F(FinalPipeline, RefusesStackedEnsemblesAndBadLevels) {
  FinalPipelineArgs a = args(false, true, false);
  a.ensemble_level = 1;
  VZ_EXPECT_RAISED_FROM(make_final_scoring_pipeline(a), NotImplementedError);
  a.ensemble_level = 5;
  VZ_EXPECT_RAISED_FROM(make_final_scoring_pipeline(a), ValueError);
  EXPECT_FALSE(fs::exists(tmp_ / "fitted_model.pickle"));
}

TEST_F(FinalPipeline, StackedLevelRetrainsTreeBaseModelsWithTheLevelsTreesRateAndStopping) {
  set("max_nestimators", Value(999));
  set("min_learning_rate_final", Value(0.01));
  set("max_learning_rate", Value(0.5));
  FinalPipelineArgs a = args(true, false, false);
  const auto params = [](const char* booster) {
    return Value::dict({{Value("booster"), Value(booster)},
                        {Value("n_estimators"), Value(600)},
                        {Value("learning_rate"), Value(0.15)},
                        {Value("early_stopping_rounds"), Value(5)},
                        {Value("early_stopping_threshold"), Value(0.001)}});
  };
  // The search's maps: few rounds of patience at a coarse rate.
  std::vector<evolution::IndividualPtr> population;
  for (const char* booster : {"gbtree", "lightgbm", "gblinear"}) {
    population.push_back(a.best_individual->deepcopy());
    population.back()->set_special_parms(params(booster));
  }
  a.population = population;
  a.ensemble_level = 2;
  std::vector<Value> seen;
  set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
    for (const auto& ind : r.args->population) seen.push_back(ind->special_parms().deep_copy());
    throw RuntimeError("recorded");
  });
  VZ_EXPECT_RAISED_FROM(make_final_scoring_pipeline(a), RuntimeError);
  set_fit_ensemble(nullptr);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].get(Value("n_estimators")).as_int(), 599);
    EXPECT_DOUBLE_EQ(seen[i].get(Value("learning_rate")).as_double(), 0.04);
    EXPECT_EQ(seen[i].get(Value("early_stopping_rounds")).as_int(), 100);
    EXPECT_EQ(seen[i].get(Value("early_stopping_threshold")).as_double(), 0.0);
  }
  EXPECT_TRUE(core::py_equal(seen[2], params("gblinear")));
  // The caller's individuals carry the values on.
  EXPECT_EQ(population[0]->special_parms().get(Value("n_estimators")).as_int(), 599);
}

TEST_F(FinalPipeline, StoredModelIsMovableAndPredictsInAWorkerProcess) {
  set("use_dummy_pool_onetask", Value(false));
  FinalPipelineArgs a = args(false, true, false);
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  ASSERT_TRUE(r.valid_score);
  // The model file holds no path: moved elsewhere it predicts the same.
  const fs::path moved = dir_ / "elsewhere" / "model.pickle";
  fs::create_directories(moved.parent_path());
  fs::rename(a.fitted_model_path, moved);
  fs::remove(a.unfitted_pipeline_path);
  const fk::Frame X = frame(5, 3, false);
  const fk::NdArray preds = predict_one(context_, nullptr, false, "FTRLModel", moved.string(), &X);
  ASSERT_EQ(preds.rows(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(preds.get(i), fk::column_to_ndarray(X.column("y")).get(i), 0.05);
  // Given a path, the caller's file stays; given a frame, no temporary file is left.
  const std::string xpath = (dir_ / "x.bin").string();
  storage::write_dataframe(X, xpath);
  predict_one(context_, nullptr, false, "FTRLModel", moved.string(), xpath);
  EXPECT_TRUE(fs::exists(xpath));
  EXPECT_TRUE(files_with_prefix(work_, "pone_").empty());
  // A file that is no stored model is refused by name.
  EXPECT_THROW(predict_one(context_, nullptr, false, "FTRLModel", xpath, &X), Error);
  EXPECT_TRUE(files_with_prefix(work_, "pone_").empty());
}

TEST_F(FinalPipeline, AFitThatLeavesACountUnsetFailsAndTheStoredModelStaysUnfitted) {
  const std::string pipeline = args(false, false, false).unfitted_pipeline_path;
  fk::Frame X = frame(30, 0, false);
  const fk::NdArray y = fk::column_to_ndarray(X.column("y"));
  X.delete_column("y");
  const std::string path = (dir_ / "fitted.pickle").string();
  struct Case {
    const char* what;
    std::optional<std::string> pipeline;
    bool no_iterations;
    const char* message;
  } cases[] = {
      {.what = "no iteration count",
       .pipeline = pipeline,
       .no_iterations = true,
       .message = "%d format: a real number is required, not NoneType"},
      // Without a feature pipeline the fit names no transformed features.
      {.what = "no feature list",
       .pipeline = std::nullopt,
       .no_iterations = false,
       .message = "object of type 'NoneType' has no len()"},
      {.what = "both", .pipeline = pipeline, .no_iterations = false, .message = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueMap kw{{Value("n_gpus"), Value(0)}};
    if (c.no_iterations) kw.set("test_no_iterations", true);
    testing::LineGlm model(context_, c.pipeline, std::nullopt, kw);
    const FitOneRequest fr{.context = context_, .model = &model, .X = &X, .y = y, .fitted_model_path = path};
    if (*c.message == '\0') {
      const FitOneResult r = fit_one(fr);
      EXPECT_EQ(r.model_wrap->best_iterations.value_or(0), 1);
      EXPECT_TRUE(load_model_file(path, context_)->fitted);
      continue;
    }
    try {
      fit_one(fr);
      ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_FALSE(load_model_file(path, context_)->fitted);
  }
  // A worker keyword that names one of the fit's own arguments.
  testing::LineGlm model(context_, pipeline, std::nullopt, ValueMap{{Value("n_gpus"), Value(0)}});
  FitOneRequest twice{.context = context_, .model = &model, .X = &X, .y = y, .fitted_model_path = path};
  twice.kwargs.set("eval_set", Value());
  try {
    fit_one(twice);
    ADD_FAILURE() << "no error";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "fit() got multiple values for keyword argument 'eval_set'");
  }
  EXPECT_FALSE(load_model_file(path, context_)->fitted);
}

// The fit worker reads a weight, target or evaluation path that names no
// file as an object load does: it fails at once, an empty path included,
// and writes nothing; only an absent path means "no input".
TEST_F(FinalPipeline, TheFitWorkerFailsAtOnceOnAnInputPathWithoutAFile) {
  register_final_tasks();
  const std::string pipeline = args(false, false, false).unfitted_pipeline_path;
  fk::Frame X = frame(30, 0, false);
  const fk::NdArray y = fk::column_to_ndarray(X.column("y"));
  X.delete_column("y");
  const std::string mp = (dir_ / "m.bin").string(), wp = (dir_ / "mw.bin").string(),
                    xp = (dir_ / "x.bin").string(), yp = (dir_ / "y.bin").string();
  storage::write_dataframe(X, xp);
  storage::write_dataframe(fk::to_frame(y), yp);
  const Value missing((dir_ / "none.bin").string());
  const struct {
    const char* what;
    Value y, w, es;
  } cases[] = {
      {.what = "empty weight path", .y = Value(yp), .w = Value(""), .es = Value()},
      {.what = "missing target", .y = missing, .w = Value(), .es = Value()},
      {.what = "missing evaluation targets", .y = Value(yp), .w = Value(), .es = Value::tuple({Value(xp), missing})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LineGlm model(context_, pipeline, std::nullopt, ValueMap{{Value("n_gpus"), Value(0)}});
    save_model_file(model, mp);
    pools::TaskCall call;
    call.args = Value::tuple({Value(mp), Value(wp), Value(xp), c.y, c.w, c.es, Value(), Value::dict({})});
    try {
      pools::find_task("fit_one_subprocess")(call);
      ADD_FAILURE() << "no error";
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(e.message(), "");
    }
    EXPECT_FALSE(fs::exists(wp));
    EXPECT_FALSE(load_model_file(mp, context_)->fitted);
  }
}

// The model handed back is the fitted model with its live learner taken
// out, nothing serialised for it: a family that keeps its learner live only
// hands back none, while the model file holds it whole.
TEST_F(FinalPipeline, TheReturnedModelKeepsOnlyTheLearnerBytesItsFamilyKept) {
  const std::string pipeline = args(false, false, false).unfitted_pipeline_path;
  fk::Frame X = frame(30, 0, false);
  const fk::NdArray y = fk::column_to_ndarray(X.column("y"));
  X.delete_column("y");
  const std::string path = (dir_ / "fitted.pickle").string();
  testing::LineGlm model(context_, pipeline, std::nullopt, ValueMap{{Value("n_gpus"), Value(0)}});
  const FitOneResult r =
      fit_one({.context = context_, .model = &model, .X = &X, .y = y, .fitted_model_path = path});
  EXPECT_TRUE(r.model_wrap->fitted);
  EXPECT_EQ(r.model_wrap->model, nullptr);
  EXPECT_FALSE(r.model_wrap->model_bytes.has_value());
  const auto whole = load_model_file(path, context_);
  ASSERT_TRUE(whole->model_bytes.has_value());
  EXPECT_EQ(whole->predict(X).rows(), 30u);
  EXPECT_FALSE(model.fitted);
}

// The fit receives the caller's keywords only: none stays none, and the
// pool's "uses_gpu" joins a map that has some.
TEST_F(FinalPipeline, TheFitGetsUsesGpuOnlyBesideTheCallersOwnKeywords) {
  set("use_dummy_pool_onetask", Value(false));  // the worker pool adds the entry
  const std::string pipeline = args(false, false, false).unfitted_pipeline_path;
  fk::Frame X = frame(30, 0, false);
  const fk::NdArray y = fk::column_to_ndarray(X.column("y"));
  X.delete_column("y");
  const std::string path = (dir_ / "fitted.pickle").string();
  for (const bool given : {false, true}) {
    testing::LineGlm model(context_, pipeline, std::nullopt,
                           ValueMap{{Value("n_gpus"), Value(0)}, {Value("test_record_kwargs"), Value(true)}});
    FitOneRequest fr{.context = context_, .model = &model, .X = &X, .y = y, .fitted_model_path = path};
    if (given) fr.kwargs.set("verbose_fit", Value(false));
    const FitOneResult r = fit_one(fr);
    const Value* seen = r.model_wrap->params.find("test_fit_kwargs");
    ASSERT_NE(seen, nullptr);
    const auto& names = seen->as_sequence();
    EXPECT_EQ(std::count(names.begin(), names.end(), Value("uses_gpu")), given ? 1 : 0) << core::py_str(*seen);
    EXPECT_EQ(std::count(names.begin(), names.end(), Value("verbose_fit")), given ? 1 : 0);
  }
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// A cell divisor of 0 is a division by zero before any worker starts; the
// fit's input files go, its model file stays.
TEST_F(FinalPipeline, AZeroCellDivisorFailsBeforeTheWorker) {
  set("stalled_time_nrowscols_ref", Value(0));
  ScoreTestSetArgs s{.test_shape = {3, 3},
                     .test_csv_path = (dir_ / "none.csv").string(),
                     .fitted_model_path = (dir_ / "none.pickle").string(),
                     .preds_path = (dir_ / "preds.csv").string(),
                     .target = "y",
                     .labels = std::nullopt};
  try {
    score_test_set(s);
    ADD_FAILURE() << "no error";
  } catch (const ZeroDivisionError& e) {
    EXPECT_EQ(e.message(), "division by zero");
  }
  const std::string pipeline = args(false, false, false).unfitted_pipeline_path;
  fk::Frame X = frame(30, 0, false);
  const fk::NdArray y = fk::column_to_ndarray(X.column("y"));
  X.delete_column("y");
  testing::LineGlm model(context_, pipeline, std::nullopt, ValueMap{{Value("n_gpus"), Value(0)}});
  const std::string path = (dir_ / "fitted.pickle").string();
  EXPECT_THROW(fit_one({.context = context_, .model = &model, .X = &X, .y = y, .fitted_model_path = path}),
               ZeroDivisionError);
  EXPECT_TRUE(fs::exists(path));
  for (const auto& e : fs::directory_iterator(*context_->working_dir))
    EXPECT_NE(e.path().filename().string().rfind("fone_", 0), 0u) << e.path();
}

// A model fitted on a text column "code" that keeps the rows it is asked
// to predict.
class TextColumnModel final : public FinalModel {
 public:
  std::vector<std::string> codes_seen;
  std::string class_name() const override { return "XGBoostModel"; }
  bool has_pred_contribs() const override { return false; }
  bool has_output_margin() const override { return false; }
  std::optional<std::vector<std::string>> orig_cols() const override {
    return std::vector<std::string>{"x1", "code"};
  }
  std::optional<std::map<std::string, std::string>> dtypes() const override {
    return std::map<std::string, std::string>{{"x1", "float64"}, {"code", "object"}};
  }
  std::string dtypes_text() const override { return "{'x1': 'float64', 'code': 'object'}"; }
  std::vector<std::string> transformed_features() const override { return {"x1", "code"}; }
  std::optional<std::vector<std::string>> labels() const override { return std::nullopt; }
  const vexo::VexoExporter& exporter() const override { throw NotImplementedError("no export"); }
  fk::NdArray predict(const fk::Frame& X, bool, bool, bool, bool) override {
    const fk::NdArray codes = fk::column_to_ndarray(X.column("code"));
    for (std::size_t i = 0; i < X.nrows(); ++i) codes_seen.emplace_back(codes.str_at(i).value_or("<NA>"));
    return fk::NdArray::from_vector(std::vector<double>(X.nrows(), 0.0));
  }
};

// Whole numbers in a column the model saw as text reach it as the texts the
// training rows held ("7", not "7.0"), so they are known categories.
TEST_F(FinalPipeline, NumbersInAColumnFittedAsTextKeepTheirTrainingText) {
  TextColumnModel model;
  const fk::Frame rows{{"x1", fk::Column::from_vector(std::vector<double>{0.1, 0.2})},
                       {"code", fk::Column::from_vector(std::vector<std::int64_t>{7, 12})}};
  score_test_framekit_frame(model, rows, std::nullopt, false, false, false, {});
  EXPECT_EQ(model.codes_seen, (std::vector<std::string>{"7", "12"}));
}

// The actual values join the file only from a complete (or wholly empty)
// target column; a partly filled one feeds the kept values instead.
TEST_F(FinalPipeline, TestFileActualsOnlyFromATargetColumnThatIsNotPartlyFilled) {
  FinalPipelineArgs a = args(false, false, false);
  make_final_scoring_pipeline(a);
  const struct {
    const char* csv;
    std::vector<std::string> names;
    double kept;  // first row's prediction when known targets are kept, or NaN when predicted
  } cases[] = {
      {.csv = "x1,x2\n0.1,1\n0.9,2\n", .names = {"y"}, .kept = std::numeric_limits<double>::quiet_NaN()},
      {.csv = "x1,x2,y\n0.1,1,5.5\n0.9,2,6.5\n", .names = {"y", "Actual"}, .kept = std::numeric_limits<double>::quiet_NaN()},
      {.csv = "x1,x2,y\n0.1,1,\n0.9,2,\n", .names = {"y", "Actual"}, .kept = std::numeric_limits<double>::quiet_NaN()},
      {.csv = "x1,x2,y\n0.1,1,5.5\n0.9,2,\n", .names = {"y"}, .kept = 5.5},
  };
  for (const auto& c : cases) {
    const std::string csv = (dir_ / "score.csv").string();
    std::ofstream(csv) << c.csv;
    ScoreTestSetArgs s{.test_shape = {2, 3},
                       .test_csv_path = csv,
                       .fitted_model_path = a.fitted_model_path,
                       .preds_path = (dir_ / "preds.csv").string(),
                       .target = "y",
                       .labels = std::nullopt,
                       .classification = false,
                       .keep_non_missing_actuals = true,
                       .include_actuals = true};
    fs::remove(s.preds_path);
    score_test_set_subprocess(s);
    const fk::Frame p = storage::import_to_dt(s.preds_path);
    EXPECT_EQ(p.names(), c.names) << c.csv;
    const double first = fk::NdArray::from_frame(p.select({"y"})).get(0);
    if (std::isnan(c.kept))
      EXPECT_NE(first, 5.5) << c.csv;
    else
      EXPECT_EQ(first, c.kept) << c.csv;
  }
}

// The prediction column takes the target's safe name while the actual
// values come from the column as the test file names it; the scoring call
// never asks for them; a missing model file fails before anything is
// written.
TEST_F(FinalPipeline, TestFilePredictionsNameTheSafeTargetAndNeedTheModelFile) {
  FinalPipelineArgs a = args(false, false, false);
  make_final_scoring_pipeline(a);
  const std::string csv = (dir_ / "score.csv").string();
  std::ofstream(csv) << "x1,x2,a.b\n0.1,1,5.5\n0.9,2,6.5\n";
  ScoreTestSetArgs s{.test_shape = {2, 3},
                     .test_csv_path = csv,
                     .fitted_model_path = a.fitted_model_path,
                     .preds_path = (dir_ / "preds_ab.csv").string(),
                     .target = "a.b",
                     .labels = std::nullopt,
                     .classification = false,
                     .include_actuals = true};
  score_test_set_subprocess(s);
  const fk::Frame p = storage::import_to_dt(s.preds_path);
  EXPECT_EQ(p.names(), (std::vector<std::string>{"a_b", "Actual"}));
  EXPECT_EQ(fk::NdArray::from_frame(p.select({"Actual"})).get(1), 6.5);
  // Scored in a worker, the file holds the predictions alone, whatever the
  // request asked.
  for (const bool in_process : {true, false}) {
    set("use_dummy_pool_onetask", Value(in_process));
    fs::remove(s.preds_path);
    score_test_set(s);
    EXPECT_EQ(storage::import_to_dt(s.preds_path).names(), std::vector<std::string>{"a_b"}) << in_process;
  }
  set("use_dummy_pool_onetask", Value(true));
  s.fitted_model_path = (dir_ / "no_model.pkl").string();
  s.preds_path = (dir_ / "preds_none.csv").string();
  try {
    score_test_set(s);
    ADD_FAILURE() << "scored without a model";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("No fitted_model_path file " + s.fitted_model_path), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(s.preds_path));
}

TEST_F(FinalPipeline, TestFileScoringKeepsKnownLabelsInLabelOrder) {
  FinalPipelineArgs a = args(true, true, false);
  make_final_scoring_pipeline(a);
  // Three rows: a known "yes", an unknown target, a known "no".
  const std::string csv = (dir_ / "score.csv").string();
  std::ofstream(csv) << "x1,x2,y\n0.1,1,yes\n0.9,2,\n0.95,3,no\n";
  ScoreTestSetArgs s{.test_shape = {3, 3},
                     .test_csv_path = csv,
                     .fitted_model_path = a.fitted_model_path,
                     .preds_path = (dir_ / "preds.csv").string(),
                     .target = "y",
                     .labels = a.labels,
                     .classification = true,
                     .keep_non_missing_actuals = true};
  score_test_set(s);
  const fk::Frame p = storage::import_to_dt((dir_ / "preds.csv").string());
  ASSERT_EQ(p.names(), (std::vector<std::string>{"y.no", "y.yes"}));
  const fk::NdArray m = fk::NdArray::from_frame(p);
  EXPECT_EQ(m.get(0, 0), 0.0);  // "yes" given
  EXPECT_EQ(m.get(0, 1), 1.0);
  EXPECT_GT(m.get(1, 1), 0.5);  // predicted
  EXPECT_LT(m.get(1, 1), 1.0);
  EXPECT_EQ(m.get(2, 0), 1.0);  // "no" given, although the model says "yes"
  EXPECT_EQ(m.get(2, 1), 0.0);
  // Margins are another scale: a model without them refuses, and no file is written.
  s.output_margin = true;
  s.preds_path = (dir_ / "margins.csv").string();
  EXPECT_THROW(score_test_set(s), NotImplementedError);
  EXPECT_FALSE(fs::exists(s.preds_path));
}

// Known targets of a three-class model: each class's code in its columns; a
// class the model does not know is coded as none of them, every column 0.
TEST_F(FinalPipeline, KnownTargetsOfThreeClassesCodeAnUnknownClassAsNone) {
  // The engine's FTRL model in place of the two-class stand-in, for this test.
  models::register_ftrl_model();
  struct Restore {
    ~Restore() { testing::register_line_glm(); }
  } restore;
  fk::Frame X = frame(60, 0, false);
  X.delete_column("y");
  std::vector<double> codes;
  for (std::size_t i = 0; i < X.nrows(); ++i) codes.push_back(static_cast<double>(i % 3));
  const auto model = models::make_model("FTRLModel", context_, std::nullopt, std::nullopt,
                                        ValueMap{{"n_gpus", 0}, {"num_classes", 3}, {"nepochs", 2}});
  model->fit(X, fk::NdArray::from_vector(codes));
  model->dtypes = Value::dict({{Value("x1"), Value("real")}, {Value("x2"), Value("real")}});
  const std::string model_path = (dir_ / "three.pickle").string();
  save_model_file(*model, model_path);
  const std::string csv = (dir_ / "score.csv").string();
  std::ofstream(csv) << "x1,x2,y\n0.1,1,b\n0.9,2,\n0.5,4,d\n";
  ScoreTestSetArgs s{.test_shape = {3, 3},
                     .test_csv_path = csv,
                     .fitted_model_path = model_path,
                     .preds_path = (dir_ / "preds.csv").string(),
                     .target = "y",
                     .labels = std::vector<std::string>{"a", "b", "c"},
                     .classification = true,
                     .keep_non_missing_actuals = true};
  score_test_set(s);
  const fk::Frame p = storage::import_to_dt((dir_ / "preds.csv").string());
  ASSERT_EQ(p.names(), (std::vector<std::string>{"y.a", "y.b", "y.c"}));
  const fk::NdArray m = fk::NdArray::from_frame(p);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(m.get(0, j), j == 1 ? 1.0 : 0.0) << j;  // "b" given
    EXPECT_GT(m.get(1, j), 0.0) << j;                 // predicted
    EXPECT_EQ(m.get(2, j), 0.0) << j;                 // "d": none of the model's classes
  }
  EXPECT_NEAR(m.get(1, 0) + m.get(1, 1) + m.get(1, 2), 1.0, 1e-6);
  // Labels of a real target: a known 2.0 (or 2) is the second class.
  std::ofstream(csv) << "x1,x2,y\n0.1,1,2.0\n0.9,2,\n0.5,4,2\n";
  s.labels = std::vector<std::string>{"1.0", "2.0", "3.0"};
  score_test_set(s);
  const fk::NdArray r = fk::NdArray::from_frame(storage::import_to_dt((dir_ / "preds.csv").string()));
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(r.get(0, j), j == 1 ? 1.0 : 0.0) << j;
    EXPECT_EQ(r.get(2, j), j == 1 ? 1.0 : 0.0) << j;
  }
}

// Known targets go to their label's column in the model's own class order,
// also where sorting the labels as text would swap them ("10" before "9").
TEST_F(FinalPipeline, KnownTargetsFollowTheModelsClassOrderNotTheSortedOne) {
  FinalPipelineArgs a = args(true, false, false);
  make_final_scoring_pipeline(a);
  const std::string csv = (dir_ / "score.csv").string();
  // The last row's class is not one of the model's.
  std::ofstream(csv) << "x1,x2,y\n0.1,1,10\n0.9,2,\n0.95,3,9\n0.5,4,11\n";
  ScoreTestSetArgs s{.test_shape = {4, 3},
                     .test_csv_path = csv,
                     .fitted_model_path = a.fitted_model_path,
                     .preds_path = (dir_ / "preds.csv").string(),
                     .target = "y",
                     .labels = std::vector<std::string>{"9", "10"},
                     .classification = true,
                     .keep_non_missing_actuals = true};
  score_test_set(s);
  const fk::Frame p = storage::import_to_dt((dir_ / "preds.csv").string());
  ASSERT_EQ(p.names(), (std::vector<std::string>{"y.9", "y.10"}));
  const fk::NdArray m = fk::NdArray::from_frame(p);
  EXPECT_EQ(m.get(0, 0), 0.0);  // "10" given: the second class
  EXPECT_EQ(m.get(0, 1), 1.0);
  EXPECT_EQ(m.get(2, 0), 1.0);  // "9" given: the first class
  EXPECT_EQ(m.get(2, 1), 0.0);
  // An unknown class keeps the model's probabilities: with two labels its
  // code would name the first class.
  EXPECT_GT(m.get(3, 1), 0.0);
  EXPECT_LT(m.get(3, 1), 1.0);
  EXPECT_NEAR(m.get(3, 0) + m.get(3, 1), 1.0, 1e-6);
  // A truth-valued target names the labels "False" and "True".
  std::ofstream(csv) << "x1,x2,y\n0.1,1,True\n0.9,2,\n0.95,3,False\n";
  s.labels = std::vector<std::string>{"False", "True"};
  s.preds_path = (dir_ / "truths.csv").string();
  score_test_set(s);
  const fk::NdArray t = fk::NdArray::from_frame(storage::import_to_dt(s.preds_path));
  EXPECT_EQ(t.get(0, 1), 1.0);  // True
  EXPECT_EQ(t.get(2, 0), 1.0);  // False
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// The time bank's minutes and its stop rule: the budget is tested only
// after a split, against the time that split took.
TEST(HoldoutTimeBank, BudgetMinutesAndStopRule) {
  const struct {
    double minutes;
    std::vector<double> splits;
    std::int64_t first_minutes;
    std::size_t done;  // splits run
    bool stopped;      // whether the last of them stopped the loop
  } cases[] = {
      {.minutes = 1, .splits = {40, 40, 40}, .first_minutes = 1, .done = 1, .stopped = true},
      {.minutes = -1, .splits = {40, 40}, .first_minutes = 1440, .done = 2, .stopped = false},
      {.minutes = 0, .splits = {40}, .first_minutes = 1440, .done = 1, .stopped = false},
      {.minutes = 90.5 / 60, .splits = {10, 10}, .first_minutes = 2, .done = 2, .stopped = false},
      // The last split leaves less than it took: the stop still comes.
      {.minutes = 1, .splits = {10, 30}, .first_minutes = 1, .done = 2, .stopped = true},
  };
  for (const auto& c : cases) {
    HoldoutTimeBank bank(c.minutes);
    EXPECT_EQ(bank.minutes_left(), c.first_minutes) << c.minutes;
    std::size_t done = 0;
    bool stopped = false;
    for (const double t : c.splits) {
      ++done;
      if (!bank.spend(t)) {
        stopped = true;
        break;
      }
    }
    EXPECT_EQ(done, c.done) << c.minutes;
    EXPECT_EQ(stopped, c.stopped) << c.minutes;
  }
}

// A time column over the training rows of the test family: row i at time i.
fk::Frame with_time(fk::Frame f) {
  std::vector<std::int64_t> t(f.nrows());
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::int64_t>(i);
  f.set_column("t", fk::Column::from_vector(t));
  return f;
}

std::shared_ptr<genes::TimeSeriesGeneInfo> time_record(const fk::Frame& train, double timebank) {
  auto tsp = std::make_shared<TimeSeriesProperties>(train.select({"t"}), nullptr, "t",
                                                    std::vector<std::string>{"t"});
  auto tsgi = std::make_shared<genes::TimeSeriesGeneInfo>(
      genes::TimeSeriesGeneInfo::make({.dtlabel_encoder = tsp->dtlabel_encoder(),
                                       .tgc = {"t"},
                                       .pred_gap = 0,
                                       .pred_periods = 10,
                                       .lag_sizes = {10},
                                       .lag_feature = "y",
                                       .target = "y",
                                       .tsp = tsp}));
  tsgi->holdout_predictions_timebank = timebank;
  return tsgi;
}

// A time series without validation data: the single model predicts its own
// training rows window by window; rows no window validates stay empty.
TEST_F(FinalPipeline, TimeSeriesModelPredictsItsTrainingRowsOutOfTime) {
  for (const bool classes : {false, true}) {
    for (const double timebank : {-1.0, 0.0}) {
      progress_.clear();
      for (const char* f : {"train_preds.csv", "train_preds.bin"}) fs::remove(tmp_ / f);
      FinalPipelineArgs a = args(classes, false, false);
      const fk::Frame train = with_time(storage::open_dt(a.train_df_path));
      storage::write_dataframe(train, a.train_df_path);
      a.input_features = {"x2", "x1", "t"};
      a.input_dtypes = {{"x2", "real"}, {"x1", "real"}, {"t", "int"}};
      a.tsgi = time_record(train, timebank);
      a.time_column = "t";
      const FinalPipelineResult r = make_final_scoring_pipeline(a);
      if (timebank == 0) {
        EXPECT_TRUE(r.prediction_files.empty());
        EXPECT_FALSE(fs::exists(tmp_ / "train_preds.bin"));
        EXPECT_TRUE(std::none_of(progress_.begin(), progress_.end(), [](const std::string& p) {
          return p.find("Creating holdout predictions") != std::string::npos;
        }));
        continue;
      }
      const auto splits =
          a.tsgi->tsp->n_train_valid_splits(train, a.tsgi->tsp->max_n_splits(nullptr, 0, 10), 0, 10);
      ASSERT_GT(splits.size(), 1u);
      EXPECT_EQ(r.prediction_files.size(), 2u);
      const std::string first = "update: Creating holdout predictions for split 1/" +
                                std::to_string(splits.size()) + " (time bank: 1440 min)";
      EXPECT_NE(std::find(progress_.begin(), progress_.end(), first), progress_.end()) << progress_.front();
      std::set<std::int64_t> validated;
      for (const auto& s : splits) validated.insert(s.front().second.begin(), s.front().second.end());
      for (const char* f : {"train_preds.bin", "train_preds.csv"}) {
        const fk::Frame preds = std::string(f).ends_with(".bin")
                                    ? storage::open_dt((tmp_ / f).string())
                                    : storage::read_data(nullptr, (tmp_ / f).string(), "holdout", false);
        EXPECT_EQ(preds.names(),
                  classes ? (std::vector<std::string>{"y.no", "y.yes"}) : (std::vector<std::string>{"y"}))
            << f;
        ASSERT_EQ(preds.nrows(), 60u) << f;
        const fk::NdArray m = fk::NdArray::from_frame(preds);
        for (std::size_t i = 0; i < m.rows(); ++i) {
          const bool has = !std::isnan(m.get(i, 0));
          EXPECT_EQ(has, validated.contains(static_cast<std::int64_t>(i))) << f << " row " << i;
          if (!has) continue;
          if (classes) {
            EXPECT_NEAR(m.get(i, 0) + m.get(i, 1), 1.0, 1e-12);
          } else {
            // The test family fits y = 2 x1 + 1 closely on every window.
            EXPECT_NEAR(m.get(i, 0), 2 * train.column("x1").get(i).as_double() + 1, 0.05);
          }
        }
      }
    }
  }
}

// With validation data the model is fitted on the first fold's training
// rows: those rows get their out-of-time predictions, beside the validation
// rows' predictions.
TEST_F(FinalPipeline, TimeSeriesModelWithValidationDataPredictsItsFittedRowsOutOfTime) {
  FinalPipelineArgs a = args(false, true, false);
  const fk::Frame train = with_time(storage::open_dt(a.train_df_path));
  storage::write_dataframe(train, a.train_df_path);
  a.input_features = {"x2", "x1", "t"};
  a.input_dtypes = {{"x2", "real"}, {"x1", "real"}, {"t", "int"}};
  const fk::Frame fitted_rows = train.rows(a.ensemble_folds->front().front().first);
  a.tsgi = time_record(fitted_rows, -1);
  a.time_column = "t";
  (void)make_final_scoring_pipeline(a);
  const fk::Frame preds = storage::open_dt((tmp_ / "train_preds.bin").string());
  ASSERT_EQ(preds.nrows(), fitted_rows.nrows());
  const auto splits = a.tsgi->tsp->n_train_valid_splits(fitted_rows.select({"t"}),
                                                        a.tsgi->tsp->max_n_splits(nullptr, 0, 10), 0, 10);
  std::set<std::int64_t> validated;
  for (const auto& sp : splits) validated.insert(sp.front().second.begin(), sp.front().second.end());
  ASSERT_FALSE(validated.empty());
  const fk::NdArray m = fk::NdArray::from_frame(preds);
  for (std::size_t i = 0; i < m.rows(); ++i)
    EXPECT_EQ(!std::isnan(m.get(i, 0)), validated.contains(static_cast<std::int64_t>(i))) << i;
  EXPECT_TRUE(fs::exists(tmp_ / "valid_preds.bin"));
}

// A time bank of one minute and splits of 40 seconds: the first split runs,
// then the step stops and only its validation rows hold predictions.
TEST_F(FinalPipeline, TimeSeriesHoldoutStopsWhenTheTimeBankRunsOut) {
  FinalPipelineArgs a = args(false, false, false);
  const fk::Frame train = with_time(storage::open_dt(a.train_df_path));
  const auto tsgi = time_record(train, 1);
  const fk::Frame X = train.select({"x1", "x2", "t"});
  const fk::NdArray y = fk::column_to_ndarray(train.column("y"));
  const std::optional<fk::NdArray> no_weights;
  int calls = 0;
  const auto files = make_ts_holdout_predictions({.tsgi = tsgi.get(),
                                                  .model_type = "FTRLModel",
                                                  .param = a.param,
                                                  .train_X = &X,
                                                  .train_y = &y,
                                                  .train_w = &no_weights,
                                                  .num_classes = 1,
                                                  .classification = false,
                                                  .tmp_dir = tmp_.string(),
                                                  .target = "y",
                                                  .labels = std::nullopt,
                                                  .context = context_,
                                                  .logger = nullptr,
                                                  .unfitted_pipeline_path = a.unfitted_pipeline_path,
                                                  .kwargs = {},
                                                  .progress = a.progress,
                                                  .clock = [&calls] { return 40.0 * ((calls++ + 1) / 2); }});
  ASSERT_EQ(files.size(), 2u);
  const auto splits = tsgi->tsp->n_train_valid_splits(train, tsgi->tsp->max_n_splits(nullptr, 0, 10), 0, 10);
  ASSERT_GT(splits.size(), 1u);
  EXPECT_EQ(calls, 2);
  const fk::NdArray m = fk::NdArray::from_frame(storage::open_dt(files[1]));
  std::size_t predicted = 0;
  for (std::size_t i = 0; i < m.rows(); ++i) predicted += !std::isnan(m.get(i, 0));
  EXPECT_EQ(predicted, splits.front().front().second.size());
}

TEST(PredictionCheck, ShapesNamesAndCloseness) {
  auto col = [](std::vector<double> v) { return fk::Column::from_vector(v); };
  const fk::Frame preds{{"a", col({1.0, 0.0})}};
  struct Case {
    fk::Frame stored;
    std::string error;  // "" : agree
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {.stored = fk::Frame{{"a", col({1.000005, 0.0})}}, .error = ""},
      {.stored = fk::Frame{{"id", col({7, 8})}, {"a", col({1.0, 0.0})}}, .error = ""},  // leading id dropped
      {.stored = fk::Frame{{"a", col({1.0, 1e-07})}},
       .error = "predictions mismatch:\n[1, a] 0.0\n\n[1, a] 1e-07\n"},
      {.stored = fk::Frame{{"b", col({1.0, 0.0})}}, .error = "column name mismatch \"['a']\" != \"['b']\""},
      {.stored = fk::Frame{{"x", col({1, 1})}, {"y", col({1, 1})}, {"a", col({1.0, 0.0})}},
       .error = "dim mismatch"},
  };
  for (const Case& c : cases) {
    fk::Frame stored = c.stored;
    std::string got;
    try {
      check(preds, stored);
    } catch (const AssertionError& e) {
      got = e.message();
    }
    if (c.error.rfind("column name", 0) == 0)
      EXPECT_EQ(got.rfind("column name mismatch", 0), 0u) << got;
    else
      EXPECT_EQ(got, c.error);
  }
  fk::Frame with_nan{{"a", col({nan, 0.0})}};
  const fk::Frame nan_preds{{"a", col({nan, 0.0})}};
  EXPECT_THROW(check(nan_preds, with_nan), AssertionError);  // NaN is close to nothing
  // Equal infinities are close, opposite ones are not.
  const double inf = std::numeric_limits<double>::infinity();
  const fk::Frame inf_preds{{"a", col({inf, -inf})}};
  fk::Frame same_inf{{"a", col({inf, -inf})}};
  EXPECT_NO_THROW(check(inf_preds, same_inf));
  fk::Frame flipped{{"a", col({-inf, -inf})}};
  EXPECT_THROW(check(inf_preds, flipped), AssertionError);
  // A finite prediction is not close to a stored infinity.
  const fk::Frame finite{{"a", col({5.0, 0.0})}};
  fk::Frame stored_inf{{"a", col({inf, 0.0})}};
  EXPECT_THROW(check(finite, stored_inf), AssertionError);
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// Every message of `in`'s logger from here on, DATA level included.
struct LogLines : logging::Handler {
  std::vector<std::string> messages;
  void emit(const logging::LogRecord& r, const std::string&) override { messages.push_back(r.message); }
};
std::shared_ptr<LogLines> capture_log(FinalInputs& in, const std::string& name) {
  auto lines = std::make_shared<LogLines>();
  auto logger = logging::get_logger(name);
  logger->set_level(logging::log_levels::DATA);
  logger->propagate = false;
  logger->add_handler(lines);
  in.logger = logger;
  return lines;
}

// A RuleFit final model writes its rule table as the report's first step,
// after the final model's information is announced.
TEST_F(FinalPipeline, ARuleFitFinalModelWritesItsRulesWithTheReport) {
  models::register_rulefit_model();
  struct Unregister {
    ~Unregister() { models::set_model_factory("RuleFitModel", nullptr); }
  } unregister;
  FinalPipelineArgs a = args(false, false, false);
  a.param = Value::dict({{Value("booster"), Value("rulefit")},
                         {Value("n_estimators"), Value(5)},
                         {Value("max_depth"), Value(2)},
                         {Value("max_leaves"), Value(0)},
                         {Value("grow_policy"), Value("lossguide")},
                         {Value("n_gpus"), Value(0)}});
  a.best_individual->set_special_parms(Value::dict({{Value("booster"), Value("rulefit")}}));
  a.best_individual->set_score(0.25);
  a.best_individual->set_score_sd(0.01);
  FinalInputs holder;
  const auto lines = capture_log(holder, "final_pipeline_test_rulefit");
  a.logger = holder.logger;
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  ASSERT_EQ(r.model_type, "RuleFitModel");
  EXPECT_TRUE(fs::exists(tmp_ / "rulefit_model.json"));
  const auto& m = lines->messages;
  const auto rules = std::find(m.begin(), m.end(), "Writing out rules from RuleFit model...");
  ASSERT_NE(rules, m.end());
  EXPECT_NE(std::find(m.begin(), rules, std::string("Outputting final model info.")), rules);
}

// The single model's export line comes right after its fit, before the
// time series' holdout predictions.
TEST_F(FinalPipeline, TheExportLineComesBeforeTheTimeSeriesHoldoutPredictions) {
  FinalPipelineArgs a = args(false, false, false);
  const fk::Frame train = with_time(storage::open_dt(a.train_df_path));
  storage::write_dataframe(train, a.train_df_path);
  a.input_features = {"x2", "x1", "t"};
  a.input_dtypes = {{"x2", "real"}, {"x1", "real"}, {"t", "int"}};
  a.tsgi = time_record(train, -1.0);
  a.time_column = "t";
  FinalInputs holder;
  const auto lines = capture_log(holder, "final_pipeline_test_export_order");
  a.logger = holder.logger;
  make_final_scoring_pipeline(a);
  const auto& m = lines->messages;
  const auto exported = std::find_if(m.begin(), m.end(), [](const std::string& l) {
    return l.starts_with("Single final model: Exporting fitted model to ");
  });
  const auto holdout = std::find_if(m.begin(), m.end(), [](const std::string& l) {
    return l.starts_with("Creating holdout predictions for split ");
  });
  ASSERT_NE(exported, m.end());
  ASSERT_NE(holdout, m.end());
  EXPECT_LT(exported - m.begin(), holdout - m.begin());
}

// A classification test set none of whose labels the training data had:
// the warning names both label sets, the test's in natural order.
TEST_F(FinalPipeline, UnscorableTestLabelsAreNamedBesideTheTrainingLabels) {
  FinalPipelineArgs a = args(true, true, true);
  fk::NdArray::StrVec y(15, std::optional<std::string>("maybe"));
  y[1] = "10";
  y[2] = "9";
  y[3] = std::nullopt;
  a.orig_test_y = fk::NdArray::from_strings(y);
  FinalInputs holder;
  const auto lines = capture_log(holder, "final_pipeline_test_labels");
  a.logger = holder.logger;
  EXPECT_FALSE(make_final_scoring_pipeline(a).test_score);
  const auto& m = lines->messages;
  const auto at =
      std::find(m.begin(), m.end(),
                "Cannot compute test set score: test set contains no rows with non-missing target or "
                "with class labels that match the training set, or all weights == 0");
  ASSERT_NE(at, m.end());
  ASSERT_GE(m.end() - at, 3);
  EXPECT_EQ(at[1], "Training set class labels: ['no', 'yes']");
  EXPECT_EQ(at[2], "Test set class labels: ['9', '10', 'maybe']");
}

TEST_F(FinalPipeline, TheGenesDroppedFeaturesAreNamedAtDataLevel) {
  FinalInputs in = driver_inputs(tmp_, {"no", "yes"}, individual(true));
  in.target_is_codes = true;
  // A name the gene never makes: the fit is the same, the list is logged.
  const auto& [id, gene] = *in.best_individual->genome.genes().begin();
  ASSERT_TRUE(evolution::append_to_gene_drop_list(*gene, "9_gone"));
  const auto lines = capture_log(in, "final_pipeline_drops_test");
  fit_final_pipeline(in);
  const std::string expected =
      "Final pipeline had gene " + std::to_string(id) + " with output_features_to_drop: ['9_gone']";
  EXPECT_NE(std::find(lines->messages.begin(), lines->messages.end(), expected), lines->messages.end());
  // The pipeline has no list of its own to name.
  for (const auto& m : lines->messages)
    EXPECT_EQ(m.find("output_features_to_drop_more"), std::string::npos) << m;
}

TEST_F(FinalPipeline, FromTheDriversFrameFilesWithLabelCodes) {
  // The driver's cleaned frames hold the class codes; the predictions name the labels.
  FinalInputs in = driver_inputs(tmp_, {"no", "yes"}, individual(true));
  in.target_is_codes = true;
  const FinalPipelineResult r = fit_final_pipeline(in);
  ASSERT_TRUE(r.valid_score && r.test_score);
  EXPECT_GT(*r.test_score, 0.9);
  EXPECT_EQ(r.fitted_model_path, (tmp_ / "fitted_model.pickle").string());
  EXPECT_TRUE(fs::exists(tmp_ / "unfitted_pipeline.pickle"));
  EXPECT_EQ(storage::open_dt((tmp_ / "test_preds.bin").string()).names(),
            (std::vector<std::string>{"y.no", "y.yes"}));
  // The frame it made for the fit is gone; the driver's files stay.
  EXPECT_TRUE(files_with_prefix(tmp_, "final_train_").empty());
  for (const auto& f : {in.train_dt_path, *in.valid_dt_path, *in.test_dt_path})
    EXPECT_TRUE(fs::exists(f)) << f;
  // The model reads the column its genes take, and scores rows without the
  // noise column no gene reads (as the scoring schema lists the inputs).
  const auto model = load_final_model(r.fitted_model_path, context_);
  EXPECT_EQ(model->orig_cols(), (std::vector<std::string>{"x1"}));
  fk::Frame rows = frame(15, 5, true);
  rows.delete_column("x2");
  rows.delete_column("y");
  const fk::NdArray p =
      score_test_framekit_frame(*model, rows, in.labels, true, false, false, logging::LoggerArg());
  EXPECT_EQ(p.rows(), 15u);
}

// The final model's inputs are the columns the search's whole last
// population reads, also where the best individual reads fewer: the
// required-columns file and the model name a column only another
// individual's gene takes.
TEST_F(FinalPipeline, TheInputsAreTheColumnsOfTheWholeLastPopulation) {
  FinalInputs in = driver_inputs(tmp_, {"no", "yes"}, individual(true));
  in.target_is_codes = true;
  const evolution::IndividualPtr other = in.best_individual->deepcopy();
  other->genome.add(std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                                  ValueMap{{Value("num_cols"), Value::list({Value("x2")})},
                                                           {Value("output_features_to_drop"), Value::list()}}),
                    "", false);
  in.input_population = {in.best_individual, other};
  const FinalPipelineResult r = fit_final_pipeline(in);
  const std::string required = read_text(tmp_ / "experiment_pipeline_original_required_columns.json");
  EXPECT_EQ(required.rfind("{\"x1\": \"real\", \"x2\": \"real\", \"y\": ", 0), 0u) << required;
  EXPECT_EQ(load_final_model(r.fitted_model_path, context_)->orig_cols(), (std::vector<std::string>{"x1", "x2"}));
}

// The driver's frames hold the codes whatever the labels are: labels that
// read like codes (1..k, -1/1, sparse whole numbers) are not taken for
// them, so the validation and test rows all keep their class.
TEST_F(FinalPipeline, LabelsThatReadLikeCodesScoreEveryRow) {
  const std::vector<std::vector<std::string>> label_sets = {{"1", "2"},  {"-1", "1"},       {"0", "1"},
                                                            {"3", "42"}, {"False", "True"}, {"1.5", "2.5"}};
  for (const auto& labels : label_sets) {
    SCOPED_TRACE(labels.front() + "/" + labels.back());
    const fs::path dir = tmp_ / ("labels_" + std::to_string(&labels - label_sets.data()));
    fs::create_directories(dir);
    const FinalInputs in = driver_inputs(
        dir, labels, individual(true, fk::Column::from_vector(std::vector<std::int64_t>{0, 1})));
    const FinalPipelineResult r = fit_final_pipeline(in);
    ASSERT_TRUE(r.valid_score && r.test_score);
    EXPECT_GT(*r.valid_score, 0.9);
    EXPECT_GT(*r.test_score, 0.9);
    EXPECT_EQ(storage::open_dt((dir / "test_preds.bin").string()).names(),
              (std::vector<std::string>{"y." + labels[0], "y." + labels[1]}));
  }
}

// A stand-in for the stacked ensemble: its out-of-fold predictions miss the
// target by a fixed offset on each fold, and it predicts other rows on the
// line the training rows follow.
class OffsetEnsemble final : public FinalEnsemble {
 public:
  fk::NdArray predict(const std::variant<const fk::Frame*, std::string>& X) override {
    if (events) events->push_back("predict");
    const fk::Frame f = std::holds_alternative<std::string>(X) ? storage::open_dt(std::get<std::string>(X))
                                                               : *std::get<const fk::Frame*>(X);
    std::vector<double> out;
    for (std::size_t i = 0; i < f.nrows(); ++i) out.push_back(2 * f.column("x1").get(i).as_double() + 1);
    return fk::NdArray::from_vector(out);
  }
  void remove_models() override {
    if (events) events->push_back("remove_models");
  }
  void save(const std::string& path) const override {
    if (on_save) on_save(path);
  }
  std::vector<std::string>* events = nullptr;
  std::function<void(const std::string&)> on_save;
};

// Three folds of the fixture's 60 rows, each holding out a third in order.
FinalFoldSets three_folds_of_sixty_rows() {
  FinalFoldSets folds(1);
  for (std::int64_t k = 0; k < 3; ++k) {
    FinalFold f;
    for (std::int64_t i = 0; i < 60; ++i) (i / 20 == k ? f.second : f.first).push_back(i);
    folds.front().push_back(std::move(f));
  }
  return folds;
}

// A failing final fit ends the final pipeline with its error and removes
// nothing it wrote: the ensemble's holdout predictions stay.
TEST_F(FinalPipeline, AFailedFinalFitLeavesWhatItWrote) {
  FinalPipelineArgs a = args(false, false, false);
  a.ensemble_level = 1;
  a.ensemble_folds = three_folds_of_sixty_rows();
  set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
    storage::save_obj(models::ndarray_to_value(*r.y), r.holdout_preds_path);
    throw RuntimeError("the meta model could not fit");
  });
  VZ_EXPECT_RAISED_FROM(make_final_scoring_pipeline(a), RuntimeError);
  set_fit_ensemble(nullptr);
  EXPECT_EQ(files_with_prefix(work_, "holdp_").size(), 1u);
}

// The fitted ensemble is stored once its export line is logged, inside the
// guarded fit: a store that fails is logged as a failed final fit.
TEST_F(FinalPipeline, TheStackedEnsembleIsStoredAfterItsExportLine) {
  FinalPipelineArgs a = args(false, false, false);
  a.ensemble_level = 1;
  a.ensemble_folds = three_folds_of_sixty_rows();
  evolution::testing::CollectingLogger log;
  a.logger = log.logger;
  const auto said = [&](const std::string& line) {
    const auto m = log.messages();
    return std::find(m.begin(), m.end(), line) != m.end();
  };
  bool announced = false;
  set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
    storage::save_obj(models::ndarray_to_value(*r.y), r.holdout_preds_path);
    auto e = std::make_unique<OffsetEnsemble>();
    for (std::int64_t i = 0; i < 60; ++i) e->holdout_rows.push_back(i);
    e->on_save = [&](const std::string& path) {
      announced = said("Stacked Ensemble: Exporting fitted model to " + path);
      throw OSError("No space left on device");
    };
    return e;
  });
  VZ_EXPECT_RAISED_FROM(make_final_scoring_pipeline(a), OSError);
  set_fit_ensemble(nullptr);
  EXPECT_TRUE(announced);
  EXPECT_TRUE(said("Exception occurred during fit of the final pipeline"));
  EXPECT_FALSE(said("Completed training of the final scoring pipeline"));
}

// Without validation data a stacked ensemble is scored fold by fold: the
// mean of the fold scores, with the spread between folds as its deviation
// when the folds disagree more than their bootstraps; the per-fold table
// reaches the report, and no test deviation is below the validation one.
TEST_F(FinalPipeline, StackedEnsembleWithoutValidationIsScoredFoldByFold) {
  FinalPipelineArgs a = args(false, false, true);
  a.ensemble_level = 1;
  a.ensemble_folds = three_folds_of_sixty_rows();
  const double offsets[] = {0.0, 0.1, 0.3};
  set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
    std::vector<double> oof;
    for (std::size_t i = 0; i < r.y->rows(); ++i) oof.push_back(r.y->get(i) + offsets[i / 20]);
    storage::save_obj(models::ndarray_to_value(fk::NdArray::from_vector(oof)), r.holdout_preds_path);
    auto e = std::make_unique<OffsetEnsemble>();
    for (std::int64_t i = 0; i < 60; ++i) e->holdout_rows.push_back(i);
    return e;
  });
  std::optional<EnsembleReportInputs> seen;
  set_ensemble_report([&](EnsembleReportInputs& in) { seen = in; });
  const FinalPipelineResult r = make_final_scoring_pipeline(a);
  set_fit_ensemble(nullptr);
  // RMSE of a constant miss is the miss itself, on every bootstrap sample
  // (up to the single precision the predictions are stored in).
  const double mean = (0.0 + 0.1 + 0.3) / 3;
  const double spread =
      std::sqrt((mean * mean + (0.1 - mean) * (0.1 - mean) + (0.3 - mean) * (0.3 - mean)) / 3);
  ASSERT_TRUE(r.valid_score && r.valid_sd);
  EXPECT_NEAR(*r.valid_score, mean, 1e-6);
  EXPECT_NEAR(*r.valid_sd, spread, 1e-6);
  EXPECT_EQ(r.more_dict.at(Value("validation")), Value("internal"));
  ASSERT_TRUE(seen && seen->fold_data);
  const FoldScoreTable& table = *seen->fold_data;
  ASSERT_EQ(table.columns.back(), "RMSE");
  for (const auto& cells : table.cells) ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(table.cells.back()[2].rfind("0.3 +/- ", 0), 0u) << table.cells.back()[2];
  ASSERT_EQ(seen->fold_scores.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(seen->fold_scores[k], offsets[k], 1e-6);
    EXPECT_NEAR(seen->fold_sds[k], 0, 1e-6);
  }
  // The test set lies on the line: its own deviation is tiny, the floor is the validation one.
  ASSERT_TRUE(r.test_score && r.test_sd);
  EXPECT_LT(*r.test_score, 0.05);
  EXPECT_NEAR(*r.test_sd, spread, 1e-6);
  for (const auto& [name, sd] : r.test_sd_dict) {
    if (std::isnan(sd.as_double())) continue;
    EXPECT_GE(sd.as_double(), r.valid_sd_dict.at(name).as_double()) << name.as_string();
  }
  // Each fold of each scorer is announced; an ensemble hands back no single model's parameters.
  for (const char* m :
       {"update: Scoring final pipeline [RMSE Fold#0]...", "update: Scoring final pipeline [R2 Fold#2]..."})
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), m), progress_.end()) << m;
  EXPECT_FALSE(r.xgb_final_params);
}

// A stacked ensemble's fold-model files are removed right after it has
// predicted the test rows, before the final model information; without
// test data they are left alone.
TEST_F(FinalPipeline, StackedFoldModelsAreRemovedAfterTheTestPredictionsOnly) {
  for (const bool with_test : {true, false}) {
    SCOPED_TRACE(with_test);
    FinalPipelineArgs a = args(false, false, with_test);
    a.ensemble_level = 1;
    a.ensemble_folds = three_folds_of_sixty_rows();
    std::vector<std::string> events;
    set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
      storage::save_obj(models::ndarray_to_value(fk::NdArray::from_vector(std::vector<double>(60, 1.0))),
                        r.holdout_preds_path);
      auto e = std::make_unique<OffsetEnsemble>();
      for (std::int64_t i = 0; i < 60; ++i) e->holdout_rows.push_back(i);
      e->events = &events;
      return e;
    });
    set_ensemble_report([&](EnsembleReportInputs&) { events.push_back("report"); });
    make_final_scoring_pipeline(a);
    set_fit_ensemble(nullptr);
    set_ensemble_report(nullptr);
    const std::vector<std::string> want = with_test
                                              ? std::vector<std::string>{"predict", "remove_models", "report"}
                                              : std::vector<std::string>{"report"};
    EXPECT_EQ(events, want);
  }
}

// The stacked ensemble's saved holdout predictions must exist and cover the
// rows it held out; each way of missing them is named.
TEST_F(FinalPipeline, StackedHoldoutPredictionsMustCoverTheHeldOutRows) {
  struct Case {
    bool with_valid;
    std::optional<std::size_t> saved_rows;  // none: nothing saved
    const char* message;
  };
  const Case cases[] = {
      {.with_valid = false,
       .saved_rows = std::nullopt,
       .message = "for ensemble, holdout predictions need to be made"},
      {.with_valid = false,
       .saved_rows = 59,
       .message = "ensemble holdout preds must be made on the full training data via CV"},
      {.with_valid = true,
       .saved_rows = 60,
       .message = "ensemble holdout preds must be made on the validation data"},
  };
  for (const auto& c : cases) {
    FinalPipelineArgs a = args(false, c.with_valid, false);
    a.ensemble_level = 1;
    if (!c.with_valid) {
      a.ensemble_folds = three_folds_of_sixty_rows();
    }
    set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
      if (c.saved_rows)
        storage::save_obj(
            models::ndarray_to_value(fk::NdArray::from_vector(std::vector<double>(*c.saved_rows, 1.0))),
            r.holdout_preds_path);
      auto e = std::make_unique<OffsetEnsemble>();
      for (std::int64_t i = c.with_valid ? 60 : 0; i < (c.with_valid ? 80 : 60); ++i)
        e->holdout_rows.push_back(i);
      return e;
    });
    try {
      make_final_scoring_pipeline(a);
      ADD_FAILURE() << c.message;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    set_fit_ensemble(nullptr);
  }
}

// The driver's ensemble folds (grouped by a fold column, say) are the ones
// the stacked ensemble is fitted on; without them it makes its own.
TEST_F(FinalPipeline, TheDriversEnsembleFoldsReachTheStackedFit) {
  const std::string train = (tmp_ / "train_dt.bin").string();
  storage::write_dataframe(frame(60, 0, false), train);
  FinalInputs in;
  in.context = context_;
  in.tmp_dir = tmp_.string();
  in.best_individual = individual(false);
  in.train_dt_path = train;
  in.target = "y";
  in.score_f_name = "RMSE";
  in.param = Value::dict({{Value("booster"), Value("ftrl")}});
  in.ensemble_level = 1;
  in.num_ensemble_folds = 2;
  FinalFold even, odd;
  for (std::int64_t i = 0; i < 60; ++i) {
    (i % 2 ? odd.second : even.second).push_back(i);
    (i % 2 ? even.first : odd.first).push_back(i);
  }
  std::vector<std::optional<FinalFoldSets>> seen;
  set_fit_ensemble([&](const EnsembleFitRequest& r) -> std::unique_ptr<FinalEnsemble> {
    seen.push_back(r.args->ensemble_folds);
    throw RuntimeError("recorded");
  });
  in.ensemble_folds = FinalFoldSets{{even, odd}};
  VZ_EXPECT_RAISED_FROM(fit_final_pipeline(in), RuntimeError);
  in.ensemble_folds.reset();
  VZ_EXPECT_RAISED_FROM(fit_final_pipeline(in), RuntimeError);
  set_fit_ensemble(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (FinalFoldSets{{even, odd}}));
  ASSERT_TRUE(seen[1]);
  ASSERT_EQ(seen[1]->size(), 1u);
  EXPECT_EQ(seen[1]->front().size(), 2u);  // random folds of its own, two as asked
  EXPECT_NE(seen[1], seen[0]);
}

TEST_F(FinalPipeline, AStackedLevelFromTheDriverFitsTheSingleModelAndSaysSo) {
  // Until the stacked ensemble model is wired in, the asked level reaches the
  // final pipeline and a run there still ends with one fitted model.
  const std::string train = (tmp_ / "train_dt.bin").string();
  storage::write_dataframe(frame(60, 0, false), train);
  FinalInputs in;
  in.context = context_;
  in.tmp_dir = tmp_.string();
  in.best_individual = individual(false);
  in.train_dt_path = train;
  in.target = "y";
  in.score_f_name = "RMSE";
  in.param = Value::dict({{Value("booster"), Value("ftrl")}});
  in.ensemble_level = 2;
  in.num_ensemble_folds = 3;
  const auto lines = capture_log(in, "final_pipeline_level_test");
  const FinalPipelineResult r = fit_final_pipeline(in);
  EXPECT_EQ(r.models_trained, 1);
  EXPECT_TRUE(fs::exists(tmp_ / "fitted_model.pickle"));
  EXPECT_NE(
      std::find(lines->messages.begin(), lines->messages.end(),
                "Stacked ensemble (ensemble_level 2, 3 folds) is not built yet: fitting the single final "
                "model (ensemble_level 0)"),
      lines->messages.end());
  // A level outside 0..4 is still refused by the pipeline.
  in.ensemble_level = 7;
  VZ_EXPECT_RAISED_FROM(fit_final_pipeline(in), ValueError);
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// The result record of a final pipeline fitted into tmp_, scored with
// `score` against a best individual of the search stored beside it.
RundriverReturn finished_record(const FinalPipelineArgs& a, const fs::path& tmp, const char* score) {
  const std::string best_path = (tmp / "best_individual.pickle").string();
  evolution::save_individual(*a.best_individual, best_path);
  return RundriverReturn("exp1", "", {a.best_individual}, 0, best_path, "", 0.8, 0.01, nullptr, nullptr,
                         nullptr, std::nullopt, std::nullopt, nullptr, nullptr, nullptr, score, std::nullopt,
                         tmp.string(), a.unfitted_pipeline_path, a.fitted_model_path, std::nullopt,
                         std::nullopt, a.labels, {}, std::nullopt);
}

// A small tree model: the re-check scores its margins and contributions too.
Value recheck_tree_param() {
  return Value::dict({{Value("booster"), Value("gbtree")},
                      {Value("n_estimators"), Value(5)},
                      {Value("max_depth"), Value(2)},
                      {Value("n_gpus"), Value(0)}});
}

// The re-check of a regression's final pipeline, on its own files.
RecheckArgs regression_recheck(const FinalPipelineArgs& a, const fs::path& tmp) {
  return {.ret = finished_record(a, tmp, "rmse"),
          .test_path = *a.test_dt_path,
          .target = "y",
          .train_path = a.train_df_path,
          .allow_small_data = true};
}

TEST_F(FinalPipeline, RecheckRefitsTheMungingAndComparesStoredTestPredictionsOfATestFileWithoutTheTarget) {
  FinalPipelineArgs a = args(true, true, true);
  a.param = recheck_tree_param();
  make_final_scoring_pipeline(a);
  a.best_individual->set_score(0.9);
  a.best_individual->set_score_sd(0.01);
  const RundriverReturn ret = finished_record(a, tmp_, "auc");
  RecheckArgs r{.ret = ret,
                .test_path = *a.test_dt_path,  // holds the target column
                .target = "y",
                .labels = a.labels,
                .num_classes = 2,
                .logger = nullptr,
                .train_path = a.train_df_path,
                .allow_small_data = true};
  // The test CSV keeps the target, so its round trip is not the test frame
  // without it: nothing is compared, and nothing said.
  const RecheckOutcome with_target = check_ret(r);
  EXPECT_FALSE(with_target.compared);
  EXPECT_EQ(with_target.message, "");
  fk::Frame unlabelled = storage::open_dt(*a.test_dt_path);
  unlabelled.delete_column("y");
  const std::string unlabelled_path = (tmp_ / "test_unlabelled.bin").string();
  storage::write_dataframe(unlabelled, unlabelled_path);
  a.test_dt_path = unlabelled_path;
  r.test_path = unlabelled_path;
  EXPECT_TRUE(check_ret(r).compared);
  auto own_files = [&] {
    std::vector<std::string> all;
    for (const char* p : {"preds.", "test_data.", "train_orig.", "ret_path_", "test_orig."})
      for (auto& f : files_with_prefix(tmp_, p)) all.push_back(f);
    return all;
  };
  EXPECT_TRUE(own_files().empty());
  // The same from the experiment's result record, with the ensemble check;
  // the stored predictions are the record's frame, not its text copy.
  fs::remove(tmp_ / "test_preds.csv");
  const RecheckArgs from_ret = recheck_args(ret, {.train_path = a.train_df_path,
                                                  .test_path = *a.test_dt_path,
                                                  .target = "y",
                                                  .num_classes = 2,
                                                  .allow_small_data = true});
  ASSERT_TRUE(from_ret.check_ensemble);
  EXPECT_EQ(from_ret.check_ensemble->best_score, 0.9);
  EXPECT_TRUE(check_ret(from_ret).compared);
  // The worker reads the record handed to it, not the caller's copy:
  // changed stored predictions are caught, and the data handed to the check
  // stay after the failure, under their fixed names, until a check that ends.
  const std::string stored = ret.test_preds_path();
  const fk::Frame kept = storage::open_dt(stored);
  fk::Frame changed = kept;
  changed.set_column("y.yes", fk::Column::from_vector(std::vector<double>(changed.nrows(), 0.5)));
  storage::write_dataframe(changed, stored);
  EXPECT_THROW(check_ret(r), AssertionError);
  EXPECT_TRUE(fs::exists(tmp_ / "train_orig.bin") && fs::exists(tmp_ / "test_orig.bin"));
  EXPECT_EQ(files_with_prefix(tmp_, "ret_path_").size(), 1u);
  for (const auto& f : files_with_prefix(tmp_, "ret_path_")) fs::remove(tmp_ / f);
  // Nothing stored, or no test data: said so, never passed.
  fs::remove(stored);
  const RecheckOutcome none = check_ret(r);
  EXPECT_FALSE(none.compared);
  EXPECT_NE(none.message.find("not compared"), std::string::npos);
  r.test_path.reset();
  // Without test data no test file is written, nor removed: one left by an
  // earlier call stays.
  std::ofstream(tmp_ / "test_orig.bin") << "earlier";
  const RecheckOutcome no_test = check_ret(r);
  EXPECT_FALSE(no_test.compared);
  EXPECT_NE(no_test.message.find("no test data"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp_ / "test_orig.bin"));
  fs::remove(tmp_ / "test_orig.bin");
  EXPECT_TRUE(own_files().empty()) << own_files().front();
  // The training data file itself is left as it was.
  EXPECT_EQ(storage::open_dt(a.train_df_path).nrows(), 80u);
}

TEST_F(FinalPipeline, RecheckScoresMarginsAndContributionsOfATreeModel) {
  FinalPipelineArgs a = args(false, false, true);
  a.param = recheck_tree_param();
  make_final_scoring_pipeline(a);
  RecheckArgs r = regression_recheck(a, tmp_);
  // Every scoring run passes; the test file holds the target, so nothing is compared.
  const RecheckOutcome out = check_ret(r);
  EXPECT_FALSE(out.compared) << out.message;
  // What the training-data runs do: contributions, one column per feature and the bias.
  const std::string contribs = (tmp_ / "contribs.csv").string();
  score_test_set({.test_shape = {60, 3},
                  .test_csv_path = a.train_df_path,
                  .fitted_model_path = a.fitted_model_path,
                  .preds_path = contribs,
                  .target = "y",
                  .labels = std::nullopt,
                  .classification = false,
                  .output_margin = false,
                  .pred_contribs = true});
  const fk::Frame c = storage::import_to_dt(contribs);
  EXPECT_EQ(c.nrows(), 60u);
  EXPECT_EQ(c.ncols(), 2u);  // the one fitted feature and the bias
}

// A model without margins fails the re-check at its margin run, with the
// scoring's own error.
TEST_F(FinalPipeline, RecheckOfAModelWithoutMarginsFailsAtTheMarginRun) {
  FinalPipelineArgs a = args(false, false, true);  // FTRL gives no margins
  make_final_scoring_pipeline(a);
  RecheckArgs r = regression_recheck(a, tmp_);
  try {
    (void)check_ret(r);
    ADD_FAILURE() << "the re-check passed";
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<NotImplementedError>(e)) << e.what();
    EXPECT_NE(std::string(e.what()).find("Model does not support output_margin=True. Aborting."), std::string::npos)
        << e.what();
  }
}

// The fold and group columns are numbered by their sorted values, and the
// rows of a value too rare for the folds go, the fold column first.
class FinalRecheckData : public testing::EngineTest {};

TEST_F(FinalRecheckData, TrainingDataRecodesFoldAndGroupColumns) {
  std::vector<double> x, y;
  for (int i = 0; i < 12; ++i) {
    x.push_back(i);
    y.push_back(0.5 * i);
  }
  fk::Frame train;
  train.set_column("x", fk::Column::from_vector(x));
  train.set_column("fold",
                   fk::Column::from_strings({"b", "b", "b", "b", "b", "b", "a", "a", "a", "a", "a", "c"}));
  train.set_column("g", fk::Column::from_vector(
                            std::vector<std::int64_t>{20, 20, 20, 10, 10, 30, 10, 10, 10, 20, 20, 10}));
  train.set_column("y", fk::Column::from_vector(y));
  RecheckArgs a{.target = "y",
                .fold_column = "fold",
                .cols_to_group_by = std::vector<std::string>{"g"},
                .num_folds = 2};
  const fk::Frame out = recheck_training_data(train, a, "RMSE");
  auto ints = [&](const char* name) {
    std::vector<std::int64_t> v;
    for (std::size_t i = 0; i < out.nrows(); ++i) v.push_back(out.column(name).get(i).as_int());
    return v;
  };
  EXPECT_EQ(ints("x"), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ints("fold"), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ints("g"), (std::vector<std::int64_t>{1, 1, 1, 0, 0, 0, 0, 0, 1, 1}));
}

// The down-sampling gets the caller's run-time context: an imbalanced binary
// target is then sampled as such, every row of its rare class kept.
TEST_F(FinalRecheckData, DownsamplingSeesTheCallersContext) {
  set("min_num_rows", Value(10));
  std::vector<double> x;
  std::vector<std::string> y;
  for (int i = 0; i < 60; ++i) {
    x.push_back(i);
    y.push_back(i % 12 == 0 ? "yes" : "no");
  }
  const fk::Frame train{{"x", fk::Column::from_vector(x)}, {"y", fk::Column::from_strings(y)}};
  evolution::testing::CollectingLogger log;
  RecheckArgs a{.target = "y",
                .num_classes = 2,
                .logger = log.logger,
                .max_rows = 20,
                .num_folds = 2,
                .context = system::RundriverRuntimeContext::make(dir_.string(), "recheck", dir_.string())};
  const fk::Frame out = recheck_training_data(train, a, "AUC");
  EXPECT_EQ(out.nrows(), 20u);
  std::size_t rare = 0;
  for (std::size_t i = 0; i < out.nrows(); ++i) rare += out.column("y").get(i).as_string() == "yes";
  EXPECT_EQ(rare, 5u);
  const auto said = log.messages();
  EXPECT_NE(std::find(said.begin(), said.end(), "Undersampling for imbalanced binary classification."),
            said.end());
}

TEST(FinalRecheck, TestTargetIsComparedOverItsPresentValues) {
  const std::optional<double> na;
  auto target = [](std::vector<std::optional<double>> v) {
    std::vector<double> d;
    for (const auto& x : v) d.push_back(x.value_or(std::nan("")));
    return fk::Frame{{"y", fk::Column::from_vector(d)}};
  };
  const fk::Frame given = target({1, na, 3, 4});
  struct Case {
    const char* what;
    fk::Frame munged;
    bool kept;
  } cases[] = {
      {.what = "as given", .munged = target({1, na, 3, 4}), .kept = true},
      {.what = "a value changed", .munged = target({1, na, 3, 5}), .kept = false},
      // One more value blanked: the present values no longer pair up.
      {.what = "one blanked", .munged = target({1, na, na, 4}), .kept = true},
      // The same count, paired in order, not by row.
      {.what = "blank moved", .munged = target({1, 3, na, 4}), .kept = true},
      {.what = "shifted", .munged = target({na, 1, 4, 3}), .kept = false},
      {.what = "rows dropped", .munged = target({1, 3}), .kept = true},
  };
  for (const Case& c : cases) EXPECT_EQ(test_target_kept(given, c.munged, "y"), c.kept) << c.what;
  // Integer targets munged to reals keep their values.
  const fk::Frame ints{{"y", fk::Column::from_vector(std::vector<std::int64_t>{1, 2, 3, 4})}};
  EXPECT_TRUE(test_target_kept(ints, target({1, 2, 3, 4}), "y"));
}

TEST(FinalRecheck, FinalModelAgainstTheBestIndividual) {
  struct Case {
    bool maximize;
    double valid, valid_sd, best, best_sd;
    bool good;
  } cases[] = {
      {.maximize = true, .valid = 0.75, .valid_sd = 0.0625, .best = 0.875, .best_sd = 0.0625, .good = true},
      {.maximize = true, .valid = 0.75, .valid_sd = 0.0625, .best = 0.9375, .best_sd = 0.0625, .good = false},
      {.maximize = false, .valid = 1.25, .valid_sd = 0.125, .best = 1.0, .best_sd = 0.0625, .good = false},
      {.maximize = false, .valid = 1.0, .valid_sd = 0.125, .best = 1.0, .best_sd = 0.0625, .good = true},
      {.maximize = true, .valid = std::nan(""), .valid_sd = 0, .best = 0.5, .best_sd = 0, .good = false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(final_model_is_good(c.maximize, c.valid, c.valid_sd, c.best, c.best_sd), c.good)
        << c.valid << " vs " << c.best;
}

TEST_F(FinalPipeline, ValidationScoreFallsBackToTheBestIndividualOnlyWhenMissing) {
  auto best = individual(true);
  best->set_score(0.8125);
  best->set_score_sd(0.03125);
  const FinalValidScore none = final_valid_score(std::nullopt, std::nullopt, *best, nullptr);
  ASSERT_TRUE(none.score && none.sd);
  EXPECT_EQ(*none.score, 0.8125);
  EXPECT_EQ(*none.sd, 0.03125);
  const FinalValidScore nan = final_valid_score(std::nan(""), 0.0, *best, nullptr);
  EXPECT_EQ(nan.score.value_or(0), 0.8125);
  const FinalValidScore own = final_valid_score(0.5, 0.25, *best, nullptr);
  EXPECT_EQ(own.score.value_or(0), 0.5);
  EXPECT_EQ(own.sd.value_or(0), 0.25);
  // Where the score came from travels with it, for the summary's label.
  EXPECT_TRUE(none.from_search && nan.from_search);
  EXPECT_FALSE(own.from_search);
}

// A score taken from the best individual brings its curves along: ROC and
// gains for a classification, the actual-against-predicted sample for a
// regression; the other kind is left as the final pipeline gave it.
TEST_F(FinalPipeline, FallbackScoreTakesTheBestIndividualsCurves) {
  auto best = individual(true);
  const records::RecordPtr roc = records::empty_roc(), gains = records::empty_gain_lift(),
                           avp = records::empty_act_vs_pred();
  best->set_roc(roc);
  best->set_gainlift(gains);
  best->set_act_vs_pred(avp);
  const ValidCurves final_curves{.roc = records::empty_roc(),
                                 .gains = records::empty_gain_lift(),
                                 .act_vs_pred = records::empty_act_vs_pred()};
  const ValidCurves cls = curves_from_best(final_curves, *best, true);
  EXPECT_EQ(cls.roc, roc);
  EXPECT_EQ(cls.gains, gains);
  EXPECT_EQ(cls.act_vs_pred, final_curves.act_vs_pred);
  const ValidCurves reg = curves_from_best(final_curves, *best, false);
  EXPECT_EQ(reg.roc, final_curves.roc);
  EXPECT_EQ(reg.gains, final_curves.gains);
  EXPECT_EQ(reg.act_vs_pred, avp);
}

}  // namespace
}  // namespace vennelcore::experiment
