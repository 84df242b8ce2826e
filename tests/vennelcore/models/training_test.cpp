// Fit with retries, prediction, importance of a fitted model and the
// fit-predict-importance step, on a small line family and on real boosters.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/error_message.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/models/glm/varimp.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/fit_model.h"
#include "vennelcore/models/training/fit_predict_imp.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/models/training_family.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using testing::Settings;
using Strings = std::vector<std::string>;

// Makes rows with x = i / n + shift and target exactly 2x + 1, so a line fitted on any fold of two
// or more rows has slope 2 and intercept 1 up to rounding. "x" must stay first, since the line
// family reads column 0. The target sits between the features so that cutting it shows in the
// column order, and the weights run 1, 2, 3 as int32 so that a conversion to float32 shows.
fk::Frame fold(std::size_t n, double shift = 0) {
  std::vector<double> x, noise, y;
  std::vector<std::int32_t> w;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(i) / static_cast<double>(n) + shift;
    x.push_back(v);
    noise.push_back(std::sin(static_cast<double>(i)));
    y.push_back(2 * v + 1);
    w.push_back(static_cast<std::int32_t>(i % 3 + 1));
  }
  return fk::Frame{{"x", fk::Column::from_vector(x)},
                   {"target", fk::Column::from_vector(y)},
                   {"noise", fk::Column::from_vector(noise)},
                   {"w", fk::Column::from_vector(w)}};
}

// Gives each test a registered line family, empty records of past fits and a fresh context. The
// records are static, so without the clearing in SetUp the counts of one test would run into the
// next.
class Training : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    testing::register_line_family();
    testing::LineTrainingModel::seen.clear();
    testing::LineTrainingModel::seen_columns.clear();
    context_ = system::RundriverRuntimeContext::make((testing::scratch_dir() / "work").string(), "exp1",
                                                     (testing::scratch_dir() / "tmp").string());
  }
  // Takes back the registration made in SetUp, so the line family does not stand in for
  // "FTRLModel" in tests outside this fixture.
  void TearDown() override { set_model_factory("FTRLModel", nullptr); }
  // Entries in extra are set last and so win over the defaults. The same map picks the model class
  // and becomes the model's parameters, so the booster has to stay "ftrl" for the line family to
  // be built.
  std::unique_ptr<MainModel> line(ValueMap extra = {}) {
    ValueMap kw{{"booster", "ftrl"}, {"n_gpus", 0}, {"num_classes", 1}, {"n_estimators", 10}};
    for (const auto& [k, v] : extra) kw.set(k, v);
    return build_model(get_feature_evolution_model_type(Value::dict(kw)), context_, kw);
  }
  // A line model fitted on 40 rows, which stores its importance table.
  std::unique_ptr<MainModel> fitted_line() {
    auto model = line();
    Value param = Value::dict({{"booster", "ftrl"}});
    fk::Frame train = fold(40);
    std::optional<fk::Frame> valid;
    fit_model(*model, param, "target", std::nullopt, train, valid);
    return model;
  }
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(Training, FitModelCutsTargetAndWeightsAndPassesEarlyStopping) {
  auto model = line();
  // No early_stopping_threshold is given, and the fit must then see null for it.
  Value param = Value::dict({{"booster", "ftrl"}, {"early_stopping_rounds", 5}, {"eval_metric", "rmse"}});
  fk::Frame train = fold(30);
  std::optional<fk::Frame> valid = fold(10, 0.5);
  fit_model(*model, param, "target", std::string("w"), train, valid, {{"extra", 1}});
  EXPECT_TRUE(model->fitted);
  // Asserted rather than expected, because front() on an empty list is undefined.
  ASSERT_EQ(testing::LineTrainingModel::seen.size(), 1u);
  const FitArgs& a = testing::LineTrainingModel::seen.front();
  EXPECT_EQ(testing::LineTrainingModel::seen_columns.front(), (Strings{"x", "noise"}));
  EXPECT_EQ(a.early_stopping_rounds, Value(5));
  EXPECT_TRUE(a.early_stopping_threshold.is_null());
  EXPECT_EQ(a.eval_metric, Value("rmse"));
  ASSERT_TRUE(a.eval_set);
  EXPECT_EQ(a.eval_set->front().X.names(), (Strings{"x", "noise"}));
  EXPECT_EQ(a.eval_set->front().y.dtype_name(), "float32");
  ASSERT_TRUE(a.sample_weight_eval_set);
  EXPECT_EQ(a.kwargs.at("fit_model"), Value(true));
  EXPECT_EQ(a.kwargs.at("extra"), Value(1));
  // The target is gone and the weights come back last, as float32.
  EXPECT_EQ(train.names(), (Strings{"x", "noise", "w"}));
  EXPECT_EQ(train.column("w").stype(), fk::SType::float32);
  EXPECT_EQ(valid->names(), (Strings{"x", "noise", "w"}));
}

TEST_F(Training, FitModelWithoutValidTargetKeepsItsWeights) {
  auto model = line();
  Value param = Value::dict({{"booster", "ftrl"}});
  fk::Frame train = fold(20);
  std::optional<fk::Frame> valid = fold(5);
  // With the target gone beforehand there is nothing to evaluate against, so no eval_set is made.
  // The weight column is still cut and handed over: the two arguments do not depend on each other.
  valid->delete_column("target");
  fit_model(*model, param, "target", std::string("w"), train, valid);
  const FitArgs& a = testing::LineTrainingModel::seen.front();
  EXPECT_FALSE(a.eval_set);
  EXPECT_TRUE(a.sample_weight_eval_set);
}

// A further keyword named like one of the fit's own fails the attempt
// before the fit runs, and so the retry, which fails the same way.
TEST_F(Training, FurtherKeywordRepeatingAFitKeywordFailsEveryAttempt) {
  // The names stand for the features, a value that can come from param, and the validation
  // weights. Neither of the last two is supplied in this call, so a name is taken even when its
  // own argument has no value.
  for (const char* name : {"X", "eval_metric", "sample_weight_eval_set"}) {
    // Cleared for each name, so the check for no recorded fit speaks of this name alone.
    testing::LineTrainingModel::seen.clear();
    auto model = line();
    Value param = Value::dict({{"booster", "ftrl"}});
    fk::Frame train = fold(20);
    std::optional<fk::Frame> valid;
    try {
      fit_model(*model, param, "target", std::nullopt, train, valid, {{name, 1}});
      FAIL() << name;
    } catch (const Exception& e) {
      // The fit runs traced: a plain error raised from the type error.
      EXPECT_TRUE(is_or_caused_by<TypeError>(e)) << name;
      EXPECT_EQ(std::string(e.what()),
                std::string("got multiple values for keyword argument '") + name + "'");
    }
    EXPECT_TRUE(testing::LineTrainingModel::seen.empty()) << name;
    EXPECT_FALSE(model->fitted);
  }
}

TEST_F(Training, RetryAndCpuFallback) {
  struct Case {
    std::string booster;
    std::string text;
    bool fallback;
  };
  // One scripted text fails the first try and the second succeeds, so every case makes two fits.
  // The switch to "exact" needs both a gbtree booster and one of the known texts, found anywhere
  // in the message: "cbegin" under lightgbm and "other" under gbtree each meet only half of that.
  for (const Case& c : {Case{"gbtree", "bad cut.size() here", true}, Case{"gbtree", "cbegin", true},
                        Case{"lightgbm", "cbegin", false}, Case{"gbtree", "other", false}}) {
    testing::LineTrainingModel::seen.clear();
    // The model is a line model in every case; the booster that decides the fallback is the one in
    // param, which differs from the model's own "ftrl".
    auto model = line({{"fail_texts", Value::list({c.text})}, {"n_gpus", 1}});
    Value param = Value::dict({{"booster", c.booster}, {"n_gpus", 1}, {"tree_method", "gpu_hist"}});
    fk::Frame train = fold(20);
    std::optional<fk::Frame> valid;
    fit_model(*model, param, "target", std::nullopt, train, valid);
    EXPECT_EQ(testing::LineTrainingModel::seen.size(), 2u);
    EXPECT_EQ(param.get("tree_method") == Value("exact"), c.fallback) << c.text << " " << c.booster;
    // The model was given no tree_method when built, so finding "exact" here shows that the
    // fallback reached its own parameters as well as the caller's map.
    EXPECT_EQ(model->params.get("tree_method", Value()) == Value("exact"), c.fallback);
    // The retry must carry the same marker keyword as the first try.
    EXPECT_TRUE(testing::LineTrainingModel::seen[1].kwargs.contains("fit_model"));
  }
}

TEST_F(Training, GivesUpAfterTwoFailuresOrAtOnceWithHardAssertsOrAnAbort) {
  {
    // Kept because a failed fit changes the title of the whole process.
    const std::string title = system::get_proctitle();
    // Two texts use up both tries. A third try would find the list empty and succeed, so the
    // raised error also shows that there is none.
    auto model = line({{"fail_texts", Value::list({"one", "two"})}});
    Value param = Value::dict({{"booster", "ftrl"}});
    fk::Frame train = fold(20);
    std::optional<fk::Frame> valid;
    VZ_EXPECT_RAISED_FROM(fit_model(*model, param, "target", std::nullopt, train, valid), RuntimeError);
    EXPECT_FALSE(model->fitted);
    EXPECT_EQ(testing::LineTrainingModel::seen.size(), 2u);
    // A failed fit leaves the tracing's failure title.
    EXPECT_EQ(system::get_proctitle(), title + "fit_model-exception(prot=False)");
    // Put back by hand, or later tests would start from the failure title.
    system::set_proctitle(title);
  }
  {
    Settings s{{"hard_asserts", true}};
    testing::LineTrainingModel::seen.clear();
    // A single text is enough here: a second try would succeed, so an error coming out means the
    // first failure was final.
    auto model = line({{"fail_texts", Value::list({"one"})}});
    Value param = Value::dict({{"booster", "ftrl"}});
    fk::Frame train = fold(20);
    std::optional<fk::Frame> valid;
    VZ_EXPECT_RAISED_FROM(fit_model(*model, param, "target", std::nullopt, train, valid), RuntimeError);
    EXPECT_EQ(testing::LineTrainingModel::seen.size(), 1u);
  }
  {
    // The task's handle says the user aborted: no second try.
    struct Aborted final : logging::TaskHandle {
      void sync(const std::string&, const Value&) override {}
      void flush() override {}
      bool is_aborted() override { return true; }
    };
    testing::LineTrainingModel::seen.clear();
    auto model = line({{"fail_texts", Value::list({"one"})}});
    Value param = Value::dict({{"booster", "ftrl"}});
    fk::Frame train = fold(20);
    std::optional<fk::Frame> valid;
    // A Value holds the handle as a core::ValueObject, hence the cast. It then reaches the fit
    // under "task", by the same route as other further keywords.
    const auto handle = std::static_pointer_cast<core::ValueObject>(std::make_shared<Aborted>());
    const ValueMap kwargs{{"task", Value(handle)}};
    VZ_EXPECT_RAISED_FROM(fit_model(*model, param, "target", std::nullopt, train, valid, kwargs),
                          RuntimeError);
    EXPECT_EQ(testing::LineTrainingModel::seen.size(), 1u);
  }
}

TEST_F(Training, StoredImportanceIsCompletedAndExpanded) {
  auto model = fitted_line();
  // "zz" was never used by the model: it is appended at gain 0 after the sort.
  const ExpandedImportance e = calc_varimp(*model, context_, {"x", "noise", "w", "zz", "zz"});
  Strings names;
  for (const auto& en : e.full.long_list) names.push_back(en.name);
  // fitted_line names no weight column, so "w" was fitted as a feature and is in the stored table
  // at gain 0. "zz" is asked for twice but listed once.
  EXPECT_EQ(names, (Strings{"x", "noise", "w", "zz"}));
  // The slope 2 is the only gain, so the normalised value is 2 over 2 plus a tiny term. In double
  // precision 2 + 1e-16 is still 2, which makes the result 1, while the raw gain stays beside it.
  EXPECT_DOUBLE_EQ(e.full.long_list.front().gain, 2.0 / (2.0 + 1e-16));
  EXPECT_DOUBLE_EQ(e.full.long_list.front().unnormalized_gain, 2.0);
  // With from_depth 1 nothing is added and nothing of depth 0 kept.
  VZ_EXPECT_RAISED_FROM(calc_varimp(*model, context_, {"x"}, {.from_depth = 1}), ValueError);
}

// The file form on a stored table: a column file is read and removed though
// the list is not used; with a result path the table is stored there and
// nothing comes back, without one nothing is written.
TEST_F(Training, ImportanceFilesAreTakenAndTheTableStored) {
  auto model = fitted_line();
  // Taken in memory from the same model, as the table that the stored one must match row by row.
  const RawImportance here = get_df_imp(*model, Strings{"x"}, 7, -1);
  const std::filesystem::path dir = testing::scratch_dir() / "df_imp_files";
  std::filesystem::create_directories(dir);
  const std::string columns = (dir / "columns").string(), out = (dir / "table").string();
  storage::save_obj(Value::list({Value("x")}), columns);
  EXPECT_FALSE(get_df_imp(*model, std::nullopt, DfImpColumns(columns), 7, -1, out).has_value());
  EXPECT_FALSE(std::filesystem::exists(columns));
  const auto stored = storage::load_obj<RawImportance>(out);
  // Sizes come first, since the loop indexes both tables with the same number.
  ASSERT_EQ(stored.size(), here.size());
  for (std::size_t i = 0; i < here.size(); ++i) {
    EXPECT_EQ(stored.rows[i].fi, here.rows[i].fi);
    EXPECT_EQ(stored.rows[i].gain, here.rows[i].gain);
  }
  // Removed so that the directory is empty before the call without a result path; the check below
  // then shows that this call wrote nothing. The column file went with the read above.
  std::filesystem::remove(out);
  const std::optional<RawImportance> back = get_df_imp(*model, std::nullopt, DfImpColumns(Strings{"x"}), 7, -1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), here.size());
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // A column file that is not there fails the read; no table is written.
  EXPECT_THROW(get_df_imp(*model, std::nullopt, DfImpColumns(columns), 7, -1, out), FileNotFoundError);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// line() builds without fitting, so no table has been stored. The call must raise rather than hand
// back an empty table, which would read as features without any gain.
TEST_F(Training, ModelWithoutStoredImportanceFails) {
  auto model = line();
  EXPECT_THROW(get_df_imp(*model, {"x"}, 7, -1), RuntimeError);
}

TEST_F(Training, MakePredsChoosesByClassCount) {
  auto model = line();
  Value param = Value::dict({{"booster", "ftrl"}});
  fk::Frame train = fold(20);
  std::optional<fk::Frame> valid;
  fit_model(*model, param, "target", std::nullopt, train, valid);
  // The target is left out, and the other columns keep the order of the fit: "x" must come first
  // for the line to be applied to it.
  const fk::NdArray p = make_preds(*model, fold(4).select({"x", "noise", "w"}));
  EXPECT_EQ(p.size(), 4u);
  // One class gives one plain value per row. Row 1 of four has x = 1 / 4, so the line gives 1.5.
  EXPECT_NEAR(p.get(1), 2 * 0.25 + 1, 1e-9);
}

TEST_F(Training, FitPredictImpOnAFold) {
  // 300 estimators are asked for while the line family reports 3 iterations, so the tree count
  // checked below cannot be the requested number passing through.
  Value param = Value::dict({{"booster", "ftrl"}, {"n_gpus", 0}, {"num_classes", 1}, {"n_estimators", 300}});
  fk::Frame train = fold(50);
  std::optional<fk::Frame> valid = fold(10, 0.2);
  const FitPredictImpResult r =
      fit_predict_imp(context_, param, train, valid, "target", std::string("w"), Value());
  ASSERT_TRUE(r.preds);
  EXPECT_EQ(r.preds->size(), 10u);
  // Row 0 of the shifted fold has x = 0.2, so the expected value is 1.4.
  EXPECT_NEAR(r.preds->get(0), 2 * 0.2 + 1, 1e-6);
  ASSERT_TRUE(r.imp_features);
  EXPECT_EQ(r.imp_features->long_list.front().name, "x");
  // The weight column is not rated.
  for (const auto& e : r.imp_features->long_list) EXPECT_NE(e.name, "w");
  // best_iterations 3 and no tree limit: the count is the iterations.
  EXPECT_EQ(r.return_ntrees, 3);
  EXPECT_TRUE(r.model_output_features_to_drop_more.empty());
  // The step works on the caller's own frame: afterwards the target is gone and the weights sit
  // last. Code that needs the target later has to keep its own copy.
  EXPECT_EQ(train.names(), (Strings{"x", "noise", "w"}));
}

TEST_F(Training, FitPredictImpWithoutValid) {
  Value param = Value::dict({{"booster", "ftrl"}, {"n_gpus", 0}, {"num_classes", 1}});
  fk::Frame train = fold(30);
  std::optional<fk::Frame> valid;
  const FitPredictImpResult r =
      fit_predict_imp(context_, param, train, valid, "target", std::nullopt, Value());
  // Predictions are made for the validation rows only, so without them there are none. Importance
  // and the tree count come from the fitted model and are still returned.
  EXPECT_FALSE(r.preds);
  EXPECT_TRUE(r.imp_features);
  EXPECT_EQ(r.return_ntrees, 3);
}

// A reduce_count of 2 marks a repeated attempt. Such a run skips the random fault and moves to the
// CPU, so it can finish where the first did not.
TEST_F(Training, FitPredictImpRerunGoesToTheCpuWithoutTheFaultDraw) {
  Settings s{{"prob_segfault_evolve_model", 1.0}};
  Value param = Value::dict({{"booster", "ftrl"}, {"n_gpus", 2}, {"num_classes", 1}});
  fk::Frame train = fold(30);
  std::optional<fk::Frame> valid = fold(5);
  // A probability of 1 would end this process on a first attempt.
  fit_predict_imp(context_, param, train, valid, "target", std::nullopt, Value(), {{"reduce_count", 2}});
  // The count goes from 2 to 0 in the caller's own map, so whatever reads param afterwards stays
  // on the CPU as well.
  EXPECT_EQ(param.get("n_gpus"), Value(0));
}

// Covers a name given both in param and as a further keyword. It is an error even though both
// values are 0: neither source silently wins.
TEST_F(Training, FitPredictImpRefusesNamesGivenTwice) {
  Value param = Value::dict({{"booster", "ftrl"}, {"n_gpus", 0}, {"num_classes", 1}});
  fk::Frame train = fold(30);
  std::optional<fk::Frame> valid;
  EXPECT_THROW(
      fit_predict_imp(context_, param, train, valid, "target", std::nullopt, Value(), {{"n_gpus", 0}}),
      TypeError);
  // No further keyword is passed here, so the clash comes from the map alone: "labels" is refused
  // as a key of param.
  Value with_labels = Value::dict({{"booster", "ftrl"}, {"labels", 1}, {"n_gpus", 0}});
  EXPECT_THROW(fit_predict_imp(context_, with_labels, train, valid, "target", std::nullopt, Value()),
               TypeError);
  // The opposite case, a name that is missing: without a booster in the map the step raises
  // KeyError and does not fall back to a default.
  Value no_booster = Value::dict({{"n_gpus", 0}});
  EXPECT_THROW(fit_predict_imp(context_, no_booster, train, valid, "target", std::nullopt, Value()),
               KeyError);
}

TEST_F(Training, RandomControlDropsWhatRanksBelowTheNoise) {
  Settings s{{"random_control", true}};
  Value param = Value::dict({{"booster", "ftrl"}, {"n_gpus", 0}, {"num_classes", 1}});
  fk::Frame train = fold(30);
  std::optional<fk::Frame> valid = fold(5);
  // A fixed seed gives the same noise column on each run.
  core::process_rng().seed(3);
  const FitPredictImpResult r =
      fit_predict_imp(context_, param, train, valid, "target", std::nullopt, Value());
  // The noise column is appended to both frames, which keeps their columns in the same order for
  // fitting and predicting.
  EXPECT_EQ(train.names().back(), "-99:random");
  EXPECT_EQ(valid->names().back(), "-99:random");
  // The line family rates only its first column: the noise column ranks
  // after "x" and before the others, which are reported for dropping.
  Strings order;
  for (const auto& e : r.imp_features->long_list) order.push_back(e.name);
  // Position of the noise column in the ranking. It must be above 0, meaning that at least "x"
  // ranks before it.
  const auto at = std::find(order.begin(), order.end(), "-99:random") - order.begin();
  ASSERT_GT(at, 0);
  const Strings after(order.begin() + at + 1, order.end());
  // The drop list is the tail of the ranking after the noise column, in the same order and without
  // the noise column itself.
  EXPECT_EQ(r.model_output_features_to_drop_more, after);
  // The noise column keeps its place in the ranking but its gain is NaN, so code that sums or
  // compares gains has to allow for that.
  EXPECT_TRUE(std::isnan(r.imp_features->long_list[static_cast<std::size_t>(at)].gain));
}

// The booster in the map decides the family; the default_booster setting counts only when the map
// or its booster is null.
TEST(ModelFactory, FamiliesAndFallback) {
  testing::load_settings();
  struct Case {
    Value params;
    std::string default_booster;
    std::string cls;
  };
  // The same word can lead to two families: "gblinear" gives XGBoostModel as the default setting
  // but GLMModel in the map. An empty default gives XGBoostModel, and upper case in the map is
  // accepted.
  const std::vector<Case> cases = {
      {Value(), "lightgbm", "LightGBMModel"},
      {Value(), "dart", "XGBoostModel"},
      {Value(), "gblinear", "XGBoostModel"},
      {Value(), "", "XGBoostModel"},
      {Value::dict({{"booster", "rulefit"}}), "lightgbm", "RuleFitModel"},
      {Value::dict({{"booster", "ftrl"}}), "gbtree", "FTRLModel"},
      {Value::dict({{"booster", "gblinear"}}), "gbtree", "GLMModel"},
      {Value::dict({{"booster", "dart"}}), "gbtree", "XGBoostModel"},
      {Value::dict({{"booster", "tensorflow"}}), "gbtree", "TensorFlowModel"},
      {Value::dict({{"booster", Value()}}), "lightgbm", "LightGBMModel"},
      {Value::dict({{"booster", "GBTREE"}}), "dart", "XGBoostModel"},
  };
  for (const auto& c : cases) {
    Settings s{{"default_booster", c.default_booster}};
    EXPECT_EQ(get_feature_evolution_model_type(c.params).name, c.cls) << core::py_repr(c.params);
  }
  // An empty map is not the same as a null one: null falls back to the setting, while a map
  // without the "booster" key is an error.
  EXPECT_THROW(get_feature_evolution_model_type(Value::dict()), KeyError);
  // Ancestry is asked by class name, so no model has to be built for it.
  EXPECT_TRUE(model_class_derives_from("GLMModelDefaultsQuick", "XGBoostModel"));
  EXPECT_FALSE(model_class_derives_from("FTRLModel", "XGBoostModel"));
}

TEST(ModelFs, UnknownFamilyNamesTheMapsBooster) {
  testing::load_settings();
  // Neither spelling is a known setting: "auto" in lower case is one, so the match minds case. The
  // message names the booster of the map, not the setting that failed to match.
  for (const char* s : {"Auto", "xgboost"}) {
    Settings set{{"booster_for_fs_permute", s}};
    Value params = Value::dict({{"booster", "gbtree"}, {"n_gpus", 1}});
    try {
      // The null context is enough, as the call fails before a model is built.
      get_model_fs(nullptr, params, {10, 10}, 5, 5, 5);
      FAIL();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "FSPermuteTransformer not setup for booster=gbtree");
    }
  }
  // The limit is on rows times columns and must be exceeded: 10 by 10 is 100 and keeps the GPU, 10
  // by 11 is 110 and moves to the CPU.
  Settings big{{"booster_for_fs_permute", "none"}, {"threshold_data_size_large_to_use_cpu_for_fs", 100}};
  Value params = Value::dict({{"booster", "gbtree"}, {"n_gpus", 1}});
  EXPECT_THROW(get_model_fs(nullptr, params, {10, 10}, 5, 5, 5), ValueError);
  EXPECT_EQ(params.get("n_gpus"), Value(1));
  EXPECT_THROW(get_model_fs(nullptr, params, {10, 11}, 5, 5, 5), ValueError);
  // The call still ends in an error, yet the count is already 0: the size rule changes the
  // caller's map before the setting is turned down.
  EXPECT_EQ(params.get("n_gpus"), Value(0));
}

// Every setting reads the map's booster, the family names included: a
// map without one is a KeyError, never a model.
TEST_F(Training, FeatureSelectionModelNeedsTheMapsBooster) {
  for (const char* s :
       {"auto", "lightgbm", "gblinear", "rulefit", "ftrl", "gbtree", "dart", "tensorflow", "none"}) {
    Settings set{{"booster_for_fs_permute", s}};
    // The other parameters are filled in, so that the missing booster is what stops the call.
    Value params = Value::dict(
        {{"n_gpus", 0}, {"num_classes", 1}, {"n_estimators", 10}, {"optimal_n_estimators", Value()}});
    try {
      get_model_fs(context_, params, {10, 10}, 5, 5, 5);
      ADD_FAILURE() << s;
    } catch (const KeyError& e) {
      // The text is the key in quotes, as Python prints a KeyError. Comparing it tells a missing
      // booster from any other missing key.
      EXPECT_EQ(e.py_str(), "'booster'") << s;
    }
  }
}

// y depends on a * b and on c: the tree booster's interactions name them.
TEST(BoosterInteractions, RealTreeBooster) {
  testing::load_settings();
  std::vector<float> values;
  std::vector<float> y;
  // a and b run through their 35 pairs, and c has a period of 11, which shares no factor with 35.
  // All 385 combinations therefore occur within the 400 rows, and no feature can stand in for
  // another.
  for (int i = 0; i < 400; ++i) {
    const float a = static_cast<float>(i % 7), b = static_cast<float>((i / 7) % 5),
                c = static_cast<float>(i % 11);
    values.insert(values.end(), {a, b, c});
    // The product can only be followed by splitting on a and b along one path, which is what makes
    // them an interaction; c is simply added.
    y.push_back(a * b + 0.5f * c);
  }
  XgbMatrix X{.values = fk::NdArray::from_vector(values, 400, 3), .feature_names = Strings{"a", "b", "c"}};
  XgbEstimator est =
      XgbEstimator::regressor(Value::dict({{"n_estimators", 30}, {"max_depth", 3}, {"n_jobs", 1}}));
  est.fit(X, fk::NdArray::from_vector(y));
  // Depth counts the joins: 0 is a single feature, 1 a pair. Trees of max_depth 3 have at most
  // three splits on a path, so 2 is the deepest there can be. The -1 sets no limit on the trees,
  // unlike the 1 used further down.
  const RawImportance r = booster_feature_interactions(est.get_booster(), 2, -1);
  ASSERT_FALSE(r.empty());
  std::set<std::string> depth0;
  std::int64_t last_depth = 0;
  bool pair = false;
  for (const auto& row : r.rows) {
    // Rows come grouped by depth, single features first, so the depth never falls from one row to
    // the next.
    EXPECT_GE(row.fi_depth, last_depth);
    EXPECT_LE(row.fi_depth, 2);
    last_depth = row.fi_depth;
    if (row.fi_depth == 0) depth0.insert(row.fi);
    // Looked up under one spelling: the same pair written "b|a" would not count.
    if (row.fi == "a|b") pair = true;
    EXPECT_GT(row.gain, 0.0);
  }
  EXPECT_EQ(depth0, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(pair);
  // Any thread count gives the same table.
  const RawImportance threaded = booster_feature_interactions(est.get_booster(), 2, -1, 4);
  ASSERT_EQ(threaded.size(), r.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(threaded.rows[i].fi, r.rows[i].fi);
    EXPECT_DOUBLE_EQ(threaded.rows[i].gain, r.rows[i].gain);
  }
  // Fewer trees, no more gain.
  const RawImportance one = booster_feature_interactions(est.get_booster(), 0, 1);
  // The one-tree table was asked for at depth 0 only, so the full table is summed over its depth 0
  // rows as well. Counting pairs too would make the comparison pass too easily.
  double all = 0, first = 0;
  for (const auto& row : r.rows) all += row.fi_depth == 0 ? row.gain : 0;
  for (const auto& row : one.rows) first += row.gain;
  EXPECT_LT(first, all);
}

TEST(BoosterInteractions, LinearBoosterWeights) {
  testing::load_settings();
  std::vector<float> values;
  std::vector<float> y;
  for (int i = 0; i < 200; ++i) {
    // The periods 10 and 13 share no factor, so a and b vary independently and the linear booster
    // can tell their weights apart.
    const float a = static_cast<float>(i % 10), b = static_cast<float>((i * 7) % 13);
    values.insert(values.end(), {a, b});
    y.push_back(3 * a - 0.1f * b);
  }
  XgbMatrix X{.values = fk::NdArray::from_vector(values, 200, 2), .feature_names = Strings{"a", "b"}};
  XgbEstimator est =
      XgbEstimator::regressor(Value::dict({{"booster", "gblinear"}, {"n_estimators", 20}, {"n_jobs", 1}}));
  est.fit(X, fk::NdArray::from_vector(y));
  // The names are given in another order than the columns, with one the booster does not know. The
  // result leaves "zz" out and is sorted by weight: "a", at about 3, comes before "b", at about
  // 0.1 in size, although "b" was asked for first.
  const RawImportance r = try_calc_varimp_gblinear(est.get_booster(), {"b", "zz", "a"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.rows[0].fi, "a");
  EXPECT_GT(r.rows[0].gain, r.rows[1].gain);
}

}  // namespace
}  // namespace vennelcore::models
