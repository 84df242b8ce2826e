// The training helpers on the real XGBoost model: the fit-predict-importance
// step on a fold fixture, contribution importance, the feature-selection
// model and the feature reduction inside the library fit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/error_message.h"
#include "vennelcore/models/importance/extended.h"
#include "vennelcore/models/importance/shapley_varimp.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/feature_reduction.h"
#include "vennelcore/models/training/fit_model.h"
#include "vennelcore/models/training/fit_predict_imp.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/models/xgboost/model.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using testing::Settings;
using Strings = std::vector<std::string>;

// Two-class fold: the label follows "1_Freq:a" and "2_Enc:a:b" jointly; "3_c" is noise.
fk::Frame xgb_fold(std::size_t n, std::uint32_t seed) {
  std::vector<double> a, b, c, y, w;
  std::uint32_t s = seed;
  auto next = [&] {
    // The generator's state is unsigned 32-bit, so the multiplication wraps with defined behaviour
    // and a seed gives the same rows on every run. Tests that compare two fits rely on this to
    // build equal frames from equal seeds.
    s = s * 1664525u + 1013904223u;
    // Keeps the upper 24 bits of the state and divides by 2^24, which gives a value from 0 up to
    // but not including 1. The low bits of such a generator repeat quickly, so they are discarded.
    return static_cast<double>(s >> 8) / static_cast<double>(1u << 24);
  };
  for (std::size_t i = 0; i < n; ++i) {
    // The three draws per row come from one stream, so adding, removing or reordering a draw
    // changes every later value and label.
    a.push_back(next());
    b.push_back(next());
    c.push_back(next());
    // Exclusive or of two thresholds: a=0.7, b=0.3 gives 1, while a=0.7, b=0.9 gives 0. A tree has
    // to split on both columns along one path to learn it, which is what makes their interaction
    // show up in the importance.
    y.push_back((a.back() > 0.5) != (b.back() > 0.6) ? 1.0 : 0.0);
    w.push_back(1.0 + static_cast<double>(i % 2));
  }
  // Column order matters: the feature reduction test expects the last columns to go, and "weight"
  // stands at the end.
  return fk::Frame{{"1_Freq:a", fk::Column::from_vector(a)},
                   {"2_Enc:a:b", fk::Column::from_vector(b)},
                   {"3_c", fk::Column::from_vector(c)},
                   {"target", fk::Column::from_vector(y)},
                   {"weight", fk::Column::from_vector(w)}};
}

// Every test gets its own context from SetUp, and the settings are loaded before the context is
// made. The tests then override single settings through scoped Settings objects.
class TrainingXgb : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    context_ = system::RundriverRuntimeContext::make((testing::scratch_dir() / "work_xgb").string(), "exp1",
                                                     (testing::scratch_dir() / "tmp_xgb").string());
  }
  // With classes == 1 the same 0/1 target is fitted as a plain number by squared error; otherwise
  // it is a two-class problem. Objective and metric switch together, so early stopping watches a
  // metric that suits the objective.
  Value params(std::int64_t classes = 2) const {
    return Value::dict({{"booster", "gbtree"},
                        {"n_gpus", 0},
                        {"num_classes", classes},
                        {"objective", classes == 1 ? "reg:squarederror" : "binary:logistic"},
                        {"n_estimators", 30},
                        {"max_depth", 3},
                        {"learning_rate", 0.3},
                        {"n_jobs", 1},
                        {"early_stopping_rounds", 5},
                        {"eval_metric", classes == 1 ? "rmse" : "logloss"}});
  }
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(TrainingXgb, FitPredictImpOnAFold) {
  Settings s{{"xgb_in_subprocess", false}};
  Value param = params();
  fk::Frame train = xgb_fold(400, 1);
  std::optional<fk::Frame> valid = xgb_fold(120, 2);
  const FitPredictImpResult r =
      fit_predict_imp(context_, param, train, valid, "target", std::string("weight"), Value());
  ASSERT_TRUE(r.preds);
  // One value per validation row: the two-class model returns a single probability, not a column
  // per class.
  EXPECT_EQ(r.preds->size(), 120u);
  for (std::size_t i = 0; i < r.preds->size(); ++i) {
    EXPECT_GE(r.preds->get(i), 0.0);
    EXPECT_LE(r.preds->get(i), 1.0);
  }
  EXPECT_GT(r.return_ntrees, 0);
  EXPECT_LE(r.return_ntrees, 30);
  ASSERT_TRUE(r.imp_features);
  const FullImportance& imp = *r.imp_features;
  // Every input column is rated at depth 0, the two signal columns first.
  ASSERT_EQ(imp.long_list.size(), 3u);
  // Only the last place is checked, which leaves "3_c" there and the order of the two signal
  // columns open.
  EXPECT_NE(imp.long_list[2].name, "1_Freq:a");
  EXPECT_NE(imp.long_list[2].name, "2_Enc:a:b");
  // Gains are scaled by the largest one, so the top entry is about 1. The 1e-16 keeps the division
  // defined when the largest gain is 0.
  EXPECT_DOUBLE_EQ(imp.long_list[0].gain,
                   imp.long_list[0].unnormalized_gain / (imp.long_list[0].unnormalized_gain + 1e-16));
  // The short list holds the interaction of the two signal columns.
  bool pair = false;
  // Depth 1 marks a pair, with the two names joined by "|" in a fixed order. The list is searched
  // because the pair's position is not part of the expectation.
  for (const auto& e : imp.short_list) pair = pair || (e.depth == 1 && e.name == "1_Freq:a|2_Enc:a:b");
  EXPECT_TRUE(pair);
  EXPECT_TRUE(r.model_output_features_to_drop_more.empty());
  // The call edits the caller's frame: "target" is taken out of it, while "weight" remains.
  EXPECT_EQ(train.names(), (Strings{"1_Freq:a", "2_Enc:a:b", "3_c", "weight"}));

  // The table feeds the extended importance of the individual.
  const ExtendedImportance ext = compute_extended_importance({imp}, {"a", "b", "c"}).importance;
  ASSERT_EQ(ext.origs.size(), 3u);
  // "a" occurs in both signal features and "b" in only one, so "a" leads the original columns.
  EXPECT_EQ(ext.origs[0].OFeat, "a");
  EXPECT_EQ(ext.longs[0].geneid == 1 || ext.longs[0].geneid == 2, true);
}

TEST_F(TrainingXgb, FitInAWorkerRatesTheSameModel) {
  Value in_process = params();
  Value in_worker = params();
  // Each run needs its own frames because fit_predict_imp removes the target from the one it is
  // given.
  fk::Frame train_a = xgb_fold(300, 7), train_b = xgb_fold(300, 7);
  std::optional<fk::Frame> valid_a = xgb_fold(60, 8), valid_b = xgb_fold(60, 8);
  FitPredictImpResult a, b;
  {
    // The block ends the override before the second run sets the opposite value.
    Settings s{{"xgb_in_subprocess", false}};
    a = fit_predict_imp(context_, in_process, train_a, valid_a, "target", std::nullopt, Value());
  }
  {
    Settings s{{"xgb_in_subprocess", true}};
    b = fit_predict_imp(context_, in_worker, train_b, valid_b, "target", std::nullopt, Value());
  }
  ASSERT_TRUE(a.preds && b.preds);
  for (std::size_t i = 0; i < a.preds->size(); ++i) EXPECT_FLOAT_EQ(a.preds->get(i), b.preds->get(i));
  EXPECT_EQ(a.return_ntrees, b.return_ntrees);
  ASSERT_EQ(a.imp_features->long_list.size(), b.imp_features->long_list.size());
  for (std::size_t i = 0; i < a.imp_features->long_list.size(); ++i) {
    EXPECT_EQ(a.imp_features->long_list[i].name, b.imp_features->long_list[i].name);
    EXPECT_DOUBLE_EQ(a.imp_features->long_list[i].gain, b.imp_features->long_list[i].gain);
  }
}

TEST_F(TrainingXgb, RegressionCountsTreesAndDropsUnderMemory) {
  Settings s{{"xgb_in_subprocess", false}, {"keep_fraction_default", 0.5}};
  install_training_hooks();
  Value param = params(1);
  fk::Frame train = xgb_fold(300, 3);
  std::optional<fk::Frame> valid = xgb_fold(80, 4);
  // No weight column is named, so "weight" counts as an ordinary input. That makes four features,
  // and a keep fraction of 0.5 leaves two.
  const FitPredictImpResult r =
      fit_predict_imp(context_, param, train, valid, "target", std::nullopt, Value());
  // The hook is global and is cleared before the first ASSERT, since a failed ASSERT returns at
  // once and would leave the reduction active for later tests.
  set_reduce_features_hook(nullptr);
  ASSERT_TRUE(r.preds);
  EXPECT_EQ(r.preds->size(), 80u);
  // Half the columns (the last of the training frame, "weight" included) went;
  // they are still rated, at gain 0, last.
  EXPECT_EQ(r.model_output_features_to_drop_more, (Strings{"3_c", "weight"}));
  const auto& longs = r.imp_features->long_list;
  ASSERT_EQ(longs.size(), 4u);
  EXPECT_EQ(longs[2].name, "3_c");
  EXPECT_EQ(longs[3].name, "weight");
  EXPECT_EQ(longs[3].unnormalized_gain, 0.0);
}

TEST_F(TrainingXgb, ShapleyImportanceRanksTheInputs) {
  Settings s{{"xgb_in_subprocess", false}};
  Value p = params(1);
  // The fit below gets no validation data, and XGBoost cannot stop early without any.
  p.erase("early_stopping_rounds");
  auto m = build_model(get_feature_evolution_model_type(p), context_, p.as_dict());
  fk::Frame train = xgb_fold(300, 5);
  // The target has to be copied out before its column is deleted; the model then sees just the
  // three feature columns.
  const fk::NdArray y = fk::NdArray::from_frame(train.select_one("target")).ravel();
  train.delete_column("target");
  train.delete_column("weight");
  m->fit(train, y);
  const ShapleyImportance s_imp = calc_shapley_varimp(*m, train);
  ASSERT_EQ(s_imp.feature.size(), 3u);
  // Shares are sorted downwards and scaled so that the largest is exactly 1.
  EXPECT_DOUBLE_EQ(s_imp.imp.front(), 1.0);
  EXPECT_EQ(s_imp.feature.back(), "3_c");
  for (double v : s_imp.imp) EXPECT_LE(v, 1.0);
  EXPECT_EQ(s_imp.to_frame().names(), (Strings{"feature", "imp"}));
  // A constant target gives no contributions: every share is 0/0.
  auto flat = build_model(get_feature_evolution_model_type(p), context_, p.as_dict());
  flat->fit(train, fk::NdArray::from_vector(std::vector<double>(train.nrows(), 1.0)));
  for (double v : calc_shapley_varimp(*flat, train).imp) EXPECT_TRUE(std::isnan(v)) << v;
}

// The importance of a model whose predictions are made meanwhile (the
// trees walked on another thread, a linear booster's weights read in turn):
// the tables it has alone, the predictions made once and as alone, and an
// error of the predictions raised; then the same tables from a worker.
TEST_F(TrainingXgb, ImportanceWhilePredicting) {
  Settings s{{"xgb_in_subprocess", false}};
  const auto same_entries = [](const std::vector<ImpEntry>& a, const std::vector<ImpEntry>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].name, b[i].name) << i;
      EXPECT_EQ(a[i].depth, b[i].depth) << i;
      // Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and lets identical NaNs
      // match.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i].gain), std::bit_cast<std::uint64_t>(b[i].gain)) << i;
    }
  };
  for (const char* booster : {"gbtree", "gblinear"}) {
    SCOPED_TRACE(booster);
    Value p = params(1);
    p.erase("early_stopping_rounds");
    p.set("booster", booster);
    auto m = build_model(get_feature_evolution_model_type(p), context_, p.as_dict());
    fk::Frame train = xgb_fold(300, 9);
    const fk::NdArray y = fk::NdArray::from_frame(train.select_one("target")).ravel();
    train.delete_column("target");
    train.delete_column("weight");
    m->fit(train, y);
    // One name more than the three columns the model was fitted on, so the rating also meets a
    // feature the model does not have.
    const Strings columns{"1_Freq:a", "2_Enc:a:b", "3_c", "unused"};
    const fk::NdArray preds_alone = make_preds(*m, train);
    const ExpandedImportance alone = calc_varimp(*m, context_, columns);
    int runs = 0;
    fk::NdArray preds;
    // The callback writes to locals by reference, so they are read only after calc_varimp has
    // returned.
    const ExpandedImportance both = calc_varimp(*m, context_, columns, {}, [&] {
      ++runs;
      preds = make_preds(*m, train);
    });
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(preds.size(), preds_alone.size());
    for (std::size_t i = 0; i < preds.size(); ++i) EXPECT_EQ(preds.get(i), preds_alone.get(i)) << i;
    same_entries(both.full.long_list, alone.full.long_list);
    same_entries(both.full.short_list, alone.full.short_list);
    VZ_EXPECT_RAISED_FROM(calc_varimp(*m, context_, columns, {}, [] { throw ValueError("meanwhile"); }),
                          ValueError);
    // With `xgb_in_subprocess` on, a worker rates the model from files: the
    // same tables, `meanwhile` run once, and no hand-off file left behind.
    ASSERT_TRUE(varimp_in_process(*m, context_.get()));
    // Overrides the outer setting until the end of this loop pass; the next booster starts in
    // process again, as the assertion above requires.
    Settings w{{"xgb_in_subprocess", true}};
    ASSERT_FALSE(varimp_in_process(*m, context_.get()));
    runs = 0;
    const ExpandedImportance there = calc_varimp(*m, context_, columns, {}, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    same_entries(there.full.long_list, alone.full.long_list);
    same_entries(there.full.short_list, alone.full.short_list);
    // rfind with position 0 is a starts-with test: it returns 0 for a name that begins with the
    // prefix and npos otherwise.
    for (const auto& e : std::filesystem::directory_iterator(*context_->working_dir))
      for (const char* prefix : {"modelf_", "columnsf_", "impf_"})
        EXPECT_NE(e.path().filename().string().rfind(prefix, 0), 0u) << e.path();
  }
}

// Rating an XGBoost-family model fetches its booster between the library's
// import marks, on both forms of the call; a stored table needs no booster.
TEST_F(TrainingXgb, BoosterOfTheRatingIsFetchedBetweenImportMarks) {
  Settings s{{"xgb_in_subprocess", false}, {"debug_tvnmodel_level", 1}, {"debug_print", true}};
  Value p = params(1);
  p.erase("early_stopping_rounds");
  auto m = build_model(get_feature_evolution_model_type(p), context_, p.as_dict());
  fk::Frame train = xgb_fold(200, 4);
  const fk::NdArray y = fk::NdArray::from_frame(train.select_one("target")).ravel();
  train.delete_column("target");
  train.delete_column("weight");
  m->fit(train, y);
  const Strings columns{"1_Freq:a", "2_Enc:a:b", "3_c"};
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile);
    ::testing::internal::CaptureStdout();
    // An empty function means no callback, while the lambda is a real callback that does nothing,
    // so both forms of the call are covered.
    get_df_imp(*m, columns, 7, -1, meanwhile ? std::function<void()>([] {}) : std::function<void()>());
    // The capture ends before any assertion, so a failing one cannot return with stdout still
    // redirected.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto mark = out.find("get_df_imp importing xgboost/lightgbm in PID");
    const auto done = out.find("Done vennelcore::models::get_df_imp importing xgboost/lightgbm in PID");
    ASSERT_NE(mark, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    // The first search text is also part of the "Done" line. Were the opening mark absent, mark
    // would land inside that line, 25 characters after done, and this check would fail.
    EXPECT_LT(mark, done);
  }
}

TEST_F(TrainingXgb, FeatureSelectionModelTakesTheTreeForm) {
  Settings s{{"xgb_in_subprocess", false}};
  for (const char* setting : {"auto", "dart"}) {
    Settings b{{"booster_for_fs_permute", setting}};
    Value p = params();
    // Starts from "dart" to show that get_model_fs rewrites the caller's parameters in place: the
    // booster becomes "gbtree" and n_estimators goes from 30 to 200.
    p.set("booster", "dart");
    p.set("optimal_n_estimators", Value());
    auto m = get_model_fs(context_, p, {100, 5}, 5, 5, 5);
    EXPECT_EQ(m->class_name(), "XGBoostModel");
    EXPECT_EQ(p.get("booster"), Value("gbtree"));
    EXPECT_EQ(p.get("n_estimators"), Value(200));
  }
  // A setting that names another library still yields the XGBoost model.
  Settings t{{"booster_for_fs_permute", "tensorflow"}};
  Value p = params();
  p.set("optimal_n_estimators", Value());
  EXPECT_EQ(get_model_fs(context_, p, {100, 5}, 5, 5, 5)->class_name(), "XGBoostModel");
}

}  // namespace
}  // namespace vennelcore::models
