// RuleFit's linear terms: the scaled, half-precision input columns in front
// of the rules, checked against a NumPy/scikit-learn reference (the design,
// and the stochastic-gradient fits on it)
// (tests/tools/make_rulefit_linear_fixtures.py), and a model with
// model_type "rl" through fit, rule table, limit, save and reload.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "models_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/models/rulefit/linear_block.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

float cell(const nlohmann::json& v) {
  if (v.is_null()) return std::numeric_limits<float>::quiet_NaN();
  if (v.is_string())
    return v == "inf" ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return v.get<float>();
}

TEST(RuleFitLinear, DesignAndFitsMatchTheReference) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/models/rulefit_linear.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  std::vector<float> x;
  for (const auto& row : doc.at("X"))
    for (const auto& v : row) x.push_back(cell(v));
  const std::size_t rows = doc.at("X").size(), cols = doc.at("X")[0].size();
  const FloatMatrixView X{.data = x.data(), .rows = rows, .cols = cols};

  RuleFitRecord rec;
  for (const auto& r : doc.at("rules")) {
    std::vector<RuleCondition> conds;
    for (const auto& c : r)
      conds.push_back({.feature_index = c[0],
                       .threshold = c[2].get<float>(),
                       .op = c[1],
                       .support = 0,
                       .feature_name = std::nullopt,
                       .include_nans = false});
    rec.rule_ensemble.rules.emplace_back(conds, std::nullopt);
  }
  rec.linear = true;
  rec.scaler.fit(X);
  const learnkit::BoolCsr Z = rec.design(X, 2);
  const auto& want = doc.at("design");
  ASSERT_EQ(Z.rows, rows);
  ASSERT_EQ(Z.cols, want[0].size());
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<double> got(Z.cols, 0.0);
    for (std::int64_t q = Z.indptr[r]; q < Z.indptr[r + 1]; ++q)
      got[static_cast<std::size_t>(Z.indices[static_cast<std::size_t>(q)])] =
          Z.value(static_cast<std::size_t>(q));
    for (std::size_t j = 0; j < Z.cols; ++j)
      ASSERT_EQ(got[j], want[r][j].get<double>()) << "row " << r << " col " << j;
  }

  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    learnkit::SparseLinearModel m(c.at("classes").get<std::int64_t>(), c.at("alpha").get<double>(),
                                  {.learning_rate = c.at("schedule"),
                                   .eta0 = c.at("eta0").get<double>(),
                                   .random_state = c.at("seed").get<std::int64_t>()});
    m.fit(Z, c.at("y").get<std::vector<double>>());
    const auto coef = c.at("coef")[0].get<std::vector<double>>();
    ASSERT_EQ(m.coef_[0].size(), coef.size());
    for (std::size_t j = 0; j < coef.size(); ++j) {
      EXPECT_NEAR(m.coef_[0][j], coef[j], 1e-9) << "column " << j;
      EXPECT_EQ(m.coef_[0][j] != 0, coef[j] != 0) << "support at " << j;
    }
    EXPECT_NEAR(m.intercept_[0], c.at("intercept")[0].get<double>(), 1e-9);
  }
}

TEST(RuleFitLinear, PreparesMissingInfiniteAndOutOfRangeValues) {
  // Column 0: 1, NaN, 3 (mean 2); column 1 constant; column 2 only NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> train{1, 5, nan, nan, 5, nan, 3, 5, nan};
  LinearScaler s;
  s.fit({.data = train.data(), .rows = 3, .cols = 3});
  EXPECT_EQ(s.mean(), (std::vector<double>{2, 5, 0}));
  struct Case {
    std::size_t col;
    float v;
    float want;
  };
  const Case cases[] = {
      {.col = 0, .v = nan, .want = 0.5f},             // the training mean, as at fit
      {.col = 0, .v = inf, .want = 1.0f},             // the largest training value
      {.col = 0, .v = -inf, .want = 0.0f},            // the smallest
      {.col = 0, .v = 1e9f, .want = 65504.0f},        // held at the half-precision limit
      {.col = 0, .v = 2.2f, .want = 0.60009765625f},  // rounded to half precision
      {.col = 1, .v = 7.0f, .want = 2.0f},            // a constant column scales by 1
      {.col = 2, .v = nan, .want = 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(round_to_half(s.prepare(c.col, c.v)), c.want) << c.col << " " << c.v;
  // A value far beyond the half-precision range still scales: nothing becomes infinite.
  const std::vector<float> big{0, 1e6f, 2e6f};
  LinearScaler b;
  b.fit({.data = big.data(), .rows = 3, .cols = 1});
  const learnkit::BoolCsr block = linear_block({.data = big.data(), .rows = 3, .cols = 1}, b);
  EXPECT_EQ(block.values, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(block.indptr, (std::vector<std::int64_t>{0, 0, 1, 2}));
  // Values that half precision cannot tell apart (10001 and 10003 both read
  // 10000 there) are scaled first and keep their order and spacing.
  const std::vector<float> close{10001, 10003, 10005};
  LinearScaler cs;
  cs.fit({.data = close.data(), .rows = 3, .cols = 1});
  EXPECT_EQ(linear_block({.data = close.data(), .rows = 3, .cols = 1}, cs).values, (std::vector<float>{0.5f, 1.0f}));
  // Rows of another width are refused, not read out of bounds.
  EXPECT_THROW(linear_block({.data = train.data(), .rows = 1, .cols = 3}, b), ValueError);
}

class RuleFitLinearModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / "rulefit_linear";
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "tmp");
    work_ = dir / "work";
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", (dir / "tmp").string());
  }

  // y depends on a linearly (a trend trees need many splits for) and on b by a step.
  static std::pair<fk::Frame, fk::NdArray> data(std::int64_t classes) {
    core::RandomState rng(5);
    const std::size_t n = 500;
    std::vector<float> x(n * 3);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < 3; ++j) x[i * 3 + j] = static_cast<float>(rng.random_sample() * 10);
      const double s = 0.8 * x[i * 3] + (x[i * 3 + 1] > 5 ? 2.0 : 0.0) + 0.5 * rng.random_sample();
      y[i] = classes == 1 ? s : (s > 6 ? 1 : 0);
    }
    return {fk::to_frame(fk::NdArray::from_vector(x, n, 3), {"a", "b", "c"}), fk::NdArray::from_vector(y)};
  }

  std::unique_ptr<RuleFitModel> make(std::int64_t classes, const std::string& type,
                                     ValueMap more = {}) const {
    ValueMap kw{
        {"num_classes", classes}, {"n_estimators", 10}, {"max_depth", 2}, {"max_leaves", 0},
        {"learning_rate", 0.3},   {"random_state", 1},  {"n_jobs", 2},    {"grow_policy", "lossguide"}};
    for (const auto& [k, v] : more) kw.set(k, v);
    auto m = std::make_unique<RuleFitModel>(context_, std::nullopt, std::nullopt, kw);
    m->model_type = type;
    return m;
  }

  std::filesystem::path work_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// A regression of rules alone under the model's default schedule
// ("optimal"): every row holds one rule of each of 40 trees, a design whose
// squared loss the schedule's opening steps overshoot. The fit still ends
// with predictions on the target's scale.
TEST_F(RuleFitLinearModel, ARuleDenseRegressionStaysOnTheTargetsScale) {
  auto [X, y] = data(1);
  auto m = make(1, "r", ValueMap{{"n_estimators", 40}, {"max_depth", 3}});
  ASSERT_EQ(m->sgd_learning_rate_schema, "optimal");
  m->fit(X, y);
  const fk::NdArray pred = m->predict(X);
  double mean = 0, spread = 0, err = 0;
  for (std::size_t r = 0; r < y.size(); ++r) mean += y.get(r) / static_cast<double>(y.size());
  for (std::size_t r = 0; r < y.size(); ++r) {
    spread += (y.get(r) - mean) * (y.get(r) - mean);
    err += (pred.get(r) - y.get(r)) * (pred.get(r) - y.get(r));
  }
  EXPECT_LT(err, 4 * spread);
}

TEST_F(RuleFitLinearModel, LinearTermsComeFirstAndSurviveASave) {
  for (const std::int64_t classes : {1, 2}) {
    SCOPED_TRACE(classes);
    auto [X, y] = data(classes);
    // A constant rate of 0.1 (one the tuning draws): the linear columns,
    // scaled to [0, 1], take their weight within the epochs the fit runs.
    const ValueMap rate{{"sgd_learning_rate_schema", "constant"}, {"sgd_learning_rate", 0.1}};
    auto m = make(classes, "rl", rate);
    m->fit(X, y);
    const auto rec = m->record();
    ASSERT_TRUE(rec->linear);
    ASSERT_EQ(m->feature_mask.size(), 3u);
    if (classes == 1) {
      EXPECT_TRUE(m->feature_mask[0]);  // the linear trend is kept
    }
    // The rule table: the kept linear columns by name, then the rules.
    std::vector<std::string> kept_linear;
    for (std::size_t j = 0; j < 3; ++j)
      if (m->feature_mask[j]) kept_linear.push_back(std::vector<std::string>{"a", "b", "c"}[j]);
    ASSERT_EQ(rec->rules.size(), kept_linear.size() + rec->rule_ensemble.rules.size());
    for (std::size_t i = 0; i < rec->rules.size(); ++i) {
      EXPECT_EQ(rec->rules[i].type, i < kept_linear.size() ? "linear" : "rule");
      if (i < kept_linear.size()) {
        EXPECT_EQ(rec->rules[i].rule, kept_linear[i]);
      }
    }
    EXPECT_EQ(rec->lscv.coef_[0].size(), rec->rules.size());
    // Columns reach the design by name: another column order predicts the same.
    const fk::NdArray pred = m->predict(X);
    const std::vector<std::string> order{"c", "a", "b"};
    const fk::NdArray shuffled = m->predict(X.select(std::span<const std::string>(order)));
    for (std::size_t r = 0; r < pred.size(); ++r) ASSERT_EQ(shuffled.get(r), pred.get(r));
    // With the linear terms the trend fits better than with rules alone.
    auto rules_only = make(classes, "r", rate);
    rules_only->fit(X, y);
    const fk::NdArray base = rules_only->predict(X);
    if (classes == 1) {
      double err = 0, err_r = 0;
      for (std::size_t i = 0; i < y.size(); ++i) {
        err += std::pow(pred.get(i) - y.get(i), 2);
        err_r += std::pow(base.get(i) - y.get(i), 2);
      }
      EXPECT_LT(err, 0.8 * err_r);
    }
    const std::string saved = (work_ / "model.obj").string();
    storage::save_obj(std::shared_ptr<MainModel>(std::move(m)), saved);
    const auto loaded = storage::load_obj<std::shared_ptr<MainModel>>(saved);
    const auto* back = dynamic_cast<RuleFitModel*>(loaded.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->feature_mask.size(), 3u);
    const fk::NdArray again = loaded->predict(X);
    for (std::size_t r = 0; r < pred.size(); ++r) ASSERT_EQ(again.get(r), pred.get(r));
  }
}

TEST_F(RuleFitLinearModel, LimitCountsLinearColumnsAndNamesTheKeptOnes) {
  auto [X, y] = data(1);
  auto m = make(1, "lr", {{"n_rules", 3}});
  m->fit(X, y);
  const auto rec = m->record();
  EXPECT_EQ(rec->lscv.penalty(), "l2");
  std::vector<std::string> linear;
  for (const auto& r : rec->rules)
    if (r.type == "linear") linear.push_back(r.rule);
  std::vector<std::string> want;
  for (std::size_t j = 0; j < 3; ++j)
    if (m->feature_mask[j]) want.push_back(std::vector<std::string>{"a", "b", "c"}[j]);
  EXPECT_EQ(linear, want);
  EXPECT_LE(rec->rules.size(), 3u);
  EXPECT_EQ(m->predict(X).size(), X.nrows());
}

}  // namespace
}  // namespace vennelcore::models
