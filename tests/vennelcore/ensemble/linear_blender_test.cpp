/*
 * Pins down how a linear blender finds weights for its model columns and how it applies them when
 * predicting. The search tests run `fit` with either a real metric or a scripted scorer whose
 * return values steer which candidates are accepted. That scorer and the tests share one global
 * record, which the fixture clears before each test. The prediction tests skip the search and
 * build a blender with its weights already in place, so expected values can be worked out by hand.
 */
#include "vennelcore/ensemble/blend/linear_blender.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vennelcore/core/array_text.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend_test_util.h"

namespace vennelcore::ensemble::test {
namespace {

using core::numpy_array_text;
using framekit::NdArray;
constexpr double kBlendNaN = std::numeric_limits<double>::quiet_NaN();

struct Seen {
  int calls = 0;
  bool got_labels = false;
  std::vector<double> values;
};
// Global because the scorer is a plain function with no object of its own to hold a script or a
// call count.
Seen g_seen;

double steered(const NdArray&, const NdArray&, const NdArray*, const NdArray* labels) {
  g_seen.got_labels = labels != nullptr;
  const auto i = static_cast<std::size_t>(g_seen.calls++);
  // Call i returns entry i, and calls past the end repeat the last entry, so {0.3} scores
  // everything 0.3. The empty check must come first, since size() - 1 would wrap around on an
  // empty vector.
  return g_seen.values.empty() ? 0.0 : g_seen.values[std::min(i, g_seen.values.size() - 1)];
}

BlendScorer steered_scorer(bool takes_labels = false) {
  return {.fn = steered, .takes_labels = takes_labels, .name = "steered", .key = ""};
}

class LinearBlenderTest : public BlendTest {
 protected:
  void SetUp() override {
    BlendTest::SetUp();
    g_seen = {};
  }
  // Sets by hand the two fields that prediction needs after a fit. The count is read before the
  // weights are moved from.
  static LinearBlender fitted(std::vector<double> weights, bool classification, std::int64_t classes) {
    LinearBlender b({.num_classes = classes, .score_f = steered_scorer(), .classification = classification});
    b.n_models = static_cast<std::int64_t>(weights.size());
    b.weights = std::move(weights);
    return b;
  }
};

TEST_F(LinearBlenderTest, ConstructionTakesTheScorersNameAndTheGridOfItsPrecision) {
  const LinearBlender auc({.score_f = BlendScorer::from_key("AUC")});
  EXPECT_EQ(auc.score_f_name, "def_auc");
  EXPECT_EQ(auc.n_iter, 5);
  EXPECT_EQ(auc.increment, 0.2);
  EXPECT_EQ(auc.rounds, 5);
  EXPECT_EQ(auc.n_models, 0);
  EXPECT_FALSE(auc.weights);
  EXPECT_EQ(LinearBlender({.score_f = BlendScorer::from_key("AUC"), .score_f_name = "mine"}).score_f_name,
            "mine");
  struct Row {
    double precision, increment;
    std::int64_t rounds;
  };
  // In each row the increment is one over the rounds, as in 1 / 16 = 0.0625. Zero and negative
  // precisions give the same grid as a blender built without one, and the fractional 1.5 gives the
  // same as 3.
  for (const Row r : {Row{2, 0.1, 10}, Row{2.0, 0.1, 10}, Row{3, 0.0625, 16}, Row{0, 0.2, 5}, Row{-1, 0.2, 5},
                      Row{1.5, 0.0625, 16}}) {
    const LinearBlender b({.score_f = steered_scorer(), .precision = r.precision});
    EXPECT_EQ(b.increment, r.increment);
    EXPECT_EQ(b.rounds, r.rounds);
    EXPECT_EQ(b.n_iter, 5);
  }
  EXPECT_TRUE(LinearBlender({.score_f = steered_scorer(), .shuffle_columns = 1}).shuffle_columns);
  EXPECT_FALSE(LinearBlender({.score_f = steered_scorer(), .shuffle_columns = 0}).shuffle_columns);
  EXPECT_THROW(LinearBlender({.score_f = steered_scorer(), .shuffle_columns = 2}), AssertionError);
  EXPECT_THROW(LinearBlender(LinearBlenderArgs{}), ValueError);
  // A name alone is enough to construct a blender; the missing scorer only shows up when a metric
  // is computed.
  const LinearBlender named_only({.score_f_name = "x"});
  EXPECT_THROW(named_only.compute_metric(flat({1}), flat({1})), ValueError);
}

TEST_F(LinearBlenderTest, MetricAndScaling) {
  LinearBlender with({.score_f = steered_scorer(true), .labels = std::vector<std::int64_t>{0, 1}});
  with.compute_metric(flat({0, 1}), flat({0.3, 0.6}));
  EXPECT_TRUE(g_seen.got_labels);
  LinearBlender without({.score_f = steered_scorer(false), .labels = std::vector<std::int64_t>{0, 1}});
  without.compute_metric(flat({0, 1}), flat({0.3, 0.6}));
  // The previous call left this flag true, so reading false also shows that the second scorer
  // really ran.
  EXPECT_FALSE(g_seen.got_labels);

  const std::vector<double> in{1, 3};
  EXPECT_EQ(LinearBlender::scale_weights(in), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(in, (std::vector<double>{1, 3}));
  // The sum is 2 - 1 = 1, so dividing by it changes nothing; negative weights are neither clipped
  // nor made absolute.
  EXPECT_EQ(LinearBlender::scale_weights(std::vector<double>{2, -1}), (std::vector<double>{2, -1}));
  EXPECT_TRUE(LinearBlender::scale_weights(std::vector<double>{}).empty());
}

TEST_F(LinearBlenderTest, WeightsPrintAsNumPyPrintsThem) {
  struct Row {
    std::vector<double> v;
    std::string text;
  };
  // Elements are padded to a shared width on both sides of the point: 0.5 gains a trailing space
  // beside 0.25, and 10.5 gains trailing spaces so that 0.25 lines up.
  for (const Row& r : {Row{{0.25, 0.75}, "[0.25 0.75]"}, Row{{1, 0}, "[1. 0.]"},
                       Row{{0.25, 0.5}, "[0.25 0.5 ]"}, Row{{1.0 / 3, 2.0 / 3}, "[0.33333333 0.66666667]"},
                       Row{{0.6, 0.2, 0.2}, "[0.6 0.2 0.2]"}, Row{{10.5, 0.25}, "[10.5   0.25]"}})
    EXPECT_EQ(numpy_array_text(r.v), r.text);
}

TEST_F(LinearBlenderTest, SearchFindsTheBetterBlendAndAveragesRepeats) {
  // The target is the mean of the first two models; the third is noise.
  std::vector<double> v, y;
  for (int i = 0; i < 50; ++i) {
    const double a = std::sin(i * 0.9), b = std::cos(i * 0.4);
    y.push_back(0.5 * (a + b));
    v.insert(v.end(), {a, b, std::sin(i * 2.3) * 3});
  }
  LinearBlender shuffled({.experiment_id = "e", .score_f = BlendScorer::from_key("RMSE"), .seed = 3});
  shuffled.fit(matrix(50, 3, v), flat(y), nullptr, {.logger = logger()});
  ASSERT_TRUE(shuffled.weights);
  const std::vector<double>& w = *shuffled.weights;
  EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-15);
  // The bounds are loose because shuffled repeats need not all land on the even blend. With a sum
  // of 1 they still leave the noise model less than 0.1.
  EXPECT_GT(w[0], 0.45);
  EXPECT_GT(w[1], 0.45);
  // The id passed to the constructor is gone once the fit ends.
  EXPECT_FALSE(shuffled.experiment_id);
  EXPECT_EQ(shuffled.X_shape, (std::pair<std::int64_t, std::int64_t>{50, 3}));
  const std::vector<std::string> info = lines_at(logging::log_levels::INFO);
  ASSERT_EQ(info.size(), 6u);  // one line per repeat, then the final weights
  EXPECT_EQ(info[5], "LinearBlender: final weights = " + numpy_array_text(w));
  // verbose 0: the sweep lines only, numbered from 1.
  const std::vector<std::string> debug = lines_at(logging::log_levels::DEBUG);
  // Five repeats of five sweeps each.
  ASSERT_EQ(debug.size(), 25u);
  EXPECT_EQ(debug[0], "LinearBlender: iter 1");
  EXPECT_EQ(debug[4], "LinearBlender: iter 5");

  // Without the shuffle the noise model comes last and every repeat reaches
  // the even blend of the other two; the mean of the repeats is that blend.
  LinearBlender ordered({.score_f = BlendScorer::from_key("RMSE"), .shuffle_columns = 0, .repeats = 3});
  ordered.fit(matrix(50, 3, v), flat(y));
  // Exact comparison is sound here: 0.5 is exact in binary, and so is the mean of three equal
  // halves.
  EXPECT_EQ(*ordered.weights, (std::vector<double>{0.5, 0.5, 0.0}));
  // One repeat writes no per-repeat line; a validation set changes nothing.
  LinearBlender once(
      {.score_f = BlendScorer::from_key("RMSE"), .shuffle_columns = 0, .verbose = 1, .repeats = 1});
  // Drops the lines logged by the first fit, so the checks below see this fit alone.
  sink_->records.clear();
  once.fit(matrix(50, 3, v), flat(y), nullptr,
           {.eval_set = std::vector<EvalPair>{{matrix(1, 3, {9, 9, 9}), flat({0})}}, .logger = logger()});
  EXPECT_EQ(lines_at(logging::log_levels::INFO),
            std::vector<std::string>{"LinearBlender: final weights = [0.5 0.5 0. ]"});
  EXPECT_EQ(once.weights, ordered.weights);
  const std::vector<std::string> steps = lines_at(logging::log_levels::DEBUG);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test; the score that follows is left unchecked.
  EXPECT_EQ(
      steps[1].rfind("LinearBlender: weights=[1.000, 0.000, 0.000] yield initial def_rmse score of ", 0), 0u)
      << steps[1];
  EXPECT_EQ(
      steps[2].rfind("LinearBlender: weights=[0.500, 0.500, 0.000] yield def_rmse improvement from ", 0), 0u)
      << steps[2];
}

TEST_F(LinearBlenderTest, OnlyStrictImprovementsAreAccepted) {
  const NdArray X = matrix(2, 2, {0.1, 0.9, 0.2, 0.8});
  // Every score equal: only the first candidate is taken.
  LinearBlender flat_scores({.score_f = steered_scorer(), .shuffle_columns = 0, .repeats = 1});
  g_seen.values = {0.3};
  flat_scores.fit(X, flat({0, 1}));
  EXPECT_EQ(*flat_scores.weights, (std::vector<double>{1.0, 0.0}));
  // A NaN first score blocks every later candidate, whichever the direction.
  for (const bool maximize : {false, true}) {
    LinearBlender nan_first(
        {.score_f = steered_scorer(), .maximize = maximize, .shuffle_columns = 0, .repeats = 1});
    // Resetting the whole record also rewinds the call count. Without that, the second pass would
    // start beyond the script and see 1.0 every time, never the NaN. The later values hold a
    // better score for either direction, yet no comparison with NaN is true.
    g_seen = {.values = {kBlendNaN, 0.1, 0.9, 0.0, 1.0}};
    nan_first.fit(X, flat({0, 1}));
    EXPECT_EQ(*nan_first.weights, (std::vector<double>{1.0, 0.0}));
  }
  LinearBlender single({.score_f = steered_scorer()});
  single.fit(matrix(2, 1, {0.3, 0.4}), flat({0, 1}));
  EXPECT_EQ(*single.weights, std::vector<double>{1.0});
}

TEST_F(LinearBlenderTest, BadShapesFailBeforeAnySearch) {
  LinearBlender three({.num_classes = 3, .score_f = steered_scorer(), .classification = true});
  try {
    // Seven columns cannot be split among three classes, as 7 % 3 = 1.
    three.fit(matrix(1, 7, std::vector<double>(7, 0.1)), flat({0}));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "dividing columns with n_classes,leaves a remainder...");
  }
  // The shape is recorded before the column check fails, while the model count and weights stay as
  // constructed.
  EXPECT_EQ(three.X_shape, (std::pair<std::int64_t, std::int64_t>{1, 7}));
  EXPECT_EQ(three.n_models, 0);
  EXPECT_FALSE(three.weights);
  EXPECT_EQ(g_seen.calls, 0);
  LinearBlender reg({.score_f = steered_scorer()});
  try {
    reg.fit(NdArray::zeros(framekit::DType::float64, {3, 0}), flat({1, 2, 3}));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "number of models needs to be 1 or more");
  }
  LinearBlender no_classes({.score_f = steered_scorer(), .classification = true});
  EXPECT_THROW(no_classes.fit(matrix(1, 2, {0.1, 0.2}), flat({0})), ValueError);
  // A class count of 1 keeps the model count of the earlier fit; a narrower
  // X is a shape mismatch, not a read past its end.
  LinearBlender again({.num_classes = 3, .score_f = steered_scorer(), .classification = true});
  // Six columns over three classes give two models, the count that the next fit keeps while X has
  // a single column.
  again.fit(matrix(1, 6, {0.2, 0.3, 0.5, 0.1, 0.1, 0.8}), flat({2}));
  again.n_classes = 1;
  EXPECT_THROW(again.fit(matrix(2, 1, {0.1, 0.2}), flat({0, 1})), ValueError);
  EXPECT_EQ(again.n_models, 2);
}

TEST_F(LinearBlenderTest, SingleScorePredictions) {
  const LinearBlender reg = fitted({0.25, 0.75}, false, 1);
  const NdArray X = matrix(3, 2, {1, 2, 4, 0, kBlendNaN, 1});
  EXPECT_EQ(reg.predict(X).shape_str(), "(3,)");
  // Only the first two rows are compared, because the third is NaN and would not equal itself.
  const auto p = reg.predict(X).to_doubles(), q = reg.predict_proba(X).to_doubles();
  EXPECT_EQ(p[0], q[0]);
  EXPECT_EQ(p[1], q[1]);
  // 0.25 * 1 + 0.75 * 2 = 1.75.
  EXPECT_EQ(reg.predict(X, true).to_doubles()[0], 1.75);  // further options change nothing

  const LinearBlender two = fitted({0.5, 0.5}, true, 2);
  // The second row blends to 0.499999999995, just under the threshold, and the NaN row must stay
  // NaN instead of falling into class 0.
  const NdArray X2 = matrix(3, 2, {0.5, 0.5, 0.5, 0.49999999999, kBlendNaN, 0.3});
  const auto c = two.predict(X2).to_doubles();
  EXPECT_EQ(c[0], 1.0);  // exactly 0.5 is class 1
  EXPECT_EQ(c[1], 0.0);
  EXPECT_TRUE(std::isnan(c[2]));
  // Two classes still give one score per row, not a column per class.
  EXPECT_EQ(two.predict_proba(X2).shape_str(), "(3,)");
  {
    // The threshold applies to the value as the engine's float type holds it.
    metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
    // The same second row now becomes class 1, since 0.499999999995 rounds to 0.5 in float32.
    EXPECT_EQ(two.predict(X2).get(1), 1.0);
    EXPECT_EQ(two.predict(X2).dtype(), framekit::DType::float32);
  }
  // A column count other than one per model is a shape mismatch, too wide or too narrow.
  EXPECT_THROW(two.predict(matrix(1, 3, {1, 2, 3})), ValueError);
  EXPECT_THROW(two.predict_proba(matrix(1, 1, {1})), ValueError);
  EXPECT_THROW(LinearBlender({.score_f = steered_scorer()}).predict(X), ValueError);
  EXPECT_EQ(reg.predict(NdArray::zeros(framekit::DType::float64, {0, 2})).shape_str(), "(0,)");
}

TEST_F(LinearBlenderTest, MultiClassPredictions) {
  const LinearBlender b = fitted({0.5, 0.5}, true, 3);
  // Columns are grouped by model: the first three are model one's classes and the next three are
  // model two's. The 99 would win any row in which it was read.
  const NdArray X = matrix(3, 7, {0.2,       0.4,       0.4, 0.2, 0.4, 0.4, 99,  //
                                  kBlendNaN, 0.5,       0.1, 0.0, 0.5, 0.1, 99,  //
                                  0.1,       kBlendNaN, 0.2, 0.1, 0.1, 0.2, 99});
  const auto cls = b.predict(X).to_doubles();      // the seventh column is never read
  // Row one ties classes 1 and 2 at 0.4 and takes the lower. Row two has NaN for class 0 and still
  // yields 0, while row three passes over the NaN at class 1 to reach 2. This fits a scan that
  // starts at class 0 and moves only on a strictly greater score.
  EXPECT_EQ(cls, (std::vector<double>{1, 0, 2}));  // lowest on ties; NaN never wins
  const NdArray p = b.predict_proba(matrix(1, 6, {0.2, 0.3, 0.5, 0.4, 0.3, 0.3}));
  EXPECT_EQ(p.shape_str(), "(1, 3)");
  EXPECT_NEAR(p.get(0) + p.get(1) + p.get(2), 1.0, 1e-15);
  // Class 0 is 0.5 * 0.2 + 0.5 * 0.4 = 0.3, which holds only for the grouped column order.
  EXPECT_NEAR(p.get(0), 0.3, 1e-15);
  EXPECT_EQ(b.predict_proba(NdArray::zeros(framekit::DType::float64, {0, 6})).shape_str(), "(0, 3)");
  // Two models of three classes need six columns. Extra columns are tolerated here, unlike in the
  // single-score case, but too few raise an index error.
  EXPECT_THROW(b.predict(matrix(1, 5, {1, 2, 3, 4, 5})), IndexError);
}

}  // namespace
}  // namespace vennelcore::ensemble::test
