/*
 * Checks the extra-trees classifier and the Boruta feature selection built on it, partly against
 * reference results read from JSON. One test compares importances with the reference, and others
 * pin down degenerate columns, repeatability and refused input. The Boruta test passes the forest
 * in as a callback that returns one importance per column, and the last test checks the tree-count
 * and p-value helpers on hand-worked numbers.
 */
#include "vennelcore/learnkit/estimators/extra_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/estimators/boruta.h"
#include "vennelcore/learnkit/stats/spearman.h"

namespace vennelcore::learnkit {
namespace {

struct Fixture {
  std::size_t n = 0, p = 0;
  std::vector<double> X;
  nlohmann::json cases;
};

Fixture load() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/extra_trees.json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  Fixture f;
  f.n = doc.at("n").get<std::size_t>();
  f.p = doc.at("p").get<std::size_t>();
  f.X = doc.at("X").get<std::vector<double>>();
  // The cases stay as JSON because each brings its own labels, class count and reference
  // importances, while all share the one matrix X.
  f.cases = doc.at("cases");
  return f;
}

// Five informative columns among twenty noise columns: the importances rank
// the columns as the reference forest does, and the informative ones lead.
TEST(ExtraTrees, ImportancesRankAsTheReference) {
  const Fixture f = load();
  for (const auto& c : f.cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const auto y = c.at("y").get<std::vector<double>>();
    const auto ref = c.at("importances").get<std::vector<double>>();
    ExtraTrees et({.n_estimators = 500, .max_depth = 6, .balanced = true, .random_state = 3, .n_jobs = 4});
    et.fit(f.X, f.n, f.p, y, c.at("classes").get<int>());
    const auto& imp = et.feature_importances();
    // Spearman compares only the order of the columns, so the importances may differ in size from
    // the reference.
    EXPECT_GE(spearman(imp, ref), 0.9);
    double total = 0;
    for (double v : imp) total += v;
    EXPECT_NEAR(total, 1.0, 1e-9);
    const double min_signal = *std::min_element(imp.begin(), imp.begin() + 5);
    const double max_noise = *std::max_element(imp.begin() + 5, imp.end());
    EXPECT_GT(min_signal, max_noise);
  }
}

TEST(ExtraTrees, DegenerateColumnsScoreZeroAndSeedsRepeat) {
  // Column 0 carries the class, column 1 is constant, column 2 is all zero.
  std::vector<double> X, y;
  for (int i = 0; i < 200; ++i) {
    // Appending whole rows makes X row-major: the value of row i, column j sits at i * 3 + j.
    X.insert(X.end(), {static_cast<double>(i % 2) + 0.01 * i, 7.0, 0.0});
    y.push_back(i % 2);
  }
  ExtraTrees a({.n_estimators = 20, .max_depth = 6, .random_state = 5, .n_jobs = 3});
  a.fit(X, 200, 3, y, 2);
  EXPECT_EQ(a.feature_importances()[1], 0.0);
  EXPECT_EQ(a.feature_importances()[2], 0.0);
  // The other two columns offer nothing to split on, so column 0 takes the whole normalised total.
  EXPECT_NEAR(a.feature_importances()[0], 1.0, 1e-12);
  ExtraTrees b({.n_estimators = 20, .max_depth = 6, .random_state = 5, .n_jobs = 1});
  b.fit(X, 200, 3, y, 2);
  // Exact equality between three jobs and one means the thread count must not affect random draws
  // or the order of floating-point sums.
  EXPECT_EQ(a.feature_importances(), b.feature_importances());
}

TEST(ExtraTrees, RefusesBadInput) {
  ExtraTrees et;
  std::vector<double> X{1, 2}, y{0, 5};
  // Label 5 lies outside the range 0 to 1 that two classes allow.
  EXPECT_THROW(et.fit(X, 2, 1, y, 2), ValueError);
  EXPECT_THROW(et.fit({}, 0, 1, {}, 2), ValueError);
}

// Boruta over extra trees: the informative columns are confirmed, the noise
// rejected or at least never confirmed, and the same seed repeats.
TEST(Boruta, ConfirmsSignalRejectsNoiseAndRepeats) {
  const Fixture f = load();
  const auto y = f.cases[0].at("y").get<std::vector<double>>();
  // The labels are captured rather than passed, so the matrix handed in must keep the rows of f.X
  // in number and order; only the columns may vary.
  BorutaEstimator est = [&](std::span<const double> X, std::size_t n, std::size_t p, int trees,
                            std::int64_t seed) {
    ExtraTrees et(
        {.n_estimators = trees, .max_depth = 6, .balanced = true, .random_state = seed, .n_jobs = 4});
    et.fit(X, n, p, y, 2);
    return et.feature_importances();
  };
  const BorutaParams params{.max_iter = 50, .random_state = 1234, .max_depth = 6};
  const BorutaResult r = boruta_fit(f.X, f.n, f.p, est, params);
  // Column 4 falls between this loop and the next, so its verdict is left open.
  for (std::size_t j = 0; j < 4; ++j) EXPECT_TRUE(r.support[j]) << j;
  int noise_rejected = 0;
  for (std::size_t j = 5; j < f.p; ++j) {
    EXPECT_FALSE(r.support[j]) << j;
    noise_rejected += r.ranking[j] > 2;
  }
  EXPECT_GE(noise_rejected, 15);
  for (std::size_t j = 0; j < f.p; ++j) {
    if (r.support[j]) {
      EXPECT_EQ(r.ranking[j], 1);
    }
    EXPECT_FALSE(r.support[j] && r.support_weak[j]);
  }
  const BorutaResult again = boruta_fit(f.X, f.n, f.p, est, params);
  EXPECT_EQ(again.support, r.support);
  EXPECT_EQ(again.ranking, r.ranking);
  EXPECT_THROW(boruta_fit({}, 10, 0, est, params), ValueError);
}

TEST(Boruta, TreeCountAndFdr) {
  // "auto": 100 * 2f / (sqrt(2f) * depth).
  EXPECT_EQ(boruta_tree_count(25, 6), 117);
  EXPECT_EQ(boruta_tree_count(2, 10), 20);
  // Step-up: the largest p-value under its line takes the smaller ones along.
  EXPECT_EQ(fdr_correction(std::vector<double>{0.04, 0.03}, 0.05), (std::vector<bool>{true, true}));
  EXPECT_EQ(fdr_correction(std::vector<double>{0.01, 0.04, 0.03, 0.5}, 0.05),
            (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(fdr_correction(std::vector<double>{0.2, 0.3}, 0.05), (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace vennelcore::learnkit
