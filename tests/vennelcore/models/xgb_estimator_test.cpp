// Behaviour of the estimator beyond the golden cases: feature names checked
// at prediction, infinite inputs, the single-class AUC text, class checks,
// GPU settings on this CPU build, linear boosters, former objective names,
// dumps, seeds, the model bytes and the OpenMP record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/xgboost/data.h"
#include "vennelcore/models/xgboost/early_stopping.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/pools/live_shares.h"
#include "vennelcore/system/openmp_use.h"

namespace vennelcore::models {
namespace {

using core::Value;
using framekit::DType;
using framekit::NdArray;

// rows x 3 features that a few shallow trees separate well.
XgbMatrix features(size_t rows, std::vector<std::string> names = {"a", "b", "c"}, double shift = 0) {
  std::vector<float> v;
  for (size_t i = 0; i < rows; ++i) {
    v.push_back(static_cast<float>(std::sin(i * 0.37 + shift)));
    v.push_back(static_cast<float>(std::cos(i * 0.11 + shift)));
    v.push_back(static_cast<float>((i % 7) / 7.0));
  }
  return {.values = NdArray::from_vector(v, rows, 3), .feature_names = std::move(names)};
}

NdArray binary_target(const XgbMatrix& X) {
  std::vector<double> y;
  for (size_t i = 0; i < X.rows(); ++i)
    y.push_back(X.values.get(i, 0) + 0.5 * X.values.get(i, 1) > 0 ? 1.0 : 0.0);
  return NdArray::from_vector(y);
}

Value params(std::initializer_list<std::pair<Value, Value>> extra = {}) {
  Value p = Value::dict({{Value("n_estimators"), Value(20)},
                         {Value("max_depth"), Value(3)},
                         {Value("tree_method"), Value("hist")},
                         {Value("n_jobs"), Value(2)}});
  for (const auto& [k, v] : extra) p.set(k, v);
  return p;
}

template <class E>
std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.message();
  }
  return "<no error>";
}

TEST(XgbEstimator, FeatureNamesAreCheckedAtEveryPrediction) {
  const XgbMatrix X = features(200);
  auto est = XgbEstimator::classifier(params());
  est.fit(X, binary_target(X));
  EXPECT_EQ(est.get_booster().feature_names(), (std::vector<std::string>{"a", "b", "c"}));

  // Same columns in another order: the library alone would predict from the
  // wrong columns without a word.
  EXPECT_EQ(error_text<ValueError>([&] {
              est.predict(features(5, {"b", "a", "c"}));
            }),
            "feature_names mismatch: ['a', 'b', 'c'] ['b', 'a', 'c']");
  EXPECT_EQ(error_text<ValueError>([&] {
              est.predict(features(5, {"a", "b", "d"}));
            }),
            "feature_names mismatch: ['a', 'b', 'c'] ['a', 'b', 'd']\nexpected c in input data\n"
            "training data did not have the following fields: d");
  // A bare matrix is checked by its width.
  EXPECT_NO_THROW(est.predict(XgbMatrix::from_array(features(5).values)));
  const XgbMatrix narrow{.values = NdArray::zeros(DType::float32, {2, 2}), .feature_names = {}};
  EXPECT_EQ(error_text<ValueError>([&] { est.predict(narrow); }),
            "Feature shape mismatch, expected: 3, got 2");
  // The caller may opt out, as with the wrapper.
  EXPECT_NO_THROW(est.predict(features(5, {"b", "a", "c"}), {.validate_features = false}));

  // An evaluation set must have the training columns in the training order.
  XgbFitArgs args;
  args.eval_set.push_back({.X = features(50, {"a", "c", "b"}), .y = binary_target(features(50))});
  EXPECT_NE(error_text<ValueError>([&] {
              XgbEstimator::classifier(params()).fit(X, binary_target(X), args);
            }).find("feature_names mismatch"),
            std::string::npos);
}

// The library would fit an empty matrix into trees that predict the base
// score for everything; both kinds refuse it before the library sees it.
TEST(XgbEstimator, EmptyTrainingDataIsRefused) {
  const XgbMatrix empty = features(0);
  const std::string want = "Cannot fit a model on 0 rows: the training data holds no row (3 columns)";
  EXPECT_EQ(
      error_text<ValueError>([&] { XgbEstimator::classifier(params()).fit(empty, binary_target(empty)); }),
      want);
  EXPECT_EQ(
      error_text<ValueError>([&] { XgbEstimator::regressor(params()).fit(empty, binary_target(empty)); }),
      want);
}

TEST(XgbEstimator, FramesGiveTheirNamesAndMissingValues) {
  NdArray values = features(200).values.astype(DType::float64);
  values.set<double>(5, 1, std::nan(""));
  const XgbMatrix X = XgbMatrix::from_frame(framekit::to_frame(values, {"x", "y", "z"}));
  EXPECT_EQ(X.feature_names, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(X.values.dtype(), DType::float32);
  EXPECT_TRUE(std::isnan(X.values.get(5, 1)));
  auto est = XgbEstimator::regressor(params());
  est.fit(X, binary_target(features(200)));
  EXPECT_EQ(est.get_booster().feature_names(), X.feature_names);
  EXPECT_EQ(est.n_features_in(), 3);
}

TEST(XgbEstimator, SharedPredictionRowsConvertOneFramesRowsOnce) {
  const framekit::Frame rows =
      framekit::to_frame(features(300).values.astype(DType::float64), {"x", "y", "z"});
  const NdArray alone = XgbMatrix::from_frame(rows).values;
  const auto same = [&](const XgbMatrix& m) {
    ASSERT_EQ(m.values.shape(), alone.shape());
    for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(m.values.get(i), alone.get(i)) << i;
  };
  SharedPredictionRows shared;
  same(XgbMatrix::for_prediction(rows));
  // A probe row between two predictions of the rows does not push them out;
  // a view of the same columns is the same rows.
  XgbMatrix::for_prediction(rows.rows(framekit::Slice{.start = 299, .stop = 300}));
  const framekit::Frame view = rows;
  same(XgbMatrix::for_prediction(view));
  EXPECT_EQ(shared.conversions(), 2);
  // Other values under the same names and shape (a fold's own pipeline) are
  // other rows: converted afresh.
  NdArray other = features(300, {}, 1.0).values.astype(DType::float64);
  const XgbMatrix m = XgbMatrix::for_prediction(framekit::to_frame(other, {"x", "y", "z"}));
  EXPECT_EQ(shared.conversions(), 3);
  EXPECT_NE(m.values.get(0), alone.get(0));
  // An inner scope keeps rows of its own.
  {
    SharedPredictionRows inner;
    XgbMatrix::for_prediction(rows);
    EXPECT_EQ(inner.conversions(), 1);
  }
  EXPECT_EQ(shared.conversions(), 3);
}

TEST(XgbEstimator, InfiniteValuesBecomeTheLargestFloat) {
  XgbMatrix X = features(200);
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  for (size_t i = 0; i < 200; i += 9) X.values.set<float>(i, 0, i % 2 ? inf : -inf);
  auto est = XgbEstimator::regressor(params());
  est.fit(X, binary_target(features(200)));  // the library alone refuses infinities

  XgbMatrix a = features(20), b = features(20);
  a.values.set<float>(3, 0, inf);
  b.values.set<float>(3, 0, big);
  a.values.set<float>(4, 1, -inf);
  b.values.set<float>(4, 1, -big);
  const NdArray pa = est.predict(a), pb = est.predict(b);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(pa.get(i), pb.get(i)) << i;
  // float64 beyond the float range as well.
  XgbMatrix c{.values = b.values.astype(DType::float64), .feature_names = b.feature_names};
  c.values.set<double>(3, 0, 1e300);
  EXPECT_EQ(est.predict(c).get(3), pb.get(3));
  // The caller's array is left alone.
  EXPECT_TRUE(std::isinf(a.values.get(3, 0)));
}

TEST(XgbEstimator, SingleClassEvaluationSetWithAucGivesTheRetryText) {
  const XgbMatrix X = features(200);
  const std::vector<double> ones(50, 1.0);
  for (const char* metric : {"auc", "aucpr"}) {
    XgbFitArgs args{.eval_set = {{.X = features(50), .y = NdArray::from_vector(ones)}},
                    .eval_metric = Value(metric),
                    .early_stopping_rounds = 3};
    const std::string text =
        error_text<XGBoostError>([&] { XgbEstimator::classifier(params()).fit(X, binary_target(X), args); });
    EXPECT_NE(text.find("the dataset only contains pos or neg samples"), std::string::npos) << metric;
  }
  // With log loss the same data trains.
  XgbFitArgs args{.eval_set = {{.X = features(50), .y = NdArray::from_vector(ones)}},
                  .eval_metric = Value("logloss"),
                  .early_stopping_rounds = 3};
  auto est = XgbEstimator::classifier(params());
  EXPECT_NO_THROW(est.fit(X, binary_target(X), args));
}

TEST(XgbEstimator, ClassesMustBeZeroToK) {
  const XgbMatrix X = features(30);
  std::vector<double> y(30, 0.0);
  for (size_t i = 0; i < 30; ++i) y[i] = i % 2 ? 2.0 : 0.0;
  EXPECT_EQ(
      error_text<ValueError>([&] { XgbEstimator::classifier(params()).fit(X, NdArray::from_vector(y)); }),
      "Invalid classes inferred from unique values of `y`.  Expected: [0.0 1.0], got [0.0 2.0]");
  y[3] = std::nan("");
  EXPECT_EQ(
      error_text<ValueError>([&] { XgbEstimator::classifier(params()).fit(X, NdArray::from_vector(y)); }),
      "Invalid classes inferred from unique values of `y`.  Expected: [0.0 1.0 2.0], got [0.0 2.0 nan]");
  EXPECT_THROW(XgbEstimator::regressor(params()).fit(X, NdArray::from_vector(std::vector<double>(29, 1.0))),
               ValueError);
}

TEST(XgbEstimator, GpuSettingsTrainOnTheCpu) {
  const XgbMatrix X = features(200);
  auto gpu = XgbEstimator::classifier(params({{Value("tree_method"), Value("gpu_hist")},
                                              {Value("predictor"), Value("gpu_predictor")},
                                              {Value("gpu_id"), Value(0)},
                                              {Value("n_gpus"), Value(1)}}));
  auto cpu = XgbEstimator::classifier(params());
  gpu.fit(X, binary_target(X));
  cpu.fit(X, binary_target(X));
  // The settings keep their names; the trees are those of the CPU method.
  EXPECT_EQ(gpu.attribute("tree_method").as_string(), "gpu_hist");
  EXPECT_EQ(gpu.kwargs().get(Value("n_gpus")).as_int(), 1);
  const NdArray a = gpu.predict_proba(features(30)), b = cpu.predict_proba(features(30));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.get(i), b.get(i));
  // Prediction settings the engine gives a booster before predicting.
  gpu.get_booster().set_param("predictor", Value("gpu_predictor"));
  gpu.get_booster().set_param("gpu_id", Value(0));
  gpu.get_booster().set_param("n_gpus", Value(0));
  EXPECT_EQ(gpu.predict_proba(features(30)).get(7), b.get(7));
}

TEST(XgbEstimator, BestIterationAlwaysSet) {
  const XgbMatrix X = features(200);
  const NdArray y = binary_target(X);
  auto plain = XgbEstimator::classifier(params());
  plain.fit(X, y);
  EXPECT_EQ(plain.best_iteration(), 19);
  EXPECT_EQ(plain.best_ntree_limit(), 20);
  EXPECT_FALSE(plain.best_score());
  EXPECT_THROW(plain.evals_result(), XGBoostError);

  auto forest = XgbEstimator::classifier(params({{Value("num_parallel_tree"), Value(3)}}));
  forest.fit(X, y);
  EXPECT_EQ(forest.best_ntree_limit(), 60);
  // A tree limit counts trees; the range it gives counts rounds.
  const NdArray two_rounds = forest.predict(features(10), {.output_margin = true, .ntree_limit = 6});
  const NdArray same = forest.predict(features(10), {.output_margin = true, .iteration_range = {{0, 2}}});
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(two_rounds.get(i), same.get(i));
  EXPECT_THROW(forest.predict(features(3), {.ntree_limit = 6, .iteration_range = {{0, 2}}}), ValueError);

  // Early stopping without an evaluation set is refused, as by the library.
  EXPECT_THROW(XgbEstimator::classifier(params()).fit(X, y, {.early_stopping_rounds = 3}), AssertionError);
}

TEST(XgbEstimator, EvaluationHistoryWeightsAndPrinting) {
  const XgbMatrix X = features(200);
  const XgbMatrix V = features(60, {"a", "b", "c"}, 1.0);
  auto fit = [&](XgbFitArgs args) {
    auto est = XgbEstimator::classifier(params({{Value("n_estimators"), Value(5)}}));
    args.eval_set = {{.X = V, .y = binary_target(V)}, {.X = X, .y = binary_target(X)}};
    args.eval_metric = Value::list({Value("error"), Value("logloss")});
    est.fit(X, binary_target(X), args);
    return est.evals_result();
  };
  ::testing::internal::CaptureStdout();
  const Value plain = fit({.verbose = 2});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Every second round and the last, each set and metric in order.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3);
  EXPECT_EQ(printed.rfind("[0]\tvalidation_0-error:", 0), 0u);
  EXPECT_NE(printed.find("[4]\tvalidation_0-error:"), std::string::npos);
  EXPECT_NE(printed.find("\tvalidation_1-logloss:"), std::string::npos);
  EXPECT_EQ(plain.as_dict().size(), 2u);
  EXPECT_EQ(plain.get(Value("validation_1")).get(Value("logloss")).size(), 5u);

  std::vector<double> w(60, 1.0);
  for (size_t i = 0; i < 30; ++i) w[i] = 0.0;
  const Value weighted =
      fit({.sample_weight_eval_set = {NdArray::from_vector(w),
                                      NdArray::from_vector(std::vector<double>(200, 1.0))}});
  EXPECT_NE(weighted.get(Value("validation_0")).get(Value("logloss")).at(4).as_double(),
            plain.get(Value("validation_0")).get(Value("logloss")).at(4).as_double());
  EXPECT_THROW(fit({.sample_weight_eval_set = {NdArray::from_vector(w)}}), ValueError);
}

TEST(XgbEstimator, ACustomMetricScoresEachRoundsPredictionsAndStopsTheFit) {
  const XgbMatrix X = features(200);
  const XgbMatrix V = features(60, {"a", "b", "c"}, 1.0);
  const NdArray yv = binary_target(V);
  std::vector<double> w(60, 1.0);
  for (size_t i = 0; i < 20; ++i) w[i] = 3.0;
  auto est = XgbEstimator::regressor(params());
  int calls = 0;
  XgbFitArgs args{.eval_set = {{.X = X, .y = binary_target(X)}, {.X = V, .y = yv}},
                  .sample_weight_eval_set = {NdArray::from_vector(std::vector<double>(200, 1.0)),
                                             NdArray::from_vector(w)},
                  .early_stopping_rounds = 4};
  // The weighted absolute error, whose history is held against the
  // predictions; early stopping reads a second score that is best at round 5.
  args.custom_metric = {
      .name = "own",
      .score = [&](std::span<const float> p, std::span<const float> y, std::span<const float> wt) {
        const int round = calls++ / 2;
        if (p.size() == 60) {
          double s = 0, t = 0;
          for (size_t i = 0; i < p.size(); ++i) {
            s += wt[i] * std::fabs(p[i] - y[i]);
            t += wt[i];
          }
          return round < 3 ? s / t : std::fabs(round - 5.0);
        }
        return 0.0;
      }};
  est.fit(X, binary_target(X), args);
  EXPECT_EQ(est.best_iteration(), 5);
  EXPECT_EQ(est.get_booster().num_boosted_rounds(), 10);
  const Value history = est.evals_result().get(Value("validation_1"));
  ASSERT_EQ(history.as_dict().size(), 2u);
  EXPECT_EQ(history.as_dict().begin()->first, Value("rmse"));
  const Value own = history.get(Value("own"));
  ASSERT_EQ(own.size(), 10u);
  const NdArray p = est.predict(V, {.iteration_range = {{0, 2}}});
  double s = 0, t = 0;
  for (size_t i = 0; i < 60; ++i) {
    s += w[i] * std::fabs(p.get(i) - yv.get(i));
    t += w[i];
  }
  EXPECT_NEAR(own.at(1).as_double(), s / t, 1e-6);
}

TEST(XgbEstimator, LinearBoosterUsesEveryRound) {
  const XgbMatrix X = features(200);
  auto est = XgbEstimator::regressor(params({{Value("booster"), Value("gblinear")}}));
  est.fit(X, binary_target(X));
  EXPECT_EQ(est.best_iteration(), 19);
  EXPECT_EQ(est.best_ntree_limit(), 0);
  const NdArray all = est.predict(features(5));
  const NdArray limited = est.predict(features(5), {.ntree_limit = 2});
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(all.get(i), limited.get(i));
  const auto dump = est.get_booster().get_dump();
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_NE(dump[0].find("weight:"), std::string::npos);
}

TEST(XgbEstimator, FormerObjectiveNameFitsQuietlyAsTheCurrentOne) {
  const XgbMatrix X = features(200);
  auto former = XgbEstimator::regressor(params({{Value("objective"), Value("reg:linear")}}));
  auto current = XgbEstimator::regressor(params({{Value("objective"), Value("reg:squarederror")}}));
  ::testing::internal::CaptureStderr();
  former.fit(X, binary_target(X));
  former.get_booster().set_param("objective", Value("reg:linear"));
  const NdArray a = former.predict(features(30));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("deprecated"), std::string::npos) << err;
  // The estimator's own map keeps the name it was given.
  EXPECT_EQ(former.attribute("objective").as_string(), "reg:linear");
  current.fit(X, binary_target(X));
  const NdArray b = current.predict(features(30));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.get(i), b.get(i));
}

TEST(XgbEstimator, DumpsNameTheFeatures) {
  const XgbMatrix X = features(200);
  auto est = XgbEstimator::classifier(params({{Value("n_estimators"), Value(4)}}));
  est.fit(X, binary_target(X));
  const auto dump = est.get_booster().get_dump(true);
  ASSERT_EQ(dump.size(), 4u);
  EXPECT_NE(dump[0].find("[a<"), std::string::npos) << dump[0];
  EXPECT_NE(dump[0].find("gain="), std::string::npos);
  EXPECT_EQ(est.get_booster().get_dump(false, "json").size(), 4u);
  const auto gain = est.get_booster().get_score("gain");
  ASSERT_FALSE(gain.empty());
  EXPECT_EQ(gain[0].first, "a");
  EXPECT_GT(gain[0].second, 0);

  EXPECT_EQ(est.get_booster().booster_name(), "gbtree");
}

TEST(XgbEstimator, SeedsAndThreads) {
  const XgbMatrix X = features(300);
  const NdArray y = binary_target(X);
  auto fit = [&](int seed, int threads) {
    auto est = XgbEstimator::classifier(params({{Value("random_state"), Value(seed)},
                                                {Value("subsample"), Value(0.5)},
                                                {Value("colsample_bytree"), Value(0.7)},
                                                {Value("n_jobs"), Value(threads)}}));
    est.fit(X, y);
    return est.predict(features(40, {"a", "b", "c"}, 0.5), {.output_margin = true});
  };
  const NdArray a = fit(1, 1), b = fit(1, 4), c = fit(2, 2);
  bool differs = false;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a.get(i), b.get(i)) << i;
    differs |= a.get(i) != c.get(i);
  }
  EXPECT_TRUE(differs);
}

// A fit of mid-size data grows the same trees on one thread as on four (the
// search runs such fits on one thread each, side by side): leaf-wise trees
// with row and column sampling and early stopping give the same margins and
// best round. The evaluation scores are summed per thread, so they may
// differ in the last bits.
TEST(XgbEstimator, MidSizeFitsAreTheSameOnAnyThreadCount) {
  const XgbMatrix X = features(36000);  // 108,000 cells: above the one-thread rule's size
  const XgbMatrix Xv = features(4000, {"a", "b", "c"}, 0.5);
  auto target = [](const XgbMatrix& m) {
    std::vector<double> y;
    for (size_t i = 0; i < m.rows(); ++i)
      y.push_back(100 * m.values.get(i, 0) + 30 * m.values.get(i, 1) * m.values.get(i, 2) + (i % 13));
    return NdArray::from_vector(y);
  };
  auto fit = [&](int threads) {
    auto est = XgbEstimator::regressor(params({{Value("grow_policy"), Value("lossguide")},
                                               {Value("max_depth"), Value(0)},
                                               {Value("max_leaves"), Value(64)},
                                               {Value("learning_rate"), Value(0.1)},
                                               {Value("subsample"), Value(0.7)},
                                               {Value("colsample_bytree"), Value(0.8)},
                                               {Value("random_state"), Value(7)},
                                               {Value("n_estimators"), Value(40)},
                                               {Value("n_jobs"), Value(threads)}}));
    est.fit(X, target(X), {.eval_set = {{.X = Xv, .y = target(Xv)}}, .early_stopping_rounds = 5});
    return std::make_pair(est.predict(Xv, {.output_margin = true}), est);
  };
  const auto [one, one_est] = fit(1);
  const auto [four, four_est] = fit(4);
  ASSERT_EQ(one.size(), four.size());
  for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one.get(i), four.get(i)) << i;
  EXPECT_EQ(one_est.best_iteration(), four_est.best_iteration());
  const Value a = one_est.evals_result().get(Value("validation_0")).get(Value("rmse"));
  const Value b = four_est.evals_result().get(Value("validation_0")).get(Value("rmse"));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i);
    EXPECT_NEAR(a.at(k).as_double(), b.at(k).as_double(), 1e-9) << i;
  }
}

// A fit that follows its worker's live share, here moved between one and four
// threads every round, grows the trees of a fit on its own one thread, above
// the one-thread rule's size and below it, and its booster keeps the n_jobs
// it was given.
TEST(XgbEstimator, AFitFollowingItsLiveShareGrowsTheSameTrees) {
  namespace fs = std::filesystem;
  const fs::path path = testing::scratch_dir() / "live_shares";
  fs::remove(path);
  auto table = pools::LiveShareTable::create(path, 1, 1);
  ASSERT_NE(table, nullptr);
  const std::vector<int> moves = {3, 1, 4, 2};
  std::size_t round = 0;
  auto fit = [&](size_t rows, bool live) {
    const XgbMatrix X = features(rows);
    const XgbMatrix Xv = features(2000, {"a", "b", "c"}, 0.5);
    auto est = XgbEstimator::regressor(params({{Value("grow_policy"), Value("lossguide")},
                                               {Value("max_depth"), Value(0)},
                                               {Value("max_leaves"), Value(32)},
                                               {Value("subsample"), Value(0.7)},
                                               {Value("random_state"), Value(7)},
                                               {Value("n_jobs"), Value(1)}}));
    XgbFitArgs args{.eval_set = {{.X = Xv, .y = binary_target(Xv)}}};
    args.max_nthread = 4;
    // Scored after every round: the next round runs on another share.
    args.custom_metric = {.name = "moves", .score = [&](auto, auto, auto) {
                            table->set(0, moves[round++ % moves.size()]);
                            return 0.0;
                          }};
    if (live) pools::attach_live_share(table->path(), 0);
    est.fit(X, binary_target(X), args);
    pools::detach_live_share();
    const auto config = nlohmann::json::parse(est.get_booster().save_config());
    EXPECT_EQ(config["learner"]["generic_param"]["nthread"].get<std::string>(), "1");
    return est.predict(Xv, {.output_margin = true});
  };
  for (const size_t rows : {40000, 300}) {
    SCOPED_TRACE(rows);
    const NdArray fixed = fit(rows, false);
    const NdArray followed = fit(rows, true);
    ASSERT_EQ(fixed.size(), followed.size());
    for (size_t i = 0; i < fixed.size(); ++i) ASSERT_EQ(fixed.get(i), followed.get(i)) << i;
  }
  EXPECT_GT(round, 0u);
}

// A small histogram fit grows its trees on one thread, whatever its n_jobs,
// and its booster keeps the n_jobs it was given; a larger one, and the linear
// booster, train on their n_jobs. The fit records show the threads the
// library trained on and the rounds the fit was given.
TEST(XgbEstimator, SmallHistogramFitsTrainOnOneThread) {
  namespace fs = std::filesystem;
  testing::load_settings();
  const fs::path dir = testing::scratch_dir() / "thread_records";
  fs::remove_all(dir);
  testing::Settings settings{{"debug_model_fit_records_dir", Value(dir.string())},
                             {"debug_model_fit_records_matrices", Value(false)}};
  // The library's thread setting of each recorded fit, in the order of the fits.
  auto recorded_threads = [&] {
    std::vector<std::string> out;
    std::vector<std::pair<double, std::string>> fits;
    for (const auto& e : fs::directory_iterator(dir)) {
      const nlohmann::json j = nlohmann::json::parse(std::ifstream(e.path()));
      for (const auto& pair : j["params"])
        if (pair[0] == "n_jobs") fits.emplace_back(j["start"].get<double>(), pair[1].get<std::string>());
      EXPECT_EQ(std::to_string(j["nthread"].get<int>()), fits.back().second);
      EXPECT_EQ(j["rounds_limit"].get<int>(), 3);  // the rounds it was given
    }
    std::sort(fits.begin(), fits.end());
    for (auto& f : fits) out.push_back(f.second);
    return out;
  };
  auto booster_threads = [](const XgbEstimator& est) {
    const auto config = nlohmann::json::parse(est.get_booster().save_config());
    return config["learner"]["generic_param"]["nthread"].get<std::string>();
  };
  struct Case {
    const char* name;
    size_t rows;
    const char* booster;
    const char* trained_on;
  };
  const Case cases[] = {
      {.name = "small", .rows = 300, .booster = "gbtree", .trained_on = "1"},
      {.name = "large", .rows = 40000, .booster = "gbtree", .trained_on = "4"},
      {.name = "linear", .rows = 300, .booster = "gblinear", .trained_on = "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    const XgbMatrix X = features(c.rows);
    auto est = XgbEstimator::regressor(params({{Value("n_jobs"), Value(4)},
                                               {Value("n_estimators"), Value(3)},
                                               {Value("booster"), Value(c.booster)}}));
    est.fit(X, binary_target(X));
    EXPECT_EQ(recorded_threads(), std::vector<std::string>{c.trained_on});
    EXPECT_EQ(booster_threads(est), "4");
  }
}

// Leaf-wise trees under monotone constraints come out the same whatever the
// heap holds: with as many leaves as the data allows, the library would read
// node bounds from a table it has just freed, so the same fit after other
// allocations grew other trees.
TEST(XgbEstimator, MonotoneLeafWiseFitsDoNotDependOnTheHeap) {
  // 7,500 rows of 12 noisy features, enough for trees of hundreds of leaves.
  const size_t rows = 7500, cols = 12;
  std::vector<float> v(rows * cols);
  std::vector<double> y(rows);
  std::uint64_t state = 42;
  auto draw = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  for (size_t r = 0; r < rows; ++r) {
    double t = 0;
    for (size_t c = 0; c < cols; ++c) {
      const double x = draw();
      v[r * cols + c] = static_cast<float>(x);
      t += static_cast<double>(c % 3 + 1) * x * (c % 2 ? 1.0 : x);
    }
    y[r] = 1000 * t + 100 * draw();
  }
  std::vector<std::string> names;
  for (size_t c = 0; c < cols; ++c) names.push_back("f" + std::to_string(c));
  const XgbMatrix X{.values = NdArray::from_vector(v, rows, cols), .feature_names = names};
  auto fit = [&] {
    auto est = XgbEstimator::regressor(
        params({{Value("grow_policy"), Value("lossguide")},
                {Value("max_depth"), Value(0)},
                {Value("max_leaves"), Value(1024)},
                {Value("max_bin"), Value(64)},
                {Value("min_child_weight"), Value(1.0)},
                {Value("reg_lambda"), Value(5.0)},
                {Value("monotone_constraints"), Value("(1,-1,1,0,1,-1,1,0,1,-1,1,0)")},
                {Value("learning_rate"), Value(0.05)},
                {Value("n_estimators"), Value(80)},
                {Value("n_jobs"), Value(1)}}));
    est.fit(X, NdArray::from_vector(y));
    return est.get_booster().save_raw();
  };
  const std::string first = fit();
  // Blocks of many sizes, every other one freed, the rest held over the
  // second fit.
  std::vector<std::vector<float>> held;
  for (std::size_t i = 0; i < 20000; ++i) {
    std::vector<float> block(4 + (i * 7919) % 600, static_cast<float>(i));
    if (i % 2 == 0) held.push_back(std::move(block));
  }
  EXPECT_TRUE(fit() == first);  // the model bytes, too long to print
}

TEST(XgbEstimator, ModelBytes) {
  const XgbMatrix X = features(200);
  auto est = XgbEstimator::classifier(params({{Value("n_gpus"), Value(0)}}));
  est.fit(X, binary_target(X),
          {.eval_set = {{.X = features(60), .y = binary_target(features(60))}},
           .eval_metric = Value::list({Value("error"), Value("logloss")}),
           .early_stopping_rounds = 4});
  const std::string bytes = est.to_bytes();
  const XgbEstimator back = XgbEstimator::from_bytes(bytes);
  EXPECT_EQ(back.kind(), XgbKind::classifier);
  EXPECT_EQ(back.kwargs().get(Value("n_gpus")).as_int(), 0);
  EXPECT_TRUE(std::isnan(back.attribute("missing").as_double()));
  EXPECT_EQ(back.best_score(), est.best_score());
  EXPECT_EQ(core::py_repr(back.evals_result()), core::py_repr(est.evals_result()));
  // The settings travel inside the bytes, not on the booster in use.
  EXPECT_FALSE(est.get_booster().attr("vennel_estimator"));
  EXPECT_FALSE(back.get_booster().attr("vennel_estimator"));
  EXPECT_EQ(back.get_booster().attr("best_iteration"), std::to_string(*est.best_iteration()));
  // A copy of the booster predicts the same and is independent.
  XgbBooster copy = est.get_booster().copy();
  copy.set_feature_names(std::nullopt);
  EXPECT_TRUE(est.get_booster().feature_names());

  EXPECT_THROW(XgbEstimator::from_bytes("not a model"), XGBoostError);
  EXPECT_THROW(XgbEstimator::from_bytes(est.get_booster().save_raw()), ValueError);  // no settings inside
}

TEST(XgbEstimator, UnfittedAndKindErrors) {
  auto est = XgbEstimator::regressor(params());
  EXPECT_THROW(est.predict(features(3)), ValueError);
  EXPECT_THROW(est.to_bytes(), ValueError);
  const XgbMatrix X = features(50);
  est.fit(X, binary_target(X));
  EXPECT_THROW(est.predict_proba(X), TypeError);
}

TEST(XgbEstimator, RecordsThatOpenmpRan) {
  const XgbMatrix X = features(50);
  XgbEstimator::regressor(params()).fit(X, binary_target(X));
  EXPECT_TRUE(system::openmp_used(system::OpenmpUser::xgboost));
  EXPECT_TRUE(system::any_openmp_used());
}

TEST(XgbEarlyStopping, RuleOfTheLibrary) {
  const auto scores =
      parse_eval_line("[2]\tvalidation_0-logloss:0.5\tvalidation_0-auc:0.75\tvalidation_1-auc:nan");
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[1].data, "validation_0");
  EXPECT_EQ(scores[1].metric, "auc");
  EXPECT_EQ(scores[1].value, 0.75);
  EXPECT_TRUE(std::isnan(scores[2].value));
  EXPECT_EQ(format_eval_line(2, {scores[0]}), "[2]\tvalidation_0-logloss:0.50000");

  struct Row {
    std::string_view metric;
    bool maximised;
  };
  for (const Row& r :
       {Row{.metric = "auc", .maximised = true}, Row{.metric = "aucpr", .maximised = true},
        Row{.metric = "ndcg@5", .maximised = true}, Row{.metric = "map", .maximised = true},
        Row{.metric = "mape", .maximised = false}, Row{.metric = "logloss", .maximised = false}}) {
    EXPECT_EQ(is_maximised_metric(r.metric), r.maximised) << r.metric;
  }

  // Stops `rounds` rounds after the best; the best is the first of equals.
  EvalHistory h;
  EarlyStopping stop(2);
  const double auc[] = {0.6, 0.7, 0.7, 0.65, 0.9};
  std::vector<bool> stops;
  for (int i = 0; i < 5; ++i) {
    h.add({{.data = "validation_0", .metric = "auc", .value = auc[i]}});
    stops.push_back(stop.update(h, i));
  }
  EXPECT_EQ(stops, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(stop.best_iteration(), 4);

  // NaN never improves.
  EvalHistory n;
  EarlyStopping nan_stop(1);
  n.add({{.data = "validation_0", .metric = "rmse", .value = 1.0}});
  nan_stop.update(n, 0);
  n.add({{.data = "validation_0", .metric = "rmse", .value = std::nan("")}});
  EXPECT_TRUE(nan_stop.update(n, 1));
  EXPECT_EQ(nan_stop.best_iteration(), 0);
}

}  // namespace
}  // namespace vennelcore::models
