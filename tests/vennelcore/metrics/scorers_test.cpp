#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/error_message.h"
#include "vennelcore/init.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/batch.h"
#include "vennelcore/metrics/gini.h"
#include "vennelcore/metrics/logloss.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/metrics_test_util.h"
#include "vennelcore/metrics/precision_at_k.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/metrics/threshold_metrics.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {
namespace {

using namespace testing;
using framekit::DType;

class Scorers : public ::testing::Test {
 protected:
  ScopedDtypeGlobal f64{DType::float64};
};

// Groups scored by `counted_mae` since the count was last reset.
int groups_scored = 0;
double counted_mae(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  ++groups_scored;
  return def_mae(a, p, w, l);
}

TEST_F(Scorers, HelperReshapeCopiesIntoWorkingType) {
  const NdArray v = NdArray::from_vector(std::vector<std::int64_t>{1, 2, 3});
  NdArray r = helper_reshape(v);
  EXPECT_EQ(r.shape(), (framekit::Shape{3, 1}));
  EXPECT_EQ(r.dtype(), DType::float64);
  NdArray f = vec({1.5, kNaN});
  NdArray g = helper_reshape(f);
  g.set<double>(0, 9.0);
  EXPECT_EQ(f.get(0), 1.5);
  EXPECT_TRUE(std::isnan(g.get(1)));
  ScopedDtypeGlobal f32(DType::float32);
  EXPECT_EQ(helper_reshape(mat({1, 2, 3, 4}, 2)).dtype(), DType::float32);
  EXPECT_THROW(helper_reshape(texts({"a"})), TypeError);
}

TEST_F(Scorers, SquaredAbsoluteAndR2) {
  const NdArray a = vec({1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(def_mse(a, vec({2, 4, 6, 8})), 7.5);
  EXPECT_NEAR(def_rmse(a, vec({2, 4, 6, 8})), std::sqrt(7.5), 1e-12);
  EXPECT_DOUBLE_EQ(def_mae(a, vec({2, 4, 6, 8})), 2.5);
  EXPECT_NEAR(def_r2(a, vec({2, 4, 6, 8})), 1.0, 1e-14);
  EXPECT_DOUBLE_EQ(def_r2_legacy(a, vec({2, 4, 6, 8})), -5.0);
  // The square loses the sign of the correlation.
  EXPECT_NEAR(def_r2(a, vec({-1, -2, -3, -4})), 1.0, 1e-14);
  EXPECT_LT(def_r2(a, vec({-1, -2, -3, -4})), 1.0);
  EXPECT_DOUBLE_EQ(def_r2_legacy(a, vec({-1, -2, -3, -4})), -23.0);
  const NdArray w = vec({1, 1, 1, 0});
  EXPECT_EQ(def_mse(a, vec({1, 2, 3, 10}), &w), 0.0);
  EXPECT_EQ(def_mae(a, vec({1, 2, 3, 10}), &w), 0.0);
  EXPECT_DOUBLE_EQ(def_r2_legacy(a, vec({1, 2, 3, 10}), &w), 1.0);
  EXPECT_EQ(def_r2(vec({3, 3, 3}), vec({1, 2, 3})), 0.0);
  EXPECT_EQ(def_r2(vec({5}), vec({7})), 0.0);
  EXPECT_EQ(def_mse(vec({5}), vec({7})), 4.0);
  EXPECT_TRUE(std::isnan(def_r2_legacy(vec({5}), vec({7}))));
  EXPECT_EQ(def_r2_legacy(vec({3, 3}), vec({3, 3})), 1.0);
  EXPECT_EQ(def_r2_legacy(vec({3, 3}), vec({3, 4})), 0.0);
  // Two columns: RMSE scores the last one, MSE refuses them.
  EXPECT_EQ(def_rmse(a, mat({9, 1, 9, 2, 9, 3, 9, 4}, 2)), 0.0);
  EXPECT_THROW(def_mse(a, mat({9, 1, 9, 2, 9, 3, 9, 4}, 2)), ValueError);
}

TEST_F(Scorers, NonFiniteEmptyAndZeroWeights) {
  const NdArray a = vec({1, 2, 3}), p = vec({1, kNaN, 3}), z = vec({0, 0, 0});
  for (ScorerFn f : {&def_mse, &def_rmse, &def_mae, &def_r2, &def_rmspe, &def_mape, &def_smape})
    EXPECT_TRUE(std::isnan(f(a, p, nullptr, nullptr)));
  for (ScorerFn f : {&def_rmspe, &def_mape, &def_smape}) {
    EXPECT_TRUE(std::isnan(f(p, a, nullptr, nullptr)));
    EXPECT_TRUE(std::isnan(f(vec({1, kInf}), vec({1, 2}), nullptr, nullptr)));
  }
  EXPECT_THROW(def_r2_legacy(a, p), ValueError);
  EXPECT_TRUE(std::isnan(def_mse(a, vec({1, kInf, 3}))));
  // Finite values whose errors overflow: the worst score, not a missing one.
  EXPECT_EQ(def_mse(vec({1e200, 1}), vec({-1e200, 1})), kInf);
  EXPECT_EQ(def_rmse(vec({1e200, 1}), vec({-1e200, 1})), kInf);
  EXPECT_EQ(def_mae(vec({1e308, 1}), vec({-1e308, 1})), kInf);
  const NdArray w2 = vec({1, 1});
  EXPECT_EQ(def_mse(vec({1e200, 1}), vec({-1e200, 1}), &w2), kInf);
  const NdArray wnan = vec({1, kNaN});
  EXPECT_TRUE(std::isnan(def_mse(vec({1e200, 1}), vec({-1e200, 1}), &wnan)));
  // No rows: the library's check of a shaped input, but R2's means of
  // nothing are NaN (with weights, their zero sum divides).
  for (ScorerFn f : {&def_mse, &def_mae, &def_rmse, &def_r2_legacy})
    EXPECT_EQ(test_support::message_of<ValueError>([&] { f(vec({}), vec({}), nullptr, nullptr); }),
              "Found array with 0 sample(s) (shape=(0, 1)) while a minimum of 1 is required.");
  EXPECT_TRUE(std::isnan(def_r2(vec({}), vec({}))));
  const NdArray no_weights = vec({});
  EXPECT_THROW(def_r2(vec({}), vec({}), &no_weights), ZeroDivisionError);
  EXPECT_THROW(def_rmsle(vec({}), vec({})), ValueError);
  for (ScorerFn f : {&def_mse, &def_mae, &def_r2, &def_mape, &def_smape})
    EXPECT_THROW(f(a, a, &z, nullptr), ZeroDivisionError);
  const NdArray none = vec({});
  for (ScorerFn f : {&def_mape, &def_smape}) EXPECT_THROW(f(none, none, &none, nullptr), ZeroDivisionError);
  EXPECT_EQ(def_rmspe(a, vec({2, 2, 2}), &z), 0.0);  // weights scale, never divide
  EXPECT_THROW(def_mse(a, vec({1, 2})), ValueError);
}

TEST_F(Scorers, LogarithmicAndPercentage) {
  EXPECT_NEAR(def_rmsle(vec({0, 1}), vec({1, 3})), std::log(2.0), 1e-12);
  EXPECT_EQ(def_rmsle(vec({1, -1e-300}), vec({1, 1})), large_float);
  EXPECT_EQ(def_rmsle(vec({1, 1}), vec({1, -kInf})), large_float);
  EXPECT_TRUE(std::isnan(def_rmsle(vec({1, 1}), vec({1, kInf}))));
  EXPECT_NEAR(def_rmsle(vec({0, 1}), mat({7, 1, 7, 3}, 2)), std::log(2.0), 1e-12);
  // NaN fails the sign test like a negative value.
  EXPECT_EQ(def_rmsle(vec({kNaN, 1}), vec({1, 1})), large_float);
  EXPECT_EQ(def_rmsle(vec({1, 1}), vec({1, kNaN})), large_float);
  // The sign test comes before the inputs are compared.
  EXPECT_EQ(def_rmsle(vec({-1}), vec({1, 2})), large_float);
  // Rows with actual 0 score 0 and count in the mean (in n for RMSPE).
  EXPECT_NEAR(def_rmspe(vec({0, 100}), vec({5, 110})), std::sqrt(0.01 / 2), 1e-12);
  EXPECT_NEAR(def_mape(vec({0, 100}), vec({5, 110})), 5.0, 1e-9);
  EXPECT_EQ(def_rmspe(vec({0, 0}), vec({3, 4})), 0.0);
  EXPECT_EQ(def_mape(vec({0, 0}), vec({3, 4})), 0.0);
  EXPECT_TRUE(std::isnan(def_mape(vec({0, 100}), vec({kNaN, 100}))));
  EXPECT_TRUE(std::isnan(def_rmspe(vec({}), vec({}))));
  EXPECT_TRUE(std::isnan(def_mape(vec({}), vec({}))));
  // Weights scale RMSPE: the mean divides by n, not by their sum.
  const NdArray w2 = vec({2, 2});
  EXPECT_NEAR(def_rmspe(vec({100, 100}), vec({110, 100}), &w2), 0.1, 1e-12);
  EXPECT_NEAR(def_rmspe(vec({100, 100}), vec({110, 100})), std::sqrt(0.005), 1e-12);
  EXPECT_NEAR(def_mape(vec({-100}), vec({-110})), 10.0, 1e-9);
  // The offset goes to the signed actual value.
  EXPECT_EQ(def_mape(vec({-1e-15}), vec({1})), kInf);
  EXPECT_NEAR(def_smape(vec({100}), vec({110})), 9.523809523809524, 1e-9);
  EXPECT_NEAR(def_smape(vec({0}), vec({5})), 200.0, 1e-9);
  EXPECT_NEAR(def_smape(vec({100}), vec({-100})), 200.0, 1e-9);
  EXPECT_EQ(def_smape(vec({0, 0}), vec({0, 0})), 0.0);
  EXPECT_TRUE(std::isnan(def_smape(vec({}), vec({}))));
}

// Each row's percentage error is taken in the working type: in float32 the
// 1e-15 offsets round away (exactly 200 for one zero, not a hair below).
TEST_F(Scorers, PercentageErrorsAreTakenInTheWorkingType) {
  EXPECT_EQ(def_smape(vec({0}), vec({5})), 199.99999999999994);
  ScopedDtypeGlobal f32(DType::float32);
  EXPECT_EQ(def_smape(vec({0}), vec({5})), 200.0);
  EXPECT_EQ(def_smape(vec({3}), vec({1})), 100.0);
  EXPECT_EQ(def_mape(vec({3}), vec({1})), static_cast<double>(2.0f / 3.0f * 100.0f));
  EXPECT_EQ(def_smape(vec({0, 0}), vec({0, 0})), 0.0);
  EXPECT_TRUE(std::isnan(def_smape(vec({kNaN}), vec({1}))));
}

// The sign test sees the values as passed: a negative too small for the
// single-precision working type is still negative.
TEST_F(Scorers, RmsleSignTestBeforeConversion) {
  ScopedDtypeGlobal f32(DType::float32);
  EXPECT_EQ(def_rmsle(vec({1, -1e-300}), vec({1, 1})), large_float);
  EXPECT_EQ(def_rmsle(vec({1, 1}), vec({-1e-60, 1})), large_float);
  EXPECT_EQ(def_rmsle(vec({1, -0.0}), vec({1, 0})), 0.0);
  // A finite value beyond the single-precision range turns infinite in the
  // conversion: NaN. A square that underflows leaves RMSPE's offset lost to
  // rounding too, so that row's weight is infinite.
  EXPECT_TRUE(std::isnan(def_rmsle(vec({1, 1e39}), vec({1, 1}))));
  EXPECT_EQ(def_rmspe(vec({1e-30, 1}), vec({1, 1})), kInf);
}

TEST_F(Scorers, MedianErrorRate) {
  EXPECT_DOUBLE_EQ(def_mer(vec({100, 200, 400}), vec({150, 100, 400})), 50.0);
  const NdArray w = vec({1, 1, 5});
  EXPECT_DOUBLE_EQ(def_mer(vec({100, 200, 400}), vec({150, 100, 400}), &w), 0.0);
  // Rows with actual 0 score 0 and stay in the median.
  EXPECT_EQ(def_mer(vec({0, 0}), vec({1, 2})), 0.0);
  EXPECT_NEAR(def_mer(vec({0, 100}), vec({9, 110})), 5.0, 1e-9);
  EXPECT_TRUE(std::isnan(def_mer(vec({0, 100, 100}), vec({kNaN, 110, 130}))));
  // A NaN prediction on a row whose actual value is 0 is not scored as exact.
  EXPECT_TRUE(std::isnan(def_mer(vec({0, 100, 100}), vec({kNaN, 110, 110}))));
  // Counts that differ, a single prediction included, cannot be paired.
  for (const NdArray& p : {vec({150, 100}), vec({150})}) {
    const std::string want =
        "operands could not be broadcast together with shapes (3,) (" + std::to_string(p.size()) + ",) ";
    EXPECT_EQ(test_support::message_of<ValueError>([&] { def_mer(vec({100, 200, 400}), p); }), want);
  }
  struct Case {
    std::vector<double> v, w;
    double want;
  } cases[] = {{{10, 20, 30}, {1, 2, 1}, 20},
               {{4, 1, 3, 2}, {1, 1, 1, 1}, 2.5},
               {{1, 2, 10}, {1, 1, 1}, 2},
               {{5, 7}, {3, 1}, 5},
               {{5, 6, 7}, {2, 2, -1}, 5},
               {{}, {}, 0},
               {{4}, {2}, 4},
               {{1, 2}, {0, 0}, 0},
               {{1, 2}, {-1, -1}, 0},
               // A negative weight takes part in the running sum.
               {{1, 2, 3, 4, 5}, {1, -1, 1, 1, 1}, 4},
               // Finite weights whose sum overflows.
               {{1, 2, 3}, {1e308, 1e308, 1e308}, 2},
               {{3, 1, 2, 4}, std::vector<double>(4, std::ldexp(1.0, 1023)), 2.5}};
  for (const Case& c : cases) {
    const NdArray w2 = vec(c.w);
    EXPECT_DOUBLE_EQ(weighted_median(vec(c.v), &w2), c.want);
  }
  EXPECT_DOUBLE_EQ(weighted_median(vec({4, 1, 3, 2})), 2.5);
  EXPECT_TRUE(std::isnan(weighted_median(vec({1, kNaN}))));
  // A weight that is not a number leaves no value at half the total.
  for (const std::vector<double>& bad : {std::vector<double>{1, kInf}, {1, kNaN}, {-kInf, 1}, {kInf}}) {
    const NdArray wb = vec(bad);
    const NdArray v = vec(std::vector<double>(bad.size(), 5.0));
    EXPECT_THROW(weighted_median(v, &wb), ValueError);
    EXPECT_THROW(def_mer(vec(std::vector<double>(bad.size(), 100.0)), v, &wb), ValueError);
  }
}

// A regression scorer has no labels parameter: passing one by name is the
// call error of an undefined keyword.
TEST_F(Scorers, RegressionScorersRefuseLabelsByName) {
  const NdArray a = vec({1, 2}), labels = vec({0, 1});
  const struct {
    const char* name;
    double (*f)(const NdArray&, const NdArray&, const NdArray*, const NdArray*);
  } cases[] = {{"def_mse", &def_mse}, {"def_r2", &def_r2}, {"def_mer", &def_mer}, {"def_rmse", &def_rmse}};
  for (const auto& c : cases)
    EXPECT_EQ(test_support::message_of<TypeError>([&] { c.f(a, a, nullptr, &labels); }),
              std::string(c.name) + "() got an unexpected keyword argument 'labels'");
}

// With float32 errors the mean of two middle values is a float32 mean too.
TEST_F(Scorers, MedianErrorRateMeanInWorkingType) {
  ScopedDtypeGlobal f32(DType::float32);
  // Errors 98.333336 and 96.66667 (float32): their mean rounds to 97.5 in
  // float32, 97.50000381... in double.
  const NdArray a = vec({3, 3}), p = vec({0.05, 0.1}), w = vec({1, 1});
  EXPECT_EQ(def_mer(a, p), 97.5);
  EXPECT_EQ(def_mer(a, p, &w), 97.5);
  const NdArray mid = NdArray::from_vector(std::vector<float>{1.0f, std::nextafter(1.0f, 2.0f)});
  EXPECT_EQ(weighted_median(mid), 1.0);
  // Values in double keep the double mean.
  EXPECT_EQ(weighted_median(vec({1.0, 1.0 + 0x1p-23})), 1.0 + 0x1p-24);
}

TEST_F(Scorers, PerGroupScores) {
  const NdArray a = vec({10, 20, 30, 40}), p = vec({11, 20, 33, 40}), ids = vec({3, 1, 3, 2});
  const std::vector<double> s = batch_scores(&def_mae, a, p, ids);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[0], 0.0);  // id 1: row 1
  EXPECT_DOUBLE_EQ(s[1], 0.0);  // id 2: row 3
  EXPECT_DOUBLE_EQ(s[2], 2.0);  // id 3: rows 0 and 2
  EXPECT_DOUBLE_EQ(weighted_batch_score(&def_mae, a, p, ids, {1, 1, 2}), 1.0);
  EXPECT_THROW(weighted_batch_score(&def_mae, a, p, ids, {1, 1, 1, 1}), AssertionError);
  EXPECT_THROW(batch_scores(&def_mae, a, p, vec({1, 2})), AssertionError);
  EXPECT_DOUBLE_EQ(weighted_batch_score(&def_mae, vec({0, 0}), vec({10, 20}), vec({1, 2}), {1, 3}), 17.5);
  // Text ids group and sort as numbers do; a missing id is a group of its
  // own, after all others.
  EXPECT_EQ(batch_scores(&def_mae, a, p, texts({"c", "a", "c", "b"})), s);
  const NdArray gaps = NdArray::from_strings({"b", std::nullopt, "b", std::nullopt});
  EXPECT_EQ(batch_scores(&def_mae, a, p, gaps), (std::vector<double>{2.0, 0.0, 0.0}));
  // Large integer ids stay apart.
  const std::int64_t big = std::int64_t{1} << 53;
  const NdArray big_ids = NdArray::from_vector(std::vector<std::int64_t>{big + 1, big, big + 1, big});
  EXPECT_EQ(batch_scores(&def_mae, a, p, big_ids), (std::vector<double>{0.0, 2.0}));
  // A prediction or weight vector shorter than the ids fails at the first
  // group that reaches past its end (ids 1, 2, 3 take rows 1, 3 and 0, 2),
  // after the groups before it were scored; a longer one is refused before
  // any group.
  const NdArray w3 = vec({1, 1, 1});
  const struct {
    NdArray predicted;
    const NdArray* weights;
    const char* error;
    int scored;
  } short_inputs[] = {
      {vec({11, 20, 33}), nullptr, "index 3 is out of bounds for axis 0 with size 3", 1},
      {vec({11, 20}), nullptr, "index 3 is out of bounds for axis 0 with size 2", 1},
      {p, &w3, "index 3 is out of bounds for axis 0 with size 3", 1},
      {NdArray::from_vector(std::vector<double>{1, 2, 3}, 1, 3), nullptr,
       "index 1 is out of bounds for axis 0 with size 1", 0},
  };
  for (const auto& c : short_inputs) {
    groups_scored = 0;
    EXPECT_EQ(test_support::message_of<IndexError>([&] { batch_scores(&counted_mae, a, c.predicted, ids, c.weights); }), c.error);
    EXPECT_EQ(groups_scored, c.scored) << c.error;
  }
  const NdArray w5 = vec({1, 1, 1, 1, 1});
  EXPECT_THROW(batch_scores(&def_mae, a, vec({11, 20, 33, 40, 50}), ids), ValueError);
  EXPECT_THROW(batch_scores(&def_mae, a, p, ids, &w5), ValueError);
}

// Many distinct classes take another path to the class list; a NaN after
// them is refused there as well, before any sort.
TEST_F(Scorers, ClassEncodingRefusesNaNAmongManyClasses) {
  std::vector<double> a(5000), p(5000, 0.5);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>(i);
  a.back() = kNaN;
  try {
    def_f1(vec(a), vec(p));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Input contains NaN.");
  }
}

TEST_F(Scorers, ThresholdOptimisedTwoClass) {
  EXPECT_EQ(def_f1(vec({1}), vec({0.2})), 1.0);
  EXPECT_THROW(def_f1(vec({}), vec({})), ValueError);
  // Classes 3 and 7: 7 is the positive class.
  EXPECT_EQ(def_f1(vec({3, 7, 7}), vec({0.1, 0.8, 0.9})), 1.0);
  const NdArray labels = vec({7, 3});
  EXPECT_EQ(def_mcc(vec({3, 7, 7}), vec({0.1, 0.8, 0.9}), nullptr, &labels), 1.0);
  // A third class code must not pass as a positive.
  EXPECT_THROW(def_f1(vec({0, 1, 2}), vec({0.1, 0.5, 0.9})), AssertionError);
  EXPECT_THROW(optimise_threshold(CmMetric::f1, std::vector<double>{0, 1}, std::vector<double>{0.5}),
               AssertionError);
  EXPECT_TRUE(std::isnan(f1_opt({}, {})));
  // All-negative cut is searched: accuracy of a useless model is the majority share.
  EXPECT_DOUBLE_EQ(def_accuracy(vec({0, 0, 0, 1}), vec({0.9, 0.9, 0.9, 0.1})), 0.75);
}

TEST_F(Scorers, ThresholdOptimisedMulticlass) {
  // Always wrong on three classes: nothing to gain from other cuts.
  const NdArray a = vec({0, 1, 2});
  const NdArray wrong = mat({0.1, 0.8, 0.1, 0.1, 0.1, 0.8, 0.8, 0.1, 0.1}, 3);
  EXPECT_EQ(def_f1(a, wrong), 0.0);
  // ACCURACY pools the (row, class) cells too: a wrong row still has K - 2
  // cells right, so three classes always wrong score 1/3.
  EXPECT_DOUBLE_EQ(def_accuracy(a, wrong), 1.0 / 3.0);
  const NdArray right = mat({0.8, 0.1, 0.1, 0.1, 0.8, 0.1, 0.4, 0.4, 0.2}, 3);  // tie: first column wins
  EXPECT_DOUBLE_EQ(def_accuracy(vec({0, 1, 0}), right, nullptr, &a), 1.0);
  // Weighted cells: tp 2, fp 2, fn 2, tn 6 of 12.
  const NdArray w = vec({1, 1, 2});
  EXPECT_DOUBLE_EQ(def_accuracy(vec({0, 1, 1}), right, &w, &a), 2.0 / 3.0);
  // One row of six right: (3 - 2 + 2/6) / 3 = 4/9, not the better all-negative cut (2/3).
  const NdArray six =
      mat({0.8, 0.1, 0.1, 0.8, 0.1, 0.1, 0.8, 0.1, 0.1, 0.8, 0.1, 0.1, 0.1, 0.8, 0.1, 0.1, 0.8, 0.1}, 3);
  EXPECT_DOUBLE_EQ(def_accuracy(vec({0, 1, 1, 2, 0, 2}), six), 4.0 / 9.0);
  const NdArray four = vec({0, 1, 2, 3});
  try {
    def_f1(a, wrong, nullptr, &four);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), kNumClasses);
  }
  const NdArray w4 = vec({1, 1, 1, 1});
  EXPECT_THROW(def_f1(a, wrong, &w4), AssertionError);
  // The raw per-class search finds the cut above the tie (tp 2, fp 0, fn 1);
  // the arg-max decision takes the tie's first column (tp 2, fp 1, fn 1).
  EXPECT_DOUBLE_EQ(tvncx_metric(CmMetric::f1, a, right, nullptr, nullptr, true), 0.8);
  EXPECT_DOUBLE_EQ(tvncx_metric(CmMetric::f1, a, right), 2.0 / 3.0);
}

// Rows and columns whose products agree are still a mismatch: the hard
// arg-max pass reads one prediction row per actual row.
TEST_F(Scorers, ThresholdOptimisedMulticlassRowMismatch) {
  for (const NdArray& p : {mat({0.2, 0.8, 0.6, 0.4}, 2), mat({0.2, 0.8, 0.6, 0.4}, 4)}) {
    try {
      def_f1(vec({0, 1, 0, 1}), p);
      ADD_FAILURE();
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), kNumClasses);
    }
  }
  const NdArray labels3 = vec({0, 1, 2});
  EXPECT_THROW(def_mcc(vec({0, 2}), mat({0.1, 0.2, 0.7, 0.5, 0.3, 0.2}, 6), nullptr, &labels3),
               AssertionError);
  EXPECT_THROW(tvncx_metric(CmMetric::f1, vec({0, 2}), mat({0.1, 0.2, 0.7, 0.5, 0.3, 0.2}, 6), nullptr,
                            &labels3, true),
               AssertionError);
}

// Both classes present but one of them without weight: no area, the default
// (as the facility's NaN result); a class column with no negative at all is
// still the facility's error.
TEST_F(Scorers, AreaUnderCurveWeightlessClass) {
  const NdArray w = vec({1, 1, 0});
  EXPECT_EQ(def_auc(vec({0, 0, 1}), vec({0.1, 0.2, 0.3}), &w), 0.5);
  EXPECT_EQ(def_aucpr(vec({0, 0, 1}), vec({0.1, 0.2, 0.3}), &w), 0.0);
  const NdArray w2 = vec({0, 0, 1, 1});
  EXPECT_EQ(def_auc(vec({0, 0, 1, 1}), vec({0.1, 0.2, 0.3, 0.4}), &w2), 0.5);
  const NdArray wrow = vec({1, 0, 1});
  const NdArray y = mat({1, 0, 0, 0, 1, 0, 1, 0, 0}, 3),
                s = mat({0.5, 0.3, 0.2, 0.2, 0.5, 0.3, 0.6, 0.2, 0.2}, 3);
  EXPECT_EQ(def_auc(y, s, &wrow), 1.0);
  const NdArray multi = mat({1, 1, 0, 1, 0, 1, 1, 0, 0}, 3);
  EXPECT_THROW(def_macroauc(multi, s), ValueError);
}

TEST_F(Scorers, AreaUnderCurveFallbacks) {
  EXPECT_EQ(def_auc(vec({1, 1, 1}), vec({0.1, 0.2, 0.3})), 0.5);
  EXPECT_EQ(def_aucpr(vec({1, 1, 1}), vec({0.1, 0.2, 0.3})), 0.0);
  EXPECT_EQ(def_auc(vec({1}), vec({0.3})), 0.5);
  const NdArray w = vec({0, 1, 0});
  EXPECT_EQ(def_auc(vec({0, 1, 0}), vec({0.1, 0.2, 0.3}), &w), 0.5);
  // A negative weight counts as present: two weighted rows, an area is formed.
  const NdArray wneg = vec({5e-8, 1, -0.5});
  EXPECT_DOUBLE_EQ(def_auc(vec({0, 1, 1}), vec({0.1, 0.3, 0.2}), &wneg), 1.0);
  EXPECT_EQ(def_auc(vec({0, 1, 0}), vec({0.4, 0.4, 0.4})), 0.5);
  EXPECT_EQ(def_aucpr(vec({0, 1, 0}), vec({0.4, 0.4, 0.4})), 0.0);
  // Text labels: the later one is positive.
  EXPECT_EQ(def_auc(texts({"no", "yes", "no"}), vec({0.1, 0.9, 0.2})), 1.0);
  const NdArray lab = texts({"yes", "no"});
  EXPECT_EQ(def_auc(texts({"no", "yes", "no"}), vec({0.1, 0.9, 0.2}), nullptr, &lab), 1.0);
  // Three classes, one absent: AUC keeps it, MACROAUC drops it.
  const NdArray labels3 = vec({0, 1, 2});
  const NdArray p3 = mat({0.7, 0.2, 0.1, 0.2, 0.7, 0.1, 0.6, 0.3, 0.1, 0.3, 0.6, 0.1}, 3);
  EXPECT_DOUBLE_EQ(def_auc(vec({0, 1, 0, 1}), p3, nullptr, &labels3), 1.0);
  EXPECT_DOUBLE_EQ(def_macroauc(vec({0, 1, 0, 1}), p3, nullptr, &labels3), 1.0);
  const NdArray only_one = vec({1, 0, 1, 0});
  EXPECT_EQ(def_macroauc(vec({0, 1, 0, 1}), p3, &only_one, &labels3), 0.5);
  EXPECT_EQ(def_macroauc(vec({0, 1, 0, 1}), mat({0.7, 0.3, 0.2, 0.8, 0.6, 0.4, 0.3, 0.7}, 2)), 0.5);
  EXPECT_EQ(test_support::message_of<ValueError>([] { def_auc(vec({}), vec({})); }),
            "zero-size array to reduction operation minimum which has no identity");
  // Text labels are encoded before the constant-prediction fallback: a label
  // missing from `labels` is an error even then.
  const NdArray ab = texts({"a", "b"});
  EXPECT_EQ(test_support::message_of<ValueError>([&] {
              def_auc(texts({"a", "b", "c"}), vec({0.4, 0.4, 0.4}), nullptr, &ab);
            }),
            "y contains previously unseen labels: ['c']");
  // A missing class value is refused, on both paths; a missing prediction
  // scores NaN.
  const NdArray ind = mat({1, 0, kNaN, 1, 1, 0}, 2), p2 = mat({0.8, 0.2, 0.3, 0.7, 0.6, 0.4}, 2);
  for (ScorerFn f : {&def_auc, &def_aucpr}) {
    const NdArray a = vec({0, kNaN, 1}), p = vec({0.1, 0.2, 0.3});
    EXPECT_EQ(test_support::message_of<ValueError>([&] { f(a, p, nullptr, nullptr); }),
              "Input contains NaN.");
    EXPECT_EQ(test_support::message_of<ValueError>([&] { f(ind, p2, nullptr, nullptr); }),
              "Input contains NaN.");
    EXPECT_TRUE(std::isnan(f(vec({0, 1, 1}), vec({0.1, kNaN, 0.3}), nullptr, nullptr)));
  }
}

// Actual values, prediction rows and weights are compared before any loop
// reads them by row, on the micro and the macro path alike.
TEST_F(Scorers, AreaUnderCurveLengths) {
  std::vector<double> many(100);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i % 3);
  const NdArray p4 = mat({0.7, 0.2, 0.1, 0.2, 0.7, 0.1, 0.1, 0.2, 0.7, 0.6, 0.3, 0.1}, 3);
  const NdArray w4 = vec({1, 1, 1, 1}), w3 = vec({1, 1, 1});
  struct Case {
    NdArray actual;
    const NdArray* weights;
  } cases[] = {
      {.actual = vec(many), .weights = &w4},                    // more actual rows than predictions
      {.actual = vec({0, 1, 0, 1, 0, 1}), .weights = nullptr},  // two classes: the macro default came first
      {.actual = vec({0, 1, 2}), .weights = &w4},
      {.actual = vec({0, 1, 2, 0}), .weights = &w3},
      {.actual = mat({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3), .weights = &w4},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(def_macroauc(c.actual, p4, c.weights), ValueError) << c.actual.shape_str();
    EXPECT_THROW(def_auc(c.actual, p4, c.weights), ValueError) << c.actual.shape_str();
  }
}

TEST_F(Scorers, GiniCoefficient) {
  const NdArray a = vec({0, 1, 0, 1, 1}), p = vec({0.1, 0.8, 0.3, 0.6, 0.2}), w = vec({1, 1, 1, 1, 1});
  EXPECT_NEAR(def_gini(a, p), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(def_gini(a, p, &w), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(def_gini(a, p), 2 * def_auc(a, p) - 1, 1e-12);
  EXPECT_NEAR(def_gini(vec({1, 2, 3, 4}), vec({1, 2, 3, 4})), 1.0, 1e-12);
  EXPECT_NEAR(def_gini(vec({1, 2, 3, 4}), vec({4, 3, 2, 1})), -1.0, 1e-12);
  // A constant model scores 0 whatever the row order.
  EXPECT_NEAR(def_gini(vec({4, 3, 2, 1}), vec({5, 5, 5, 5})), 0.0, 1e-12);
  EXPECT_NEAR(def_gini(vec({1, 2, 3, 4}), vec({5, 5, 5, 5})), 0.0, 1e-12);
  const NdArray w4 = vec({1, 2, 1, 1});
  EXPECT_NEAR(def_gini(vec({1, 2, 3, 4}), vec({5, 5, 5, 5}), &w4), 0.0, 1e-12);
  // Ties count half, as in the AUC.
  const NdArray pt = vec({0.1, 0.8, 0.8, 0.6, 0.2});
  EXPECT_NEAR(def_gini(a, pt), 2 * def_auc(a, pt) - 1, 1e-12);
  EXPECT_EQ(def_gini(vec({}), vec({})), 0.0);
  EXPECT_EQ(def_gini(vec({3}), vec({1})), 1.0);  // the row count, before any other test
  const NdArray z = vec({0, 0, 0, 0, 0});
  EXPECT_EQ(def_gini(a, p, &z), 0.0);
  EXPECT_EQ(def_gini(vec({2, 2, 2}), vec({1, 2, 3})), 0.0);
  EXPECT_THROW(def_gini(a, vec({1, 2})), AssertionError);
  const NdArray cols = mat({0.9, 0.1, 0.0, 0.2, 0.3, 0.5, 0.1, 0.6, 0.3, 0.5, 0.4, 0.1}, 3);
  EXPECT_NEAR(def_gini(vec({0, 2, 1, 0}), cols), 2 * def_auc(vec({0, 2, 1, 0}), cols) - 1, 1e-12);
  EXPECT_EQ(def_gini(vec({1}), mat({0.2, 0.8}, 2)), 1.0);
}

// The probabilities reach the loss clipped as the log-loss facility clips
// them by default: at 1e-15 in double precision, where the working type's
// own margin (2^-51) is narrower.
TEST_F(Scorers, LogLossLibraryClip) {
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({0, 0})), -std::log(1e-15) / 2, 1e-12);
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({1, 1})), -std::log(1.0 - (1.0 - 1e-15)) / 2, 1e-12);
  EXPECT_NEAR(def_logloss(vec({0, 1, 2}), mat({0, 1, 0, 0, 1, 0, 1, 0, 0}, 3)), -std::log(1e-15) * 2 / 3,
              1e-9);
  ScopedDtypeGlobal f32(DType::float32);
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({0, 0})), 22 * std::log(2.0) / 2, 1e-6);
}

TEST_F(Scorers, LogLoss) {
  EXPECT_EQ(get_eps(vec({1})).first, std::ldexp(1.0, -51));
  EXPECT_EQ(get_eps(NdArray::from_vector(std::vector<float>{1})).first, std::ldexp(1.0, -22));
  EXPECT_EQ(get_eps(NdArray::from_vector(std::vector<std::int64_t>{1})).second, DType::float64);
  ScopedDtypeGlobal f32(DType::float32);
  // A confidently wrong row costs -ln(2^-22).
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({0, 0})), 22 * std::log(2.0) / 2, 1e-6);
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({1.5, -0.2})), def_logloss(vec({1, 0}), vec({1, 0})), 1e-12);
  const NdArray wcol = mat({1, 3}, 1);
  EXPECT_NEAR(def_logloss(vec({1, 0}), vec({0.5, 0.5}), &wcol), std::log(2.0), 1e-6);
  EXPECT_TRUE(std::isnan(def_logloss(vec({1, 0}), vec({kNaN, 0.5}))));
  EXPECT_THROW(def_logloss(vec({1, 1}), vec({0.5, 0.5})), ValueError);
  EXPECT_THROW(def_logloss(vec({0, 1, 2}), mat({0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 2)), ValueError);
}

TEST_F(Scorers, PrecisionAtK) {
  EXPECT_EQ(precision_at_k(5, vec({1}), vec({0.3})), 1.0);
  std::vector<double> a(100, 0.0), p(100);
  for (size_t i = 0; i < 100; ++i) p[i] = static_cast<double>(i) / 100.0;
  a[99] = a[98] = a[97] = 1;  // the three best rows positive
  a[96] = 0;
  EXPECT_DOUBLE_EQ(def_precision_at_5(vec(a), vec(p)), 1.0);
  EXPECT_DOUBLE_EQ(precision_at_k(10, vec(a), vec(p), false), 1.0);
  EXPECT_TRUE(std::isnan(def_precision_at_5(vec({0, 1, 0}), vec({0.1, 0.2, 0.3}))));  // k = 0
  EXPECT_TRUE(std::isnan(def_precision_at_5(vec({}), vec({}))));                      // no cell at all
  std::vector<double> pn = p;
  pn[10] = kNaN;
  EXPECT_TRUE(std::isnan(def_precision_at_5(vec(a), vec(pn))));
  EXPECT_THROW(precision_at_k(5, vec({0, 1, 0, 1}), mat({0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6}, 2)),
               AssertionError);
}

// Cells are picked by prediction position: actual values and weights of
// another length are refused, never read past their end.
TEST_F(Scorers, PrecisionAtKLengths) {
  std::vector<double> p(40);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<double>(i) / 40.0;
  EXPECT_THROW(def_precision_at_5(vec({0, 1, 0}), vec(p)), ValueError);
  std::vector<double> a(40, 0.0);
  std::fill(a.begin() + 20, a.end(), 1.0);
  const NdArray w3 = vec({1, 1, 1});
  EXPECT_THROW(def_precision_at_5(vec(a), vec(p), &w3), ValueError);
  EXPECT_THROW(precision_at_k(kNaN, vec(a), vec(p)), ValueError);
  EXPECT_THROW(precision_at_k(kInf, vec(a), vec(p)), OverflowError);
  EXPECT_THROW(precision_at_k(kInf, vec(a), vec(p), false), OverflowError);
  EXPECT_DOUBLE_EQ(precision_at_k(1e300, vec(a), vec(p)), 1.0);
  // Four rows of three classes against six rows of two: as many cells, but
  // not the same rows.
  const NdArray w6 = vec({1, 1, 1, 1, 1, 1});
  EXPECT_THROW(precision_at_k(50, vec({0, 1, 2, 0}), mat(std::vector<double>(12, 0.5), 2), true, &w6),
               AssertionError);
}

}  // namespace
}  // namespace vennelcore::metrics
