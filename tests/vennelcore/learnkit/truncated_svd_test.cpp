/*
 * Checks the truncated SVD against reference decompositions for each algorithm and rank in a JSON
 * fixture. Every case fits and projects in one call, then projects the same rows again through the
 * fitted object, so both paths must give the same scores.
 */
#include "vennelcore/learnkit/truncated_svd.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"

namespace vennelcore::learnkit {
namespace {

// The width is taken from the first row, so the fixture must give at least one.
Eigen::MatrixXd matrix(const nlohmann::json& rows) {
  Eigen::MatrixXd m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.at(0).size()));
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = rows.at(i).at(j).get<double>();
  }
  return m;
}

// Scores, components and singular values as the reference gives them, signs
// included; "arpack" stops one short of the smaller dimension.
TEST(TruncatedSVD, MatchesTheReference) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/truncated_svd.json");
  ASSERT_TRUE(in);
  const nlohmann::json cases = nlohmann::json::parse(in);
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    const std::string algorithm = c.at("algorithm");
    SCOPED_TRACE(algorithm + " k=" + std::to_string(c.at("k").get<int>()));
    const Eigen::MatrixXd X = matrix(c.at("X"));
    const Eigen::MatrixXd want_scores = matrix(c.at("scores"));
    const Eigen::MatrixXd want_components = matrix(c.at("components"));
    TruncatedSVD svd(c.at("k").get<int>(), algorithm);
    const Eigen::MatrixXd scores = svd.fit_transform(X);
    // The shapes must agree before the subtraction, which Eigen defines for equal sizes only.
    ASSERT_EQ(scores.rows(), want_scores.rows());
    ASSERT_EQ(scores.cols(), want_scores.cols());
    // Bounds the largest single deviation, so one wrong entry or a flipped sign fails.
    EXPECT_LT((scores - want_scores).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_LT((svd.components() - want_components).cwiseAbs().maxCoeff(), 1e-9);
    for (Eigen::Index j = 0; j < scores.cols(); ++j) {
      EXPECT_NEAR(svd.singular_values()(j), c.at("singular_values").at(j).get<double>(), 1e-9);
    }
    // New rows are projected on the same components.
    EXPECT_LT((svd.transform(X) - want_scores).cwiseAbs().maxCoeff(), 1e-9);
  }
}

TEST(TruncatedSVD, ASingleRowGivesNoArpackComponent) {
  // The smaller dimension of a 1 x 4 matrix is 1, and one short of that is 0: the three components
  // asked for shrink to none, and the scores keep their row but have no column.
  TruncatedSVD svd(3, "arpack");
  const Eigen::MatrixXd scores = svd.fit_transform(Eigen::MatrixXd::Ones(1, 4));
  EXPECT_EQ(scores.rows(), 1);
  EXPECT_EQ(scores.cols(), 0);
  EXPECT_EQ(svd.n_components_found(), 0);
}

}  // namespace
}  // namespace vennelcore::learnkit
