/*
 * Tests how validation curves are built from one set of actual values and predictions, either fold
 * by fold or over the whole holdout. The fixture fills the two columns and hands out an input
 * whose callbacks record stage names and progress messages in order. A test runs validation_curves
 * on that input, then compares the recorded sequence and the returned curves with values worked
 * out from the same rows.
 */
#include "vennelcore/experiment/final/valid_curves.h"

#include <numeric>

#include <gtest/gtest.h>

#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/metrics/roc_curve.h"

namespace vennelcore::experiment {
namespace {

namespace fk = framekit;

// GoogleTest builds a new fixture object for each test, so the recorders start empty; a test that
// makes a second run has to clear them itself.
class ValidCurves : public testing::EngineTest {
 protected:
  // 60 rows: two classes, predictions that mostly rank them right.
  void SetUp() override {
    testing::EngineTest::SetUp();
    std::vector<double> a, p;
    for (int i = 0; i < 60; ++i) {
      a.push_back(i % 2);
      // Class 0 rows score 0.1 to 0.3 and class 1 rows 0.7 to 0.9: row 1 gets 0.1 + 0.6 + 0.25 * 2
      // / 5 = 0.8. The pattern repeats after ten rows, so a block of twenty holds both classes
      // equally.
      p.push_back(0.1 + 0.6 * (i % 2) + 0.25 * ((i * 7) % 5) / 5.0);
    }
    actual_ = fk::NdArray::from_vector(a);
    preds_ = fk::NdArray::from_vector(p);
  }

  // The input holds pointers to the fixture's columns and to the caller's folds, so the folds must
  // be a named object that outlives the validation_curves call. A null folds pointer selects the
  // single path.
  ValidCurvesInput input(bool classification, const FinalFoldSets* folds) {
    ValidCurvesInput in;
    in.classification = classification;
    in.actual = &actual_;
    in.preds = &preds_;
    in.labels_enc = classification ? &enc_ : nullptr;
    in.labels = classification ? &labels_ : nullptr;
    in.seed = 7;
    in.per_fold = folds;
    in.stage = [this](std::string_view s) { stages_.emplace_back(s); };
    in.progress = [this](const std::string& m) { progress_.push_back(m); };
    return in;
  }

  // Half-open: range(0, 40) gives 0 to 39. The end must not lie below the start, as the difference
  // is cast to an unsigned size.
  static std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
  }

  fk::NdArray actual_, preds_;
  fk::NdArray enc_ = fk::NdArray::from_vector(std::vector<double>{0, 1});
  std::vector<std::string> labels_{"no", "yes"};
  std::vector<std::string> stages_, progress_;
};

// Two fold sets of three folds: the fold counter runs across both sets.
FinalFoldSets two_sets_of_three() {
  FinalFoldSets sets(2);
  for (std::int64_t s = 0; s < 2; ++s)
    for (std::int64_t k = 0; k < 3; ++k) {
      std::vector<std::int64_t> valid;
      // Fold k validates rows 20k to 20k + 19, the same in both sets, so set 1, fold 2 is rows 40
      // to 59 under running number 5. The training side stays empty.
      for (std::int64_t i = 20 * k; i < 20 * k + 20; ++i) valid.push_back(i);
      sets[static_cast<std::size_t>(s)].emplace_back(std::vector<std::int64_t>{}, valid);
    }
  return sets;
}

TEST_F(ValidCurves, PathChoice) {
  EXPECT_TRUE(per_fold_validation(1, false));
  EXPECT_FALSE(per_fold_validation(1, true));
  EXPECT_FALSE(per_fold_validation(0, false));
}

TEST_F(ValidCurves, PerFoldStagesAndProgress) {
  const FinalFoldSets folds = two_sets_of_three();
  const Curves c = validation_curves(input(true, &folds));
  std::vector<std::string> want;
  for (int k = 0; k < 6; ++k) {
    want.push_back("roc-" + std::to_string(k));
    want.push_back("gains-" + std::to_string(k));
  }
  want.insert(want.end(), {"roc-avg", "conf", "makeroc", "makegains"});
  EXPECT_EQ(stages_, want);
  ASSERT_EQ(progress_.size(), 6u);
  EXPECT_EQ(progress_.front(), "Metrics final pipeline [Fold #0]...");
  EXPECT_EQ(progress_.back(), "Metrics final pipeline [Fold #5]...");
  ASSERT_TRUE(c.roc_data && c.cms && c.gains_data);
  EXPECT_GT(c.cms->rows(), 2u);
  // The one confusion matrix covers every out-of-fold row.
  double total = 0;
  // Two sets visit each row twice, 120 visits in all, so a total of 60 shows that the matrix
  // counts a row once.
  for (const auto& row : c.roc_data->argmax_cm->matrix)
    for (const double v : row) total += v;
  EXPECT_EQ(total, 60);

  // The progress list is deliberately left alone here: its size must still be the six messages of
  // the classification run.
  stages_.clear();
  const FinalFoldSets regression = two_sets_of_three();
  const Curves r = validation_curves(input(false, &regression));
  want.clear();
  for (int k = 0; k < 6; ++k) want.push_back("rocreg-" + std::to_string(k));
  want.push_back("makereg1-6");
  EXPECT_EQ(stages_, want);
  EXPECT_FALSE(r.roc_data);
  EXPECT_EQ(r.threshold, 0.5);
  EXPECT_EQ(progress_.size(), 6u) << "a regression sends no progress";
  // The folds' samples are pooled: every pair is one row's actual value and
  // its prediction, never a mean over unrelated rows.
  const auto act = r.act_vs_pred->get("actual").as_sequence();
  const auto pred = r.act_vs_pred->get("predicted").as_sequence();
  ASSERT_EQ(act.size(), pred.size());
  ASSERT_FALSE(act.empty());
  for (std::size_t k = 0; k < act.size(); ++k) {
    // Matching is exact. Actual values are 0 or 1, so a mean over mixed rows, such as 0.5, would
    // match no row.
    bool is_a_row = false;
    for (std::size_t i = 0; i < actual_.size() && !is_a_row; ++i)
      is_a_row = act[k].as_double() == actual_.get(i) && pred[k].as_double() == preds_.get(i);
    EXPECT_TRUE(is_a_row) << k;
  }
}

// A fold of one validation row has an empty ROC table: its AUC of 0.5 and
// threshold of 0.5 still count in the means, but its table neither fixes the
// threshold grid nor enters the average.
TEST_F(ValidCurves, FoldWithoutCurveStillCountsInTheMeans) {
  FinalFoldSets folds(1);
  folds[0].emplace_back(std::vector<std::int64_t>{}, range(0, 40));
  // Row 40 alone has a single class, which leaves no curve to draw.
  folds[0].emplace_back(std::vector<std::int64_t>{}, std::vector<std::int64_t>{40});
  const Curves c = validation_curves(input(true, &folds));
  const fk::NdArray a = evolution::take_rows(actual_, range(0, 40));
  const fk::NdArray p = evolution::take_rows(preds_, range(0, 40));
  const metrics::RocCurve first = metrics::get_roc_curve(a, p, nullptr, &enc_);
  ASSERT_TRUE(c.roc_data);
  // With the first fold's classes fully separated, its AUC is 1 and the expected mean is (1 + 0.5)
  // / 2 = 0.75.
  EXPECT_DOUBLE_EQ(c.roc_data->auc, (first.auc + 0.5) / 2);
  EXPECT_DOUBLE_EQ(c.threshold, (f1_threshold(first.table) + 0.5) / 2);
  EXPECT_EQ(c.cms->col("p"), first.table.col("p"));
}

TEST_F(ValidCurves, SinglePathOnTheWholeHoldout) {
  const Curves c = validation_curves(input(true, nullptr));
  EXPECT_EQ(stages_, (std::vector<std::string>{"roc", "gains", "conf", "makeroc", "makegains"}));
  EXPECT_EQ(progress_, (std::vector<std::string>{"Metrics final pipeline..."}));
  const metrics::RocCurve whole = metrics::get_roc_curve(actual_, preds_, nullptr, &enc_);
  EXPECT_DOUBLE_EQ(c.roc_data->auc, whole.auc);
  // No averaging happens on this path, so the threshold can be compared exactly.
  EXPECT_EQ(c.threshold, f1_threshold(whole.table));

  stages_.clear();
  progress_.clear();
  const Curves r = validation_curves(input(false, nullptr));
  EXPECT_EQ(stages_, (std::vector<std::string>{"makereg2"}));
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(r.act_vs_pred);
}

}  // namespace
}  // namespace vennelcore::experiment
