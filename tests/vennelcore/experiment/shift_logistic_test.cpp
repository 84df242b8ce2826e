// The logistic shift check: one-hot and logistic scores for categorical
// columns, the template's model for the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/timeseries/shift_logistic.h"

namespace vennelcore::experiment {
namespace {

class LogisticShift : public testing::EngineTest {
 protected:
  ShiftModelTemplate model() const {
    ShiftModelTemplate t;
    t.context = system::RundriverRuntimeContext::make((dir_ / "work").string(), "exp1", (dir_ / "tmp").string());
    t.params.set(Value("n_gpus"), Value(0));
    t.params.set(Value("objective"), Value("binary:logistic"));
    t.params.set(Value("n_estimators"), Value(20));
    t.params.set(Value("max_depth"), Value(3));
    t.params.set(Value("n_jobs"), Value(2));
    t.params.set(Value("random_state"), Value(1234));
    return t;
  }
  // a, d and e are drawn alike in both frames; b moves by `shift`; with
  // `shift` the text column c is mostly "x" and holds "z", never seen in
  // training.
  static framekit::Frame frame(int n, bool shift, std::uint32_t seed) {
    core::RandomState rng(seed);
    std::vector<double> a, b;
    std::vector<std::int64_t> e;
    std::vector<std::string> c, d;
    for (int i = 0; i < n; ++i) {
      a.push_back(rng.normal());
      b.push_back(rng.normal() + (shift ? 3.0 : 0.0));
      const double u = rng.uniform();
      c.push_back(shift ? (u < 0.8 ? "x" : "z") : (u < 0.5 ? "x" : "y"));
      d.push_back(rng.uniform() < 0.3 ? "p" : "q");
      e.push_back(1 + static_cast<std::int64_t>(rng.uniform() * 3));
    }
    return framekit::Frame({{"a", framekit::Column::from_vector(a)},
                            {"b", framekit::Column::from_vector(b)},
                            {"c", framekit::Column::from_strings(c)},
                            {"d", framekit::Column::from_strings(d)},
                            {"e", framekit::Column::from_vector(e)}});
  }
};

TEST_F(LogisticShift, PerColumnFlagsTheShiftedColumnsOfBothKinds) {
  const auto train = frame(500, false, 1), shifted = frame(400, true, 2), same = frame(401, false, 3);
  TrainTestImbalanceDetectorv2 det(model(), train);
  EXPECT_TRUE(det.per_column());
  EXPECT_EQ(det.p_value(), 0.55);
  const auto r = det.is_there_imbalance(shifted);
  EXPECT_TRUE(r.has_significant_difference);
  EXPECT_FALSE(r.imp_features.has_value());
  EXPECT_EQ(det.categoricals(), (std::vector<std::string>{"c", "d"}));
  const auto flagged = det.get_imbalanced_columns();
  ASSERT_EQ(flagged->size(), 2u);
  EXPECT_EQ((*flagged)[0].name, "b");
  EXPECT_EQ((*flagged)[0].kind, "numeric");
  EXPECT_EQ((*flagged)[1].name, "c");
  EXPECT_EQ((*flagged)[1].kind, "categorical");
  const auto line = [](const std::string& col, double auc) {
    return core::pyformat(
        "Significant difference detected between train and test data distribution for feature <<<%s>>> (AUC: %.5g)",
        {Value(col), Value(auc)});
  };
  EXPECT_EQ(r.message, line("b", (*flagged)[0].auc) + "\n" + line("c", (*flagged)[1].auc));
  EXPECT_TRUE(det.logit_model().fitted());  // last fitted on d

  // A second test starts a new list; the one handed out keeps its entries.
  const auto r2 = det.is_there_imbalance(same, "valid");
  EXPECT_FALSE(r2.has_significant_difference);
  EXPECT_EQ(r2.message, "No imbalance detected between train and valid data distribution");
  EXPECT_TRUE(det.get_imbalanced_columns()->empty());
  EXPECT_EQ(flagged->size(), 2u);
  // The caller's frames are read, never written.
  EXPECT_EQ(shifted.column("c").ltype(), framekit::LType::str);
}

TEST_F(LogisticShift, GivenCategoricalsWholeFrameAndMissingColumns) {
  const auto train = frame(300, false, 4), shifted = frame(300, true, 5);
  // Given categoricals turn per-column scoring on; a numeric column listed
  // there is scored by the logistic model.
  TrainTestImbalanceDetectorv2 given(model(), train, false, false, std::vector<std::string>{"e", "b"},
                                     std::vector<std::string>{"e"}, -0.2);
  EXPECT_TRUE(given.per_column());
  EXPECT_EQ(given.p_value(), 0.01);
  given.is_there_imbalance(shifted);
  const auto flagged = given.get_imbalanced_columns();
  ASSERT_FALSE(flagged->empty());
  EXPECT_EQ(flagged->front().name, "e");
  EXPECT_EQ(flagged->front().kind, "categorical");

  TrainTestImbalanceDetectorv2 whole(model(), train, false, true);
  const auto r = whole.is_there_imbalance(shifted, "valid");
  EXPECT_TRUE(r.has_significant_difference);
  EXPECT_EQ(r.message.rfind("Significant difference detected between train and valid data distribution (AUC: ", 0), 0u)
      << r.message;
  EXPECT_TRUE(r.imp_features.has_value());
  EXPECT_TRUE(whole.get_imbalanced_columns()->empty());

  const auto lacking = shifted.select(std::vector<std::string>{"a", "c", "d", "e"});
  try {
    TrainTestImbalanceDetectorv2(model(), train).is_there_imbalance(lacking, "valid");
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()), "training column <<<b>>> not in valid data");
  }
  try {
    TrainTestImbalanceDetectorv2(model(), train, true, false, std::vector<std::string>{"a"},
                                 std::vector<std::string>{"b"})
        .is_there_imbalance(lacking);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()), "categorical column <<<b>>> not in test data");
  }
  // A text column of the training frame outside `columns` (d) is not coded
  // and not needed in the second frame.
  TrainTestImbalanceDetectorv2 some(model(), train, true, false, std::vector<std::string>{"a", "c"});
  some.is_there_imbalance(lacking.select(std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(some.categoricals(), (std::vector<std::string>{"c"}));
  // Training columns outside `columns` stay out of the adversarial frames:
  // held by the training rows alone they would tell the frames apart.
  TrainTestImbalanceDetectorv2 one(model(), train, true, false, std::vector<std::string>{"a"});
  const auto calm = one.is_there_imbalance(frame(300, false, 6).select(std::vector<std::string>{"a"}));
  EXPECT_FALSE(calm.has_significant_difference) << calm.message;
}

}  // namespace
}  // namespace vennelcore::experiment
