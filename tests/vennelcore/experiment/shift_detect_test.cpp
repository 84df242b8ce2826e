// The adversarial shift check: one shifted column among steady ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/error_message.h"
#include "vennelcore/experiment/timeseries/shift.h"
#include "vennelcore/experiment/timeseries/shift_logistic.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {
namespace {

// Gives the tests small synthetic frames and a fixed model template. Frame and model seeds are
// constants, so the AUC verdicts below are repeatable.
class ShiftDetect : public testing::EngineTest {
 protected:
  // Leaves class_name and booster at the template's defaults; the leaf-wise test at the end sets
  // both. The working and temporary paths lie under the fixture's directory.
  ShiftModelTemplate model() const {
    ShiftModelTemplate t;
    t.context = system::RundriverRuntimeContext::make((dir_ / "work").string(), "exp1", (dir_ / "tmp").string());
    t.params.set(Value("n_gpus"), Value(0));
    t.params.set(Value("objective"), Value("binary:logistic"));
    t.params.set(Value("n_estimators"), Value(30));
    t.params.set(Value("max_depth"), Value(3));
    t.params.set(Value("learning_rate"), Value(0.3));
    t.params.set(Value("n_jobs"), Value(2));
    t.params.set(Value("random_state"), Value(1234));
    return t;
  }
  // Columns a and c are drawn alike in both frames; b moves by `shift`.
  static framekit::Frame frame(int n, double shift, std::uint32_t seed) {
    // The seed alone decides the draws. Two frames with different seeds and no shift hold
    // different rows of the same distribution, which is what a calm comparison needs. The shift is
    // added after the draw, so it changes b and leaves a and c as they would be without it.
    core::RandomState rng(seed);
    std::vector<double> a, b;
    std::vector<std::string> c;
    for (int i = 0; i < n; ++i) {
      a.push_back(rng.normal());
      b.push_back(rng.normal() + shift);
      c.push_back(rng.uniform() < 0.5 ? "x" : "y");
    }
    return framekit::Frame({{"a", framekit::Column::from_vector(a)},
                            {"b", framekit::Column::from_vector(b)},
                            {"c", framekit::Column::from_strings(c)}});
  }
};

// Runs one shifted column through both modes. The whole-frame detector gives a single verdict with
// importances and proposes no drops; the per-feature one names the column and drops it. A shift of
// 3 standard deviations puts b's AUC near 0.93, above both the 0.6 that reports a difference and
// the 0.7 that drops the feature.
TEST_F(ShiftDetect, WholeFrameThenPerFeatureFindsAndDropsTheShiftedColumn) {
  set("detect_features_distribution_shift_threshold_auc", Value(0.6));
  set("drop_features_distribution_shift_threshold_auc", Value(0.7));
  set("drop_features_distribution_shift_min_features", Value(1));
  const auto train = frame(600, 0.0, 1), test = frame(600, 3.0, 2), same = frame(600, 0.0, 3);
  const TrainTestImbalanceDetector whole(model(), train, false, std::nullopt, true, 1, 2, true);
  auto r = whole.is_there_imbalance(test, "training", "test");
  EXPECT_TRUE(r.has_significant_difference);
  // A find result of 0 pins the start of the message only, since the AUC figure depends on the
  // fitted model.
  EXPECT_EQ(r.message.find("Significant difference detected between training and test data distribution (AUC: "), 0u)
      << r.message;
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(r.imp_features);
  EXPECT_EQ(r.imp_features->long_list.front().name, "b");
  EXPECT_TRUE(r.drop_features.empty());
  const auto calm = whole.is_there_imbalance(same, "training", "validation");
  EXPECT_FALSE(calm.has_significant_difference);
  EXPECT_EQ(calm.message, "No significant difference detected between training and validation data distribution.");

  // A known process title is set first, so that the check after the per-feature run can tell
  // whether the run left it unchanged.
  system::set_proctitle("shift-test");
  const TrainTestImbalanceDetector per(model(), train, true, std::nullopt, false, 1, 2, true);
  r = per.is_there_imbalance(test);
  EXPECT_EQ(system::get_proctitle(), "shift-test");
  EXPECT_TRUE(r.has_significant_difference);
  EXPECT_EQ(r.drop_features, (std::vector<std::string>{"b"}));
  EXPECT_EQ(r.message.find("Significant difference detected between training and test data distribution for feature "
                           "<<<b>>> (AUC: "),
            0u);
  EXPECT_NE(r.message.find(". Dropping this feature."), std::string::npos);
  EXPECT_FALSE(r.imp_features);
}

// One column N(0, 1) in training and N(3, 1) in test: the models' 0/1
// labels are scored, so the AUC is their balanced accuracy, Phi(1.5) = 0.933
// in theory (that of their probabilities would be Phi(3 / sqrt(2)) = 0.983).
TEST_F(ShiftDetect, TheAucIsThatOfThePredictedLabels) {
  // The training frame is cut down to b, while the test frame keeps a and c; the column list given
  // to each detector confines the comparison to b.
  const auto train = frame(3000, 0.0, 1).select({"b"}), test = frame(3000, 3.0, 2);
  auto auc_of = [](const std::string& message) {
    const auto at = message.find("(AUC: ");
    // The marker is 6 characters long, so the number starts at at + 6, and stod stops at the first
    // character that is not part of it. A message without the marker gives 0.0, which fails the
    // closeness checks.
    return at == std::string::npos ? 0.0 : std::stod(message.substr(at + 6));
  };
  const std::vector<std::string> b{"b"};
  const TrainTestImbalanceDetector per(model(), train, true, b, false, 1, 2, true);
  // The tolerance admits 0.918 to 0.948, so a score taken from probabilities, about 0.983, would
  // fail.
  EXPECT_NEAR(auc_of(per.is_there_imbalance(test).message), 0.933, 0.015);
  // With b as the only column, the whole-frame score has the same expected value as the
  // per-feature one.
  const TrainTestImbalanceDetector whole(model(), train, false, b, false, 1, 2, true);
  EXPECT_NEAR(auc_of(whole.is_there_imbalance(test).message), 0.933, 0.015);
  // The logistic variant's whole-frame score alike.
  TrainTestImbalanceDetectorv2 logistic(model(), train, false, false, b);
  EXPECT_NEAR(auc_of(logistic.is_there_imbalance(test).message), 0.933, 0.015);
  // And its numeric columns one by one.
  TrainTestImbalanceDetectorv2 logistic_per(model(), train, true, false, b);
  EXPECT_NEAR(auc_of(logistic_per.is_there_imbalance(test).message), 0.933, 0.015);
}

// Callers build a detector on a frame of its tested columns: a training
// column outside them meets a second frame without it, and the test fails
// in the frame library (a string column at its look-up, a numeric one where
// the rows are stacked). Another order of the same columns is no failure.
TEST_F(ShiftDetect, ATrainingColumnOutsideTheTestedOnesFails) {
  const auto train = frame(600, 0.0, 1), same = frame(600, 0.0, 2);
  // Column a is the numeric training column outside the tested list; in the next detector it is
  // the text column c.
  const TrainTestImbalanceDetector numeric(model(), train.select({"a", "b"}), false, std::vector<std::string>{"b"});
  EXPECT_ANY_THROW(numeric.is_there_imbalance(same, "training", "validation"));
  const TrainTestImbalanceDetector text(model(), train, false, std::vector<std::string>{"a", "b"});
  EXPECT_ANY_THROW(text.is_there_imbalance(same, "training", "validation"));
  const TrainTestImbalanceDetector reordered(model(), train.select({"b", "a"}), false,
                                             std::vector<std::string>{"a", "b"});
  EXPECT_FALSE(reordered.is_there_imbalance(same, "training", "validation").has_significant_difference);
}

// Covers a second frame that lacks a column, one whose column changed type, one with a new
// category, and a detector with nothing to test.
TEST_F(ShiftDetect, SecondFrameChecksAndUnseenCategories) {
  const auto train = frame(100, 0.0, 1);
  const TrainTestImbalanceDetector d(model(), train, false);
  try {
    d.is_there_imbalance(train.select({"a", "c"}), "training", "validation");
    FAIL();
  } catch (const Exception& e) {
    // The assertion may arrive wrapped in another exception, so the cause chain is searched as
    // well as the type caught.
    EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
    EXPECT_EQ(std::string(e.what()), "Column <<<'b'>>> not in validation data");
  }
  auto numeric_c = train;
  // c is text in training and becomes the integers 0 to 99 here, one for each of the 100 rows. A
  // changed column type is refused, whereas a new text value, tried next, is accepted.
  numeric_c.set_column("c", framekit::Column::range(0, 100));
  VZ_EXPECT_RAISED_FROM(d.is_there_imbalance(numeric_c), InvalidDataError);
  auto unseen = train;
  std::vector<std::string> z(100, "z");
  unseen.set_column("c", framekit::Column::from_strings(z));
  EXPECT_NO_THROW(d.is_there_imbalance(unseen));
  // An empty list is not the same as nullopt: it asks for no features at all, so there is no
  // verdict and the message stays empty.
  const TrainTestImbalanceDetector none(model(), train, true, std::vector<std::string>{});
  const auto r = none.is_there_imbalance(train);
  EXPECT_FALSE(r.has_significant_difference);
  EXPECT_EQ(r.message, "");
}

TEST_F(ShiftDetect, LargeFramesAreSampledToTheCellLimit) {
  set("aux_threshold_data_size_large", Value(30));
  // The limit counts rows times columns: 30 cells over 3 columns leave 10 rows. A frame of exactly
  // 60 cells under a limit of 60 keeps its 20 rows.
  const auto X = frame(20, 0.0, 1);  // 60 cells
  const auto s = sample_to_cell_limit(X);
  EXPECT_EQ(s.nrows(), 10u);
  set("aux_threshold_data_size_large", Value(60));
  EXPECT_EQ(sample_to_cell_limit(X).nrows(), 20u);
}

// Repeats the per-feature check with another booster, and is skipped where the build cannot create
// it.
TEST_F(ShiftDetect, LeafWiseBoosterFindsTheShiftToo) {
  if (!models::can_build_booster("lightgbm")) GTEST_SKIP() << "no lightgbm family in this build";
  set("detect_features_distribution_shift_threshold_auc", Value(0.6));
  set("drop_features_distribution_shift_threshold_auc", Value(0.7));
  auto t = model();
  // The model class is looked up from the booster name, and the booster parameter is set to the
  // same name, so the two agree.
  t.class_name = std::string(models::get_feature_evolution_model_type_from_booster(Value("lightgbm")).name);
  t.params.set(Value("booster"), Value("lightgbm"));
  const auto train = frame(400, 0.0, 1), test = frame(400, 3.0, 2);
  const TrainTestImbalanceDetector per(t, train, true);
  const auto r = per.is_there_imbalance(test);
  EXPECT_TRUE(r.has_significant_difference);
  EXPECT_EQ(r.drop_features, (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace vennelcore::experiment
