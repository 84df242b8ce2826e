#include "vennelcore/learnkit/sparse_linear.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::learnkit {
namespace {

BoolCsr design_of(const nlohmann::json& d) {
  std::vector<std::vector<std::int32_t>> cols;
  for (const auto& c : d.at("columns")) cols.push_back(c.get<std::vector<std::int32_t>>());
  return BoolCsr::from_columns(d.at("rows").get<std::size_t>(), cols);
}

// Coefficients, intercepts, the non-zero set and the first probabilities as
// scikit-learn's Lasso, Ridge and LogisticRegression give them on the same
// boolean designs and alpha (tests/tools/make_sparse_linear_fixtures.py).
TEST(SparseLinear, MatchesTheReferenceFits) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/sparse_linear.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc.at("cases").size(), 6u);
  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const BoolCsr Z = design_of(c.at("design"));
    const auto y = c.at("design").at("y").get<std::vector<double>>();
    SparseLinearModel m(c.at("classes").get<std::int64_t>(), c.at("alpha").get<double>());
    m.set_penalty(c.at("penalty"));
    m.fit(Z, y);
    const auto want = c.at("coef").get<std::vector<std::vector<double>>>();
    ASSERT_EQ(m.coef_.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(m.coef_[k].size(), want[k].size());
      for (std::size_t j = 0; j < want[k].size(); ++j) {
        EXPECT_NEAR(m.coef_[k][j], want[k][j], 1e-4) << "output " << k << " column " << j;
        if (c.at("penalty") == "l1") {
          EXPECT_EQ(std::fabs(m.coef_[k][j]) > 1e-8, std::fabs(want[k][j]) > 1e-8) << "support at " << j;
        }
      }
      EXPECT_NEAR(m.intercept_[k], c.at("intercept")[k].get<double>(), 1e-4);
    }
    if (c.contains("proba_head")) {
      const std::vector<double> p = m.predict_proba(Z);
      const std::size_t k = static_cast<std::size_t>(m.num_classes());
      for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t j = 0; j < k; ++j)
          EXPECT_NEAR(p[r * k + j], c.at("proba_head")[r][j].get<double>(), 1e-5);
    }
  }
}

TEST(SparseLinear, EdgeCases) {
  // A column that never holds and an alpha large enough to zero the rest:
  // the intercept alone carries the mean.
  const BoolCsr Z = BoolCsr::from_columns(4, {{0, 1}, {}});
  SparseLinearModel reg(1, 10.0);
  reg.fit(Z, {1, 2, 3, 4});
  EXPECT_EQ(reg.coef_[0], (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(reg.intercept_[0], 2.5);
  EXPECT_EQ(reg.predict(Z), (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
  EXPECT_THROW(reg.predict_proba(Z), ValueError);
  EXPECT_THROW(reg.fit(Z, {1, 2}), ValueError);
  EXPECT_THROW(reg.set_penalty("elasticnet"), ValueError);
  // A design of another width is refused, not read out of bounds.
  EXPECT_THROW(reg.predict(BoolCsr::from_columns(4, {{0}})), ValueError);

  // Three classes: probabilities sum to one and predict takes the largest.
  SparseLinearModel cls(3, 0.001);
  const BoolCsr Zc = BoolCsr::from_columns(6, {{0, 1}, {2, 3}, {4, 5}});
  cls.fit(Zc, {0, 0, 1, 1, 2, 2});
  const std::vector<double> p = cls.predict_proba(Zc);
  for (std::size_t r = 0; r < 6; ++r) EXPECT_NEAR(p[r * 3] + p[r * 3 + 1] + p[r * 3 + 2], 1.0, 1e-12);
  EXPECT_EQ(cls.predict(Zc), (std::vector<double>{0, 0, 1, 1, 2, 2}));

  // A class the rows never hold (a fold can miss one): its one-against-rest
  // target is constant, which liblinear cannot fit; the others still are,
  // and every row's probabilities still sum to one.
  SparseLinearModel missing(3, 0.001);
  missing.fit(Zc, {0, 0, 1, 1, 1, 1});
  ASSERT_EQ(missing.coef_.size(), 3u);
  const std::vector<double> q = missing.predict_proba(Zc);
  for (std::size_t r = 0; r < 6; ++r) {
    EXPECT_NEAR(q[r * 3] + q[r * 3 + 1] + q[r * 3 + 2], 1.0, 1e-12);
    EXPECT_LT(q[r * 3 + 2], 0.05) << "row " << r;
  }
  EXPECT_EQ(missing.predict(Zc), (std::vector<double>{0, 0, 1, 1, 1, 1}));
}

TEST(BoolCsr, ColumnsTransposeAndSelect) {
  const BoolCsr m = BoolCsr::from_columns(3, {{0, 2}, {}, {1, 2}});
  EXPECT_EQ(m.indptr, (std::vector<std::int64_t>{0, 1, 2, 4}));
  EXPECT_EQ(m.indices, (std::vector<std::int32_t>{0, 2, 0, 2}));
  EXPECT_TRUE(m.at(2, 2));
  EXPECT_FALSE(m.at(1, 0));
  const BoolCsc c = to_csc(m);
  EXPECT_EQ(c.colptr, (std::vector<std::int64_t>{0, 2, 2, 4}));
  EXPECT_EQ(c.row_index, (std::vector<std::int32_t>{0, 2, 1, 2}));
  const BoolCsr s = m.select_columns({false, true, true});
  EXPECT_EQ(s.cols, 2u);
  EXPECT_EQ(s.indices, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(s.indptr, (std::vector<std::int64_t>{0, 0, 1, 2}));
  const BoolCsr none = BoolCsr::from_columns(2, {});
  EXPECT_EQ(none.cols, 0u);
  EXPECT_EQ(none.indptr, (std::vector<std::int64_t>{0, 0, 0}));
}

}  // namespace
}  // namespace vennelcore::learnkit
