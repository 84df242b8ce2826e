// The L-BFGS logistic regression against the toolkit's default fits.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/linear/lbfgs_logistic.h"
#include "vennelcore/metrics/auc.h"

namespace vennelcore::learnkit {
namespace {

// The width comes from the first row, so there must be at least one row and no later row may be
// longer.
RowMatrix matrix(const nlohmann::json& rows) {
  RowMatrix m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows[0].size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = rows[i][j].get<double>();
  return m;
}

TEST(LbfgsLogistic, MatchesTheToolkitsDefaultFits) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/lbfgs_logistic.json");
  const nlohmann::json cases = nlohmann::json::parse(in);  // held: the loop ranges over a member
  for (const auto& c : cases["cases"]) {
    const std::string name = c["name"];
    const RowMatrix X = matrix(c["X"]), Xt = matrix(c["Xt"]);
    // Only C varies by case; the other settings stay at their defaults, which are what the
    // reference fits used.
    LbfgsLogisticRegression lr(LbfgsLogisticParams{.C = c["C"].get<double>()});
    lr.fit(X, c["y"].get<std::vector<double>>());
    EXPECT_EQ(lr.classes(), c["classes"].get<std::vector<double>>()) << name;
    const RowMatrix coef = matrix(c["coef"]);
    // Binary and multiclass fits can differ in their number of coefficient rows, so the shape is
    // checked before subtracting.
    ASSERT_EQ(lr.coef().rows(), coef.rows()) << name;
    EXPECT_LT((lr.coef() - coef).cwiseAbs().maxCoeff(), 1e-4) << name;
    const auto intercept = c["intercept"].get<std::vector<double>>();
    for (std::size_t k = 0; k < intercept.size(); ++k) EXPECT_NEAR(lr.intercept()[k], intercept[k], 1e-4) << name;
    const RowMatrix proba = lr.predict_proba(Xt);
    EXPECT_LT((proba - matrix(c["proba"])).cwiseAbs().maxCoeff(), 1e-4) << name;
    if (c.contains("auc")) {
      // AUC needs a single score per row: the probability of the second class, found in column 1.
      std::vector<double> p1(static_cast<std::size_t>(proba.rows()));
      for (Eigen::Index i = 0; i < proba.rows(); ++i) p1[static_cast<std::size_t>(i)] = proba(i, 1);
      std::vector<double> yt = c["yt"].get<std::vector<double>>();
      // Labels may be other than 0 and 1, so they are mapped in the same class order as the
      // columns. With classes 2 and 5, label 5 becomes 1 and label 2 becomes 0.
      const double pos = lr.classes()[1];
      for (auto& v : yt) v = v == pos ? 1.0 : 0.0;
      // Exact equality is possible although the probabilities are only held to 1e-4, because AUC
      // depends on the order of the scores, not their size.
      EXPECT_EQ(metrics::def_auc(framekit::NdArray::from_vector(yt), framekit::NdArray::from_vector(p1)),
                c["auc"].get<double>())
          << name;
    }
    // The sparse form of the same rows fits the same model.
    LbfgsLogisticRegression sparse(LbfgsLogisticParams{.C = c["C"].get<double>()});
    sparse.fit(SparseRowMatrix(X.sparseView()), c["y"].get<std::vector<double>>());
    // Compared with the dense fit above rather than the reference, so the tolerance can be much
    // tighter.
    EXPECT_LT((sparse.coef() - lr.coef()).cwiseAbs().maxCoeff(), 1e-9) << name;
  }
}

TEST(LbfgsLogistic, RefusesOneClassMismatchedRowsAndUnfittedUse) {
  const RowMatrix X = RowMatrix::Ones(3, 2);
  LbfgsLogisticRegression lr;
  EXPECT_THROW(lr.fit(X, {1, 1, 1}), ValueError);
  EXPECT_THROW(lr.fit(X, {0, 1}), ValueError);
  // Has to run before the good fit below. It also shows that the two refused fits above did not
  // leave the model usable.
  EXPECT_THROW(lr.predict_proba(X), ValueError);
  EXPECT_THROW(LbfgsLogisticRegression(LbfgsLogisticParams{.C = 0}).fit(X, {0, 1, 0}), ValueError);
  // Fits two columns, so the three-column matrix in the next check is refused for its width.
  lr.fit(X, {0, 1, 1});
  EXPECT_THROW(lr.predict_proba(RowMatrix::Ones(2, 3)), ValueError);
  // Identical rows: only the intercept moves, towards the class share.
  const RowMatrix p = lr.predict_proba(X);
  // Two of the three labels are 1, so the probability of label 1 should be near 2/3 for each row.
  EXPECT_NEAR(p(0, 1), 2.0 / 3.0, 0.05);
}

}  // namespace
}  // namespace vennelcore::learnkit
