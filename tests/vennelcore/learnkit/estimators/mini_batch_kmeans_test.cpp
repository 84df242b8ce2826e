/*
 * Compares seeded mini-batch k-means fits with reference results from JSON, then runs the same
 * rows in sparse form through an estimator built from the same parameters. Further tests set
 * centres and counts by hand to drive the centre clean-up, which changes the estimator in place.
 * The last test covers mean imputation and L2 row scaling on matrices small enough to check by
 * eye.
 */
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"

namespace vennelcore::learnkit {
namespace {

// The width comes from the first row, so there must be at least one. A shorter later row makes
// at() throw instead of leaving a cell unset.
RowMatrix kmeans_matrix(const nlohmann::json& rows) {
  RowMatrix m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.at(0).size()));
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = rows.at(i).at(j).get<double>();
  }
  return m;
}

// Same seed, same centres, labels and step count as the reference: the
// seeding, the minibatch draws, the reassignment and both early stops.
TEST(MiniBatchKMeans, MatchesTheReference) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/mini_batch_kmeans.json");
  ASSERT_TRUE(in);
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    SCOPED_TRACE("k=" + std::to_string(c.at("k").get<int>()) +
                 " batch=" + std::to_string(c.at("batch_size").get<int>()));
    MiniBatchKMeans km({.n_clusters = c.at("k").get<int>(),
                        .max_iter = 30,
                        .batch_size = c.at("batch_size").get<int>(),
                        .tol = c.at("tol").get<double>(),
                        .random_state = c.at("seed").get<std::int64_t>()});
    km.fit(kmeans_matrix(c.at("X")));
    const RowMatrix want = kmeans_matrix(c.at("centers"));
    // The row counts have to agree before the subtraction below, as Eigen requires equal shapes.
    ASSERT_EQ(km.cluster_centers().rows(), want.rows());
    EXPECT_LT((km.cluster_centers() - want).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_EQ(km.labels(), c.at("labels").get<std::vector<std::int32_t>>());
    EXPECT_EQ(km.n_steps(), c.at("n_steps").get<int>());
    EXPECT_NEAR(km.inertia(), c.at("inertia").get<double>(), 1e-9);
    EXPECT_EQ(km.predict(kmeans_matrix(c.at("Z"))), c.at("predict").get<std::vector<std::int32_t>>());
    // The same rows in compressed form give the same fit.
    MiniBatchKMeans sparse(km.params());
    // The sparse fit starts from km's own parameters, seed included, so it must make the same
    // random draws to end at the same centres and labels.
    sparse.fit(SparseRowMatrix(kmeans_matrix(c.at("X")).sparseView()));
    EXPECT_LT((sparse.cluster_centers() - want).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_EQ(sparse.labels(), km.labels());
    EXPECT_EQ(sparse.predict(SparseRowMatrix(kmeans_matrix(c.at("Z")).sparseView())),
              c.at("predict").get<std::vector<std::int32_t>>());
  }
}

TEST(MiniBatchKMeans, RefusesBadCountsAndUnfittedUse) {
  const RowMatrix X = RowMatrix::Ones(3, 2);
  EXPECT_THROW(MiniBatchKMeans({.n_clusters = 0}).fit(X), ValueError);
  try {
    MiniBatchKMeans({.n_clusters = 4}).fit(X);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "n_samples=3 should be >= n_clusters=4.");
  }
  // This temporary has a valid cluster count but was never fitted, which is the reason for the
  // refusal.
  EXPECT_THROW(MiniBatchKMeans({.n_clusters = 1}).predict(X), ValueError);
  MiniBatchKMeans km({.n_clusters = 1, .random_state = 1});
  km.fit(X);
  EXPECT_THROW(km.predict(RowMatrix::Ones(2, 3)), ValueError);
}

// Every count 0: each centre goes, and the failed check leaves the estimator
// as the clean-up left it (no centre, no count, n_clusters 0). A chain of
// close centres (a-b, b-c close, a-c not) collapses into its lowest member.
TEST(MiniBatchKMeans, CentreCleanupLeavesWhatItRemoved) {
  MiniBatchKMeans km({.n_clusters = 3});
  RowMatrix centres(3, 1);
  // Neighbours lie 0.6e-6 apart and the two ends 1.2e-6 apart, so the ends can only join through
  // the middle centre.
  centres << 0, 0.6e-6, 1.2e-6;
  km.set_cluster_centers(centres);
  km.set_counts({0, 0, 0});
  try {
    clean_up_centres(km);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "kmeans left with no clusters after cleanup");
  }
  EXPECT_EQ(km.params().n_clusters, 0);
  EXPECT_EQ(km.cluster_centers().rows(), 0);
  EXPECT_TRUE(km.counts().empty());

  // The failed clean-up set n_clusters to 0, so a fresh estimator is needed before three centres
  // go in again.
  km = MiniBatchKMeans({.n_clusters = 3});
  km.set_cluster_centers(centres);
  km.set_counts({1, 2, 3});
  EXPECT_EQ(clean_up_centres(km).keep, (std::vector<int>{0}));
  // The surviving centre takes over the counts of those merged into it: 1 + 2 + 3 = 6.
  EXPECT_EQ(km.counts(), (std::vector<double>{6}));
}

TEST(MeanImputer, FillsColumnMeansAndDropsEmptyColumns) {
  RowMatrix X(3, 3);
  // The rows are (1, NaN, NaN), (NaN, NaN, 5) and (3, NaN, 7). Column 0 has mean (1 + 3) / 2 = 2
  // and column 2 has (5 + 7) / 2 = 6; column 1 has no value and is dropped.
  X << 1, NAN, NAN, NAN, NAN, 5, 3, NAN, 7;
  MeanImputer imp;
  const RowMatrix out = imp.fit(X).transform(X);
  ASSERT_EQ(out.cols(), 2);
  RowMatrix want(3, 2);
  want << 1, 6, 2, 5, 3, 7;
  EXPECT_EQ(out, want);
  // The statistics keep a slot for the dropped column, so they are indexed by input column, not
  // output column.
  EXPECT_TRUE(std::isnan(imp.statistics()[1]));
  // The width expected is that of the fitted input, 3, not the 2 columns left in the output.
  EXPECT_THROW(imp.transform(RowMatrix::Ones(1, 2)), ValueError);
  // NaN counts as missing, but infinity is refused, both by a fitted imputer and at fit.
  X(0, 0) = INFINITY;
  EXPECT_THROW(imp.transform(X), ValueError);
  EXPECT_THROW(MeanImputer().fit(X), ValueError);

  RowMatrix rows(2, 2);
  // Row (3, 4) has length 5 and becomes (0.6, 0.8). The zero row has length 0 and must stay zero;
  // a NaN from dividing by it would fail the equality.
  rows << 3, 4, 0, 0;
  RowMatrix normed(2, 2);
  normed << 0.6, 0.8, 0, 0;
  EXPECT_EQ(normalize_rows_l2(rows), normed);
}

}  // namespace
}  // namespace vennelcore::learnkit
