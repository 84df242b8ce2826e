#include "vennelcore/learnkit/estimators/truncated_svd.h"

#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"

namespace vennelcore::learnkit {
namespace {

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
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    const std::string algorithm = c.at("algorithm");
    SCOPED_TRACE(algorithm + " k=" + std::to_string(c.at("k").get<int>()));
    const Eigen::MatrixXd X = matrix(c.at("X"));
    const Eigen::MatrixXd want_scores = matrix(c.at("scores"));
    const Eigen::MatrixXd want_components = matrix(c.at("components"));
    TruncatedSVD svd(c.at("k").get<int>(), algorithm);
    const Eigen::MatrixXd scores = svd.fit_transform(X);
    ASSERT_EQ(scores.rows(), want_scores.rows());
    ASSERT_EQ(scores.cols(), want_scores.cols());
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
  TruncatedSVD svd(3, "arpack");
  const Eigen::MatrixXd scores = svd.fit_transform(Eigen::MatrixXd::Ones(1, 4));
  EXPECT_EQ(scores.rows(), 1);
  EXPECT_EQ(scores.cols(), 0);
  EXPECT_EQ(svd.n_components_found(), 0);
}

// The sparse path against the reference's arpack solver: the wide matrix
// goes through the Lanczos solver on XX' (fewer rows than columns; with the
// product on one and on three threads), the narrow ones through the
// Gram-matrix route.
TEST(TruncatedSVD, SparseMatchesTheArpackReference) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/truncated_svd_sparse.json");
  ASSERT_TRUE(in);
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_EQ(cases.size(), 3u);
  for (const nlohmann::json& c : cases) {
    SCOPED_TRACE(std::to_string(c.at("rows").get<int>()) + "x" + std::to_string(c.at("cols").get<int>()));
    std::vector<Eigen::Triplet<double>> triplets;
    for (size_t t = 0; t < c.at("v").size(); ++t) {
      triplets.emplace_back(c.at("i").at(t).get<int>(), c.at("j").at(t).get<int>(), c.at("v").at(t).get<double>());
    }
    Eigen::SparseMatrix<double, Eigen::RowMajor> X(c.at("rows").get<int>(), c.at("cols").get<int>());
    X.setFromTriplets(triplets.begin(), triplets.end());
    const Eigen::MatrixXd want_scores = matrix(c.at("scores"));
    const Eigen::MatrixXd want_components = matrix(c.at("components"));
    for (int threads : {1, 3}) {
      TruncatedSVD svd(c.at("k").get<int>(), "arpack");
      svd.set_n_threads(threads);
      const Eigen::MatrixXd scores = svd.fit_transform(X);
      ASSERT_EQ(scores.cols(), want_scores.cols());
      EXPECT_LT((scores - want_scores).cwiseAbs().maxCoeff(), 1e-6);
      EXPECT_LT((svd.components() - want_components).cwiseAbs().maxCoeff(), 1e-6);
      for (Eigen::Index j = 0; j < scores.cols(); ++j) {
        EXPECT_NEAR(svd.singular_values()(j), c.at("singular_values").at(j).get<double>(), 1e-9);
      }
      EXPECT_LT((svd.transform(X) - want_scores).cwiseAbs().maxCoeff(), 1e-6);
      // The dense path agrees with the sparse one.
      TruncatedSVD dense(c.at("k").get<int>(), "arpack");
      EXPECT_LT((dense.fit_transform(Eigen::MatrixXd(X)) - scores).cwiseAbs().maxCoeff(), 1e-6);
    }
  }
}

// The text transformers' and the reducers' solver settings (tolerance 0.05,
// a seed for the start vector) stop where the reference's solver stops, on
// a sparse matrix as on a dense one: in double
// precision the components lie far nearer the reference's than the fully
// converged ones do ("converged_gap", up to 1e-3; singular values clustered
// near 1 magnify rounding in the wide case); in single precision they agree
// to the reference's own rounding, held at float's precision.
TEST(TruncatedSVD, StopsEarlyWhereTheReferenceStops) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/truncated_svd_loose.json");
  ASSERT_TRUE(in);
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_EQ(cases.size(), 6u);
  for (const nlohmann::json& c : cases) {
    const bool single = c.at("dtype") == "float32";
    const bool dense = c.value("dense", false);
    SCOPED_TRACE(std::to_string(c.at("rows").get<int>()) + "x" + std::to_string(c.at("cols").get<int>()) +
                 (single ? " float32" : " float64"));
    std::vector<Eigen::Triplet<double>> triplets;
    for (size_t t = 0; t < c.at("v").size(); ++t) {
      triplets.emplace_back(c.at("i").at(t).get<int>(), c.at("j").at(t).get<int>(),
                            c.at("v").at(t).get<double>());
    }
    Eigen::SparseMatrix<double, Eigen::RowMajor> X(c.at("rows").get<int>(), c.at("cols").get<int>());
    X.setFromTriplets(triplets.begin(), triplets.end());
    const Eigen::MatrixXd want = matrix(c.at("components"));
    TruncatedSVD svd(c.at("k").get<int>(), "arpack", 0.05, c.at("seed").get<std::int64_t>());
    if (single) {
      svd.fit_transform(Eigen::SparseMatrix<float, Eigen::RowMajor>(X.cast<float>()));
      EXPECT_EQ(svd.components(), svd.components().cast<float>().cast<double>());
    } else if (dense) {
      svd.fit_transform(Eigen::MatrixXd(X));
    } else {
      svd.fit_transform(X);
    }
    ASSERT_EQ(svd.components().rows(), want.rows());
    const double gap = c.at("converged_gap").get<double>();
    EXPECT_LT((svd.components() - want).cwiseAbs().maxCoeff(), single ? 2e-4 : gap / 10);
    for (Eigen::Index j = 0; j < want.rows(); ++j) {
      EXPECT_NEAR(svd.singular_values()(j), c.at("singular_values").at(j).get<double>(),
                  single ? 1e-5 : 1e-6);
    }
  }
}

// The randomized SVD with a seed: the reference's range finder from the
// seed's normal draws, five LU-normalised power iterations, then the SVD on
// the range. Its components differ from the fully converged ones (by
// "exact_gap") and match the reference to its rounding; a single-precision
// matrix is decomposed at float's precision.
TEST(TruncatedSVD, RandomizedMatchesTheReference) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/truncated_svd_randomized.json");
  ASSERT_TRUE(in);
  const nlohmann::json cases = nlohmann::json::parse(in);
  ASSERT_EQ(cases.size(), 4u);
  for (const nlohmann::json& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const bool single = c.at("dtype") == "float32";
    const double tol = single ? 1e-5 : 1e-10;
    ASSERT_GT(c.at("exact_gap").get<double>(), 100 * tol);
    Eigen::MatrixXd X;
    Eigen::SparseMatrix<double, Eigen::RowMajor> S(c.at("rows").get<int>(), c.at("cols").get<int>());
    if (c.at("sparse").get<bool>()) {
      std::vector<Eigen::Triplet<double>> triplets;
      for (size_t t = 0; t < c.at("v").size(); ++t) {
        triplets.emplace_back(c.at("i").at(t).get<int>(), c.at("j").at(t).get<int>(),
                              c.at("v").at(t).get<double>());
      }
      S.setFromTriplets(triplets.begin(), triplets.end());
      X = Eigen::MatrixXd(S);
    } else {
      X = matrix(c.at("X"));
    }
    TruncatedSVD svd(c.at("k").get<int>(), "randomized", 0.0, c.at("seed").get<std::int64_t>());
    Eigen::MatrixXd scores;
    if (single) {
      scores = svd.fit_transform(Eigen::SparseMatrix<float, Eigen::RowMajor>(S.cast<float>()));
      EXPECT_EQ(svd.components(), svd.components().cast<float>().cast<double>());
    } else if (c.at("sparse").get<bool>()) {
      scores = svd.fit_transform(S);
    } else {
      scores = svd.fit_transform(X);
    }
    const Eigen::MatrixXd want = matrix(c.at("components"));
    ASSERT_EQ(svd.components().rows(), want.rows());
    EXPECT_LT((svd.components() - want).cwiseAbs().maxCoeff(), tol);
    EXPECT_LT((scores - matrix(c.at("scores"))).cwiseAbs().maxCoeff(), 10 * tol);
    for (Eigen::Index j = 0; j < want.rows(); ++j) {
      EXPECT_NEAR(svd.singular_values()(j), c.at("singular_values").at(j).get<double>(), 10 * tol);
    }
    // The dense and the sparse form of one matrix give one fit.
    if (c.at("sparse").get<bool>() && !single) {
      TruncatedSVD dense(c.at("k").get<int>(), "randomized", 0.0, c.at("seed").get<std::int64_t>());
      dense.fit_transform(X);
      EXPECT_LT((dense.components() - want).cwiseAbs().maxCoeff(), tol);
    }
  }
}

// A matrix whose Lanczos basis spans several blocks of rows (the solver's
// dense sweeps run block by block): every thread count gives the same
// numbers, and the components are singular vectors of X, orthonormal, in
// descending order, signed by the rule.
TEST(TruncatedSVD, SparseLanczosOverManyRowBlocks) {
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> col(0, 8999);
  std::uniform_real_distribution<double> val(0.1, 1.0);
  std::vector<Eigen::Triplet<double>> triplets;
  for (int i = 0; i < 9500; ++i) {
    // A few heavy columns give a spread-out leading spectrum.
    for (int t = 0; t < 8; ++t) triplets.emplace_back(i, col(gen), val(gen));
    triplets.emplace_back(i, i % 7, val(gen) * (1 + i % 7));
  }
  Eigen::SparseMatrix<double, Eigen::RowMajor> X(9500, 9000);
  X.setFromTriplets(triplets.begin(), triplets.end());
  const int k = 6;
  TruncatedSVD one(k, "arpack");
  const Eigen::MatrixXd scores = one.fit_transform(X);
  ASSERT_EQ(scores.cols(), k);
  for (int threads : {2, 5}) {
    TruncatedSVD many(k, "arpack");
    many.set_n_threads(threads);
    EXPECT_EQ(many.fit_transform(X), scores) << threads;
    EXPECT_EQ(many.components(), one.components()) << threads;
    EXPECT_EQ(many.transform(X), one.transform(X)) << threads;
  }
  const Eigen::MatrixXd V = one.components().transpose();
  EXPECT_LT((V.transpose() * V - Eigen::MatrixXd::Identity(k, k)).cwiseAbs().maxCoeff(), 1e-10);
  for (Eigen::Index j = 0; j < k; ++j) {
    SCOPED_TRACE(j);
    const double s = one.singular_values()(j);
    if (j > 0) {
      EXPECT_GT(one.singular_values()(j - 1), s);
    }
    const Eigen::VectorXd v = V.col(j);
    EXPECT_LT((X.transpose() * (X * v) - s * s * v).norm(), 1e-8 * s * s);
    EXPECT_LT((X * v - scores.col(j)).cwiseAbs().maxCoeff(), 1e-9 * s);
    Eigen::Index at = 0;
    scores.col(j).cwiseAbs().maxCoeff(&at);
    EXPECT_GT(scores(at, j), 0);
  }
}

}  // namespace
}  // namespace vennelcore::learnkit
