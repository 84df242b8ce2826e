#include "vennelcore/learnkit/linear/sparse_linear.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/linear/bool_liblinear.h"

namespace vennelcore::learnkit {
namespace {

BoolCsr design_of(const nlohmann::json& d) {
  std::vector<std::vector<std::int32_t>> cols;
  for (const auto& c : d.at("columns")) cols.push_back(c.get<std::vector<std::int32_t>>());
  return BoolCsr::from_columns(d.at("rows").get<std::size_t>(), cols);
}

// The coordinate-descent blocks: coefficients, intercepts and the non-zero
// set as scikit-learn's Lasso, Ridge and LogisticRegression give them on the
// same boolean designs and alpha (tests/tools/make_sparse_linear_fixtures.py).
TEST(SparseLinear, CoordinateDescentMatchesTheReferenceFits) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/sparse_linear.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc.at("cases").size(), 6u);
  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const BoolCsr Z = design_of(c.at("design"));
    const auto y = c.at("design").at("y").get<std::vector<double>>();
    const CdOptions o{.alpha = c.at("alpha").get<double>(),
                      .penalty = c.at("penalty") == "l1" ? Penalty::l1 : Penalty::l2};
    const std::int64_t classes = c.at("classes").get<std::int64_t>();
    std::vector<CdResult> fits;
    if (classes < 2) {
      fits.push_back(cd_squared(to_csc(Z), y, o));
    } else {
      std::vector<std::vector<double>> targets;
      for (std::int64_t k = 0; k < (classes > 2 ? classes : 1); ++k) {
        const double positive = classes == 2 ? 1.0 : static_cast<double>(k);
        std::vector<double> t(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) t[i] = y[i] == positive ? 1.0 : 0.0;
        targets.push_back(std::move(t));
      }
      fits = liblinear_logistic(Z, targets, o);
    }
    const auto want = c.at("coef").get<std::vector<std::vector<double>>>();
    ASSERT_EQ(fits.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(fits[k].coef.size(), want[k].size());
      for (std::size_t j = 0; j < want[k].size(); ++j) {
        EXPECT_NEAR(fits[k].coef[j], want[k][j], 1e-4) << "output " << k << " column " << j;
        if (c.at("penalty") == "l1") {
          EXPECT_EQ(std::fabs(fits[k].coef[j]) > 1e-8, std::fabs(want[k][j]) > 1e-8) << "support at " << j;
        }
      }
      EXPECT_NEAR(fits[k].intercept, c.at("intercept")[k].get<double>(), 1e-4);
    }
  }
}

// The rule model's estimator: coefficients, intercepts, epoch counts and
// the first probabilities as scikit-learn's SGDRegressor and SGDClassifier
// give them with the same settings and seed (tests/tools/make_sgd_fixtures.py).
TEST(SparseLinear, StochasticGradientMatchesTheReferenceFits) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/sgd.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc.at("cases").size(), 6u);
  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const BoolCsr Z = design_of(c.at("design"));
    const auto y = c.at("design").at("y").get<std::vector<double>>();
    SparseLinearModel m(c.at("classes").get<std::int64_t>(), c.at("alpha").get<double>(),
                        {.learning_rate = c.at("schedule"),
                         .eta0 = c.at("eta0").get<double>(),
                         .random_state = c.at("seed").get<std::int64_t>()});
    m.set_penalty(c.at("penalty"));
    m.fit(Z, y);
    const auto want = c.at("coef").get<std::vector<std::vector<double>>>();
    ASSERT_EQ(m.coef_.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(m.coef_[k].size(), want[k].size());
      for (std::size_t j = 0; j < want[k].size(); ++j)
        EXPECT_NEAR(m.coef_[k][j], want[k][j], 1e-9) << "output " << k << " column " << j;
      EXPECT_NEAR(m.intercept_[k], c.at("intercept")[k].get<double>(), 1e-9);
    }
    if (c.contains("proba_head")) {
      const std::vector<double> p = m.predict_proba(Z);
      const std::size_t k = static_cast<std::size_t>(m.num_classes());
      for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t j = 0; j < k; ++j)
          EXPECT_NEAR(p[r * k + j], c.at("proba_head")[r][j].get<double>(), 1e-9);
    }
  }
}

TEST(SparseLinear, EdgeCases) {
  // A column that never holds and an alpha large enough to zero the rest:
  // the intercept alone makes every prediction.
  const BoolCsr Z = BoolCsr::from_columns(4, {{0, 1}, {}});
  SparseLinearModel reg(1, 10.0);
  reg.fit(Z, {1, 2, 3, 4});
  EXPECT_EQ(reg.coef_[0], (std::vector<double>{0.0, 0.0}));
  EXPECT_GT(reg.intercept_[0], 0.0);
  EXPECT_EQ(reg.predict(Z), std::vector<double>(4, reg.intercept_[0]));
  // The schedules are the estimator's four; an "optimal" one needs an alpha.
  EXPECT_THROW(SparseLinearModel(1, 0.01, {.learning_rate = "fastest", .random_state = std::nullopt})
                   .fit(Z, {1, 2, 3, 4}),
               ValueError);
  EXPECT_THROW(SparseLinearModel(1, 0.0).fit(Z, {1, 2, 3, 4}), ValueError);
  EXPECT_THROW(
      SparseLinearModel(1, 0.01, {.learning_rate = "constant", .eta0 = 0, .random_state = std::nullopt})
          .fit(Z, {1, 2, 3, 4}),
      ValueError);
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

TEST(BoolCsr, ValuedCellsFollowStackingTransposeAndSelection) {
  // A valued block (2 columns) beside a boolean one (2 columns).
  BoolCsr lin;
  lin.rows = 3;
  lin.cols = 2;
  lin.indptr = {0, 1, 1, 3};
  lin.indices = {1, 0, 1};
  lin.values = {0.5f, 0.25f, 2.0f};
  const BoolCsr rules = BoolCsr::from_columns(3, {{0, 1}, {2}});
  const BoolCsr m = BoolCsr::hstack(lin, rules);
  EXPECT_EQ(m.cols, 4u);
  EXPECT_EQ(m.indptr, (std::vector<std::int64_t>{0, 2, 3, 6}));
  EXPECT_EQ(m.indices, (std::vector<std::int32_t>{1, 2, 2, 0, 1, 3}));
  EXPECT_EQ(m.values, (std::vector<float>{0.5f, 1, 1, 0.25f, 2.0f, 1}));
  EXPECT_EQ(m.data_bytes(), 12u);  // two bytes a cell in half precision
  EXPECT_EQ(BoolCsr::hstack(rules, rules).values.size(), 0u);
  const BoolCsc c = to_csc(m);
  EXPECT_EQ(c.row_index, (std::vector<std::int32_t>{2, 0, 2, 0, 1, 2}));
  EXPECT_EQ(c.values, (std::vector<float>{0.25f, 0.5f, 2.0f, 1, 1, 1}));
  const BoolCsr s = m.select_columns({false, true, false, true});
  EXPECT_EQ(s.indices, (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(s.values, (std::vector<float>{0.5f, 2.0f, 1}));
}

// The squared-loss descent keeps the active columns' Gram matrix up to
// 2,000 columns and sweeps the rows above that: both reach the optimality
// conditions (gradient = alpha w for the ridge objective, with the
// intercept at the mean residual), here with every column active.
TEST(SparseLinear, RidgeOptimalOnEitherSideOfTheGramLimit) {
  for (const std::size_t p : {300u, 2100u}) {
    SCOPED_TRACE(p);
    const std::size_t n = 3000;
    std::vector<std::vector<std::int32_t>> cols(p);
    std::vector<double> y(n);
    std::uint64_t state = 12345;
    const auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t i = 0; i < n; ++i)
        if (next() < 0.02 + 0.3 * static_cast<double>(j % 7) / 7.0)
          cols[j].push_back(static_cast<std::int32_t>(i));
    const BoolCsr Z = BoolCsr::from_columns(n, cols);
    for (std::size_t i = 0; i < n; ++i) y[i] = next() * 2.0;
    for (std::size_t j = 0; j < p; j += 5)
      for (const std::int32_t i : cols[j]) y[static_cast<std::size_t>(i)] += 0.5;
    const CdResult m = cd_squared(to_csc(Z), y, {.alpha = 0.01, .penalty = Penalty::l2});
    std::vector<double> r(y);
    for (std::size_t j = 0; j < p; ++j)
      for (const std::int32_t i : cols[j]) r[static_cast<std::size_t>(i)] -= m.coef[j];
    double mean_r = 0;
    for (std::size_t i = 0; i < n; ++i) mean_r += (r[i] -= m.intercept) / static_cast<double>(n);
    EXPECT_NEAR(mean_r, 0.0, 1e-9);
    double worst = 0;
    for (std::size_t j = 0; j < p; ++j) {
      double g = 0;
      for (const std::int32_t i : cols[j]) g += r[static_cast<std::size_t>(i)];
      worst = std::max(worst, std::fabs(g / static_cast<double>(n) - 0.01 * m.coef[j]));
    }
    EXPECT_LT(worst, 1e-6);
  }
}

}  // namespace
}  // namespace vennelcore::learnkit
