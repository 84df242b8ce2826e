// The overfitting threat: k-fold gains against holdout gains over a depth sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/timeseries/overfitting.h"

namespace vennelcore::experiment {
namespace {

// Takes OverfittingThreatDetector from construction through scoring to advice, on small generated
// frames. The advice bands are tested with fixed correlations; the scoring tests train real
// models, so they tie the result to advice() and to the parameter map rather than to exact scores.
// A row limit set with set() must come before the detector is built, because the sample is drawn
// in the constructor. Scoring prints its progress to standard output, so successful runs are
// wrapped in a capture.
class Overfitting : public testing::EngineTest {
 protected:
  // y depends on x and on the text column; z is noise.
  static framekit::Frame frame(int n, std::vector<double>& y) {
    // A fresh generator with a fixed seed makes each call repeatable. Every row draws x, z and the
    // noise in that order, so a shorter frame equals the first rows of a longer one; reordering
    // the draws would change the data of all tests here.
    core::RandomState rng(7);
    std::vector<double> x, z;
    std::vector<std::string> t;
    y.clear();
    for (int i = 0; i < n; ++i) {
      x.push_back(rng.normal());
      z.push_back(rng.normal());
      t.push_back(i % 3 == 0 ? "a" : (i % 3 == 1 ? "b" : "c"));
      y.push_back(x.back() * 2 + (t.back() == "a" ? 1.0 : 0.0) + 0.3 * rng.normal());
    }
    return framekit::Frame({{"x", framekit::Column::from_vector(x)},
                            {"t", framekit::Column::from_strings(t)},
                            {"z", framekit::Column::from_vector(z)}});
  }
};

TEST_F(Overfitting, AdviceBandsAtTheirEdges) {
  struct Case {
    double correlation;
    bool te, interactions, all;
    std::string message_start;
  };
  // Each lower edge belongs to the milder band: 0.985 is still low danger while 0.9849 is not, and
  // likewise at 0.97 and 0.95. Each step down keeps the earlier switches and adds one. A negative
  // correlation falls in the worst band, but NaN, which compares false with every limit, must
  // switch nothing off and say that no estimate was possible.
  const Case cases[] = {
      {1.0, false, false, false, "overfiting danger is low"},
      {0.985, false, false, false, "overfiting danger is low"},
      {0.9849, true, false, false, "cv variability is detected with correlation of 0.984900 . Target encoding should"},
      {0.97, true, false, false, "cv variability is detected with correlation of 0.970000 ."},
      {0.9699, true, true, false, "serious cv variability is detected with correlation of 0.969900 ."},
      {0.95, true, true, false, "serious cv variability"},
      {0.9499, true, true, true, "Huge cv variability is detected with correlation of 0.949900 . All genes"},
      {-0.4, true, true, true, "Huge cv variability"},
      {std::nan(""), false, false, false, "overfiting danger could not be estimated"},
  };
  for (const auto& c : cases) {
    const auto a = OverfittingThreatDetector::advice(c.correlation);
    EXPECT_EQ(a.message.rfind(c.message_start, 0), 0u) << c.correlation << ": " << a.message;
    EXPECT_EQ(a.deactivate_target_encoding, c.te) << c.correlation;
    EXPECT_EQ(a.deactivate_interractions, c.interactions) << c.correlation;
    EXPECT_EQ(a.cancel_fe_genes_completely, c.all) << c.correlation;
  }
}

TEST_F(Overfitting, SettingsSamplingAndOwnDefaultMaps) {
  std::vector<double> y;
  const auto X = frame(40, y);
  // Rounds of 0 and folds of -3 are both raised to 1 instead of being refused. Leaving out the
  // column list selects all columns in the frame's order.
  const OverfittingThreatDetector d(X, std::nullopt, 0, -3);
  EXPECT_EQ(d.rounds(), 1);
  EXPECT_EQ(d.kfolds(), 1);
  EXPECT_EQ(d.columns(), X.names());
  EXPECT_THROW(OverfittingThreatDetector(X, std::nullopt, 2, 4, 1, "ranking"), AssertionError);

  // Each detector writes into a map of its own.
  const OverfittingThreatDetector a(X, std::nullopt, 2, 4, 1, "regression", core::Value::none(), 3);
  const OverfittingThreatDetector b(X, std::nullopt, 2, 4, 1, "regression", core::Value::none(), 5);
  // Were the default map shared, building the second detector would have replaced this 3 with its
  // 5. No scoring has run yet, so the thread count is in the map from construction on.
  EXPECT_EQ(a.xgb_params().get(Value("nthread")).as_int(), 3);
  EXPECT_EQ(b.xgb_params().get(Value("nthread")).as_int(), 5);

  set("aux_threshold_data_size_large", Value(120));  // 40 rows x 3 columns: kept whole
  EXPECT_FALSE(OverfittingThreatDetector(X).sampled_rows().has_value());
  set("aux_threshold_data_size_large", Value(119));
  // The limit counts cells, not rows: 119 cells over 3 columns leave 39 whole rows, as 119 / 3
  // rounds down. The kept row numbers stay in ascending order, so the sample preserves the order
  // of the frame.
  const OverfittingThreatDetector sampled(X);
  ASSERT_TRUE(sampled.sampled_rows().has_value());
  EXPECT_EQ(sampled.train_X().nrows(), 39u);
  EXPECT_TRUE(std::is_sorted(sampled.sampled_rows()->begin(), sampled.sampled_rows()->end()));
}

TEST_F(Overfitting, ScoreRunsTheSweepAndKeepsTheCallersMap) {
  std::vector<double> y;
  const auto X = frame(120, y);
  core::Value params = OverfittingThreatDetector::default_params();
  // The sweep overwrites the depth as it runs, so a value set beforehand is needed to see that it
  // is put back afterwards.
  params.set(Value("max_depth"), Value(3));
  const OverfittingThreatDetector d(X, std::vector<std::string>{"z", "x", "t"}, 1, 2, 5, "regression", params, 2);
  ::testing::internal::CaptureStdout();
  const auto r = d.get_overfitting_score(framekit::NdArray::from_vector(y));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::isnan(r.correlation));
  EXPECT_LE(std::abs(r.correlation), 1.0);
  EXPECT_EQ(r.message, OverfittingThreatDetector::advice(r.correlation).message);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // These counts hold for a single round: the base line comes first, the line for depth 25 is at
  // index 9, and the advice closes the output.
  ASSERT_EQ(lines.size(), 13u) << out;
  EXPECT_EQ(lines[0].rfind(" round 0 , BASE kfold metric ", 0), 0u);
  EXPECT_EQ(lines[9].rfind(" round 0 ,max_depth 25 kfold metric ", 0), 0u);
  EXPECT_EQ(lines.back(), r.message);
  // Written into the caller's map; the depth the map came with is back.
  EXPECT_EQ(params.get(Value("nthread")).as_int(), 2);
  EXPECT_EQ(params.get(Value("objective")).as_string(), "reg:linear");
  EXPECT_EQ(params.get(Value("seed")).as_int(), 5);
  EXPECT_EQ(params.get(Value("max_depth")).as_int(), 3);

  // The same detector and target give the same score.
  ::testing::internal::CaptureStdout();
  // A random generator kept in the detector and moved on by the first call would break this
  // equality.
  EXPECT_EQ(d.get_overfitting_score(framekit::NdArray::from_vector(y)).correlation, r.correlation);
  ::testing::internal::GetCapturedStdout();

  std::vector<double> labels;
  for (double v : y) labels.push_back(v > 0 ? 1.0 : 0.0);
  const OverfittingThreatDetector binary(X, std::nullopt, 1, 2, 1, "binary");
  ::testing::internal::CaptureStdout();
  const auto rb = binary.get_overfitting_score(framekit::NdArray::from_vector(labels));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(binary.xgb_params().get(Value("objective")).as_string(), "binary:logistic");
  EXPECT_EQ(rb.message, OverfittingThreatDetector::advice(rb.correlation).message);

  std::vector<double> classes;
  // Cuts at -1 and 1 give labels 0, 1 and 2; a y of 0.4 becomes 1. The constructor is told only
  // "multiclass", so the 3 expected in num_class has to be taken from the target during scoring.
  for (double v : y) classes.push_back(v < -1 ? 0.0 : (v < 1 ? 1.0 : 2.0));
  const OverfittingThreatDetector multi(X, std::nullopt, 1, 2, 1, "multiclass");
  ::testing::internal::CaptureStdout();
  const auto rm = multi.get_overfitting_score(framekit::NdArray::from_vector(classes));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(multi.xgb_params().get(Value("num_class")).as_int(), 3);
  EXPECT_FALSE(std::isnan(rm.correlation));
}

TEST_F(Overfitting, TargetsThroughTheSampleAndBadTargets) {
  std::vector<double> y;
  const auto X = frame(60, y);
  // Written out by hand because the message is checked as well as the type. The failure after the
  // call is reached only if nothing was thrown.
  try {
    OverfittingThreatDetector(X, std::nullopt, 1, 2).get_overfitting_score(framekit::NdArray::from_vector(
        std::vector<double>(y.begin(), y.begin() + 50)));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("The target has 50 values but the training frame has 60 rows"),
              std::string::npos);
  }
  // One fold is accepted at construction and refused only when scoring, since a single fold leaves
  // no rows to train on.
  EXPECT_THROW(OverfittingThreatDetector(X, std::nullopt, 1, 1).get_overfitting_score(framekit::NdArray::from_vector(y)),
               ValueError);

  set("aux_threshold_data_size_large", Value(150));  // 50 of the 60 rows kept
  const OverfittingThreatDetector sampled(X, std::nullopt, 1, 2);
  ASSERT_EQ(sampled.train_X().nrows(), 50u);
  ::testing::internal::CaptureStdout();
  // A sampled detector takes a target of either length. The 60 values match the frame as given and
  // are reduced to the sampled rows; the 50 values built below are already in that order. Both
  // must lead to the same training data, hence the exact equality of the correlations.
  const auto through = sampled.get_overfitting_score(framekit::NdArray::from_vector(y));
  std::vector<double> aligned;
  for (auto i : *sampled.sampled_rows()) aligned.push_back(y[static_cast<std::size_t>(i)]);
  const auto direct = sampled.get_overfitting_score(framekit::NdArray::from_vector(aligned));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(through.correlation, direct.correlation);
}

}  // namespace
}  // namespace vennelcore::experiment
