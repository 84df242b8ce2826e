/*
 * Fits seeded isolation forests and checks their scores two ways: against reference scores and AUC
 * read from JSON, and against hand-made data whose result can be worked out. A lower decision
 * score means a more anomalous row, so outlier_auc counts how often planted outliers score below
 * inliers. Each reference case is also scored twice and fitted twice, because one seed has to give
 * bit-identical results. The second test refits one forest on ever stranger inputs, so its checks
 * depend on which fit ran last.
 */
#include "vennelcore/learnkit/estimators/isolation_forest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/stats/spearman.h"

namespace vennelcore::learnkit {
namespace {

// Probability that a planted outlier scores below (more anomalous than) an inlier.
double outlier_auc(const std::vector<double>& scores, const std::vector<int>& outlier) {
  // Each outlier is paired with each inlier; a tie counts half. An outlier at -0.2 against inliers
  // at 0.1 and -0.2 gives (1 + 0.5) / 2 = 0.75.
  double wins = 0, pairs = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (!outlier[i]) continue;
    for (std::size_t j = 0; j < scores.size(); ++j) {
      if (outlier[j]) continue;
      pairs += 1;
      wins += scores[i] < scores[j] ? 1.0 : (scores[i] == scores[j] ? 0.5 : 0.0);
    }
  }
  // Needs at least one outlier and one inlier, or this is 0 / 0.
  return wins / pairs;
}

TEST(IsolationForest, AgreesWithTheReferenceOnPlantedOutliers) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/isolation_forest.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const auto& rows = doc.at("X");
  RowMatrix X(static_cast<Eigen::Index>(rows.size()), 3);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int j = 0; j < 3; ++j) X(static_cast<Eigen::Index>(i), j) = rows[i][static_cast<std::size_t>(j)].get<double>();
  const std::vector<int> outlier = doc.at("outlier").get<std::vector<int>>();
  for (const auto& c : doc.at("cases")) {
    const int trees = c.at("n_estimators").get<int>();
    SCOPED_TRACE(trees);
    IsolationForest forest({.n_estimators = trees, .max_samples = c.at("max_samples").get<int>(), .random_state = 42});
    const std::vector<double> ours = forest.fit(X).decision_function(X);
    const std::vector<double> ref = c.at("scores").get<std::vector<double>>();
    EXPECT_NEAR(outlier_auc(ours, outlier), c.at("auc").get<double>(), 0.02);
    // Two forests of 20 trees differ much by chance; with 100 the scores must rank alike.
    if (trees >= 100) {
      EXPECT_GE(spearman(ours, ref), 0.9);
    }
    EXPECT_TRUE(std::all_of(ours.begin(), ours.end(), [](double s) { return s > -0.5 && s < 0.5; }));
    EXPECT_EQ(forest.decision_function(X), ours);  // scoring twice gives the same values
    IsolationForest twin({.n_estimators = trees, .max_samples = c.at("max_samples").get<int>(), .random_state = 42});
    EXPECT_EQ(twin.fit(X).decision_function(X), ours);  // and so does a second fit with the seed
  }
}

TEST(IsolationForest, SmallDataAndErrors) {
  EXPECT_EQ(average_path_length(1), 0.0);
  EXPECT_EQ(average_path_length(2), 1.0);
  // The expected value is 2(ln(n-1) + Euler's constant) - 2(n-1)/n, about 10.245 for n = 256.
  EXPECT_NEAR(average_path_length(256), 2 * (std::log(255.0) + 0.5772156649015329) - 2 * 255.0 / 256, 1e-12);

  // Fewer rows than max_samples: every row in every tree.
  RowMatrix X(5, 2);
  X << 0, 0, 1, 1, 0, 1, 1, 0, 9, 9;
  IsolationForest forest({.n_estimators = 20, .max_samples = 256, .random_state = 1});
  const std::vector<double> s = forest.fit(X).decision_function(X);
  EXPECT_EQ(forest.max_samples_used(), 5);
  // Row 4 is (9, 9), far from the unit square of the other four, so it must have the lowest score.
  EXPECT_EQ(std::min_element(s.begin(), s.end()) - s.begin(), 4);
  // Identical rows cannot be split: one leaf holding them all.
  RowMatrix same = RowMatrix::Constant(4, 2, 3.0);
  forest.fit(same);
  EXPECT_EQ(forest.trees().front().size(), 1u);
  RowMatrix one(1, 2);
  one << 1, 2;
  // A lone row lands exactly on -0.5, the end that the open interval in the reference test leaves
  // out.
  EXPECT_EQ(forest.fit(one).decision_function(one), std::vector<double>{-0.5});

  IsolationForest unfitted;
  EXPECT_THROW(unfitted.decision_function(X), ValueError);
  EXPECT_THROW(unfitted.fit(RowMatrix(0, 2)), ValueError);
  EXPECT_THROW(IsolationForest({.n_estimators = 0}).fit(X), ValueError);
  // Refitted on two columns, so the three-column matrix below is refused for its width.
  forest.fit(X);
  EXPECT_THROW(forest.decision_function(RowMatrix::Zero(2, 3)), ValueError);
}

}  // namespace
}  // namespace vennelcore::learnkit
