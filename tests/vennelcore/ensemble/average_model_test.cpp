/*
 * Checks AverageModel, which learns nothing and turns a matrix of stacked prediction columns into
 * averages. The class count given at construction picks the path: 1 gives plain row means, 2 gives
 * row means cut at one half, and more gives one average per class over every k-th column. The
 * tests call predict_proba for the averages and predict for the decisions drawn from them, then
 * send a model through storage to show that its saved form gives the same numbers.
 */
#include "vennelcore/ensemble/meta/average_model.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::ensemble {
namespace {

namespace fk = framekit;

class AverageModelTest : public test_support::EngineTest {
 protected:
  AverageModelTest() : EngineTest("vz_average_") {}
};

fk::NdArray ndarray_matrix(std::vector<double> v, std::size_t rows, std::size_t cols) {
  return fk::NdArray::from_vector(v, rows, cols);
}

TEST_F(AverageModelTest, BinaryMeansAndHalfToEvenDecisions) {
  AverageModel m(nullptr, 2);
  // The row means are (0.4 + 0.6) / 2 = 0.5 and (0.4 + 0.7) / 2 = 0.55: one exactly on the
  // boundary, one just above it.
  const fk::NdArray X = ndarray_matrix({0.4, 0.6, 0.4, 0.7}, 2, 2);
  const fk::NdArray p = m.predict_proba(X);
  ASSERT_EQ(p.ndim(), 1u);
  EXPECT_DOUBLE_EQ(p.get(0), 0.5);
  EXPECT_DOUBLE_EQ(p.get(1), 0.55);
  const fk::NdArray c = m.predict(X);
  EXPECT_EQ(c.dtype(), fk::DType::int64);
  EXPECT_EQ(c.at<std::int64_t>(0), 0);  // exactly one half gives class 0
  EXPECT_EQ(c.at<std::int64_t>(1), 1);
}

TEST_F(AverageModelTest, MultiClassAveragesEveryKthColumnAndTiesTakeTheLowerClass) {
  AverageModel m(nullptr, 3);
  // Seven columns: class 0 averages 0, 3, 6; classes 1 and 2 two columns each.
  const fk::NdArray X = ndarray_matrix({0.9, 0.1, 0.0, 0.3, 0.2, 0.5, 0.6,  //
                                        0.2, 0.4, 0.4, 0.2, 0.4, 0.4, 0.2},
                                       2, 7);
  const fk::NdArray p = m.predict_proba(X);
  ASSERT_EQ(p.shape(), (fk::Shape{2, 3}));
  EXPECT_DOUBLE_EQ(p.get(0, 0), (0.9 + 0.3 + 0.6) / 3);
  EXPECT_DOUBLE_EQ(p.get(0, 1), (0.1 + 0.2) / 2);
  EXPECT_DOUBLE_EQ(p.get(0, 2), (0.0 + 0.5) / 2);
  // The first row averages to 0.6, 0.15 and 0.25, so class 0 wins outright.
  const fk::NdArray c = m.predict(X);
  EXPECT_EQ(c.at<std::int64_t>(0), 0);
  EXPECT_EQ(c.at<std::int64_t>(1), 1);  // classes 1 and 2 tie at 0.4
}

TEST_F(AverageModelTest, RegressionGivesRowMeansAndAnNByOneProbabilityMatrix) {
  AverageModel m(nullptr, 1);
  const fk::NdArray X = ndarray_matrix({1.0, 3.0, 10.0, 20.0}, 2, 2);
  const fk::NdArray v = m.predict(X);
  ASSERT_EQ(v.shape(), (fk::Shape{2}));
  EXPECT_DOUBLE_EQ(v.get(1), 15.0);
  const fk::NdArray p = m.predict_proba(X);
  ASSERT_EQ(p.shape(), (fk::Shape{2, 1}));
  EXPECT_EQ(p.dtype(), fk::DType::float64);
  EXPECT_DOUBLE_EQ(p.get(0), 2.0);
}

TEST_F(AverageModelTest, FitChangesNothingAndTheSavedFormPredictsTheSame) {
  AverageModel m(nullptr, 2);
  const fk::NdArray X = ndarray_matrix({0.2, 0.9, 0.8, 0.1}, 2, 2);
  m.fit(X, fk::NdArray::from_vector(std::vector<std::int64_t>{1, 0}));
  EXPECT_FALSE(m.model_weights());
  const std::string file = path("avg.pickle");
  // Saved through a MetaModel pointer, so the class name checked after loading shows that the
  // concrete type came back, not just the base.
  storage::save_obj(std::shared_ptr<MetaModel>(m.clone()), file);
  const auto back = storage::load_obj<std::shared_ptr<MetaModel>>(file);
  ASSERT_EQ(back->class_name(), "AverageModel");
  EXPECT_TRUE(fk::allclose(back->predict_proba(X), m.predict_proba(X)));
}

TEST_F(AverageModelTest, PredictionWithoutAClassCountIsRefused) {
  AverageModel m;
  EXPECT_THROW(m.predict_proba(ndarray_matrix({0.5}, 1, 1)), ValueError);
}

}  // namespace
}  // namespace vennelcore::ensemble
