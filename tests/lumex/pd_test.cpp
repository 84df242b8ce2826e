// Partial dependence and the H-statistic.
#include <gtest/gtest.h>

#include <cmath>

#include "lumex/exceptions.h"
#include "lumex/explanation/interstat.h"
#include "lumex/explanation/pd.h"
#include "lumex/lumex_test_util.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex {
namespace {

using explanation::HStatistic;
using explanation::PD;
using framekit::Frame;
using vennelcore::core::py_repr;
using vennelcore::core::Value;

Frame columns_of(const Value& golden_x, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::vector<double>>> cols;
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::vector<double> v;
    for (const auto& x : golden_x.at(static_cast<int64_t>(c)).as_list()) v.push_back(x.as_double());
    cols.emplace_back(names[c], v);
  }
  return testing::numeric_frame(cols);
}

class LogLevel : public ::testing::Test {
 protected:
  // HStatistic lowers the library's level; put it back for the other tests.
  void TearDown() override { utils::explainlog::set_level(); }
};

TEST(PdGolden, MeanOfIceRowsEqualsScikitLearn) {
  const Value golden = testing::read_fixture("lumex/pd_golden.json");
  const Frame X = columns_of(golden.get("X"), {"x0", "x1", "x2"});
  PD pd("pd");
  pd.explain({.features = Value::list({"x0", "x1", "x2"}),
              .X = &X,
              .predict_method = testing::xgb_binary_predict(),
              .stats = true,
              .grid_resolution = 7});
  for (const auto& c : golden.get("ice").as_list()) {
    if (c.get("features").size() != 1) continue;
    const Value name = golden.get("columns").at(c.get("features").at(0).as_int());
    const auto& table = *pd.explanations()->find(name)->find("p_0");
    ASSERT_EQ(py_repr(Value::list(table.index())), "['mean', 'sd', 'sem']");
    const auto& average = c.get("average").as_list();
    const auto& sklearn = c.get("sklearn_average").as_list();
    for (std::size_t k = 0; k < average.size(); ++k) {
      EXPECT_NEAR(table.at(0, k), average[k].as_double(), 1e-9);
      // scikit-learn averages in float32.
      EXPECT_NEAR(table.at(0, k), sklearn[k].as_double(), 1e-6);
      EXPECT_NEAR(table.at(2, k), table.at(1, k) / std::sqrt(60.0), 1e-15);
    }
    // The ICE tables stay beside the averages.
    EXPECT_EQ(pd.explanations("ice")->find(name)->find("p_0")->nrows(), 60u);
  }
  EXPECT_EQ(pd.diagnostics().total_scorer_calls(), 21);
}

TEST(Pd, CentredAndPairGridsAreTheSingleFeatureGrids) {
  const Frame X = testing::numeric_frame({{"a", {0, 1, 2, 3}}, {"b", {10, 20, 30, 40}}});
  const auto predict =
      testing::series_of({"a", "b"}, [](const std::vector<double>& v) { return v[0] + v[1]; });
  PD pd("pd");
  pd.explain({.features = Value::list({"a", "b", Value::tuple({"a", "b"})}),
              .X = &X,
              .predict_method = predict,
              .center = true,
              .grid_resolution = 3});
  const auto& a = *pd.explanations()->find(Value("a"))->find("p_0");
  const auto& b = *pd.explanations()->find(Value("b"))->find("p_0");
  const auto& ab = *pd.explanations()->find(Value::tuple({"a", "b"}))->find("p_0");
  EXPECT_EQ(py_repr(Value::list(a.columns())), "[0.0, 1.5, 3.0]");
  EXPECT_EQ(py_repr(Value::list(b.columns())), "[10.0, 25.0, 40.0]");
  ASSERT_EQ(ab.ncols(), 9u);
  EXPECT_EQ(py_repr(ab.columns()[5]), "(1.5, 40.0)");
  EXPECT_EQ(a.at(0, 0), -1.5);
  // (1.5 + 40) less the row's mean over the nine points (1.5 + 25).
  EXPECT_EQ(ab.at(0, 5), 15.0);
  EXPECT_THROW(pd.save_json("unused.json"), LumexJsonSerializationError);
}

TEST_F(LogLevel, HStatisticOfAnAdditiveModelIsZero) {
  const Frame X = testing::numeric_frame(
      {{"a", {0.3, 1.1, 2.5, 3.7, 0.2}}, {"b", {5, -1, 2, 0.5, 8}}, {"c", {1, 2, 3, 4, 5}}});
  const auto predict = testing::series_of({"a", "b", "c"}, [](const std::vector<double>& v) {
    return std::sin(v[0]) + v[1] * v[1] + std::exp(v[2] / 5);
  });
  HStatistic h("h");
  h.explain(Value::list({"a", "b", "c"}), &X, predict);
  const auto& result = *h.explanations();
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(py_repr(result.items()[1].first), "('a', 'c')");
  for (const auto& [pair, per_pair] : result) {
    ASSERT_EQ(per_pair.size(), 1u);
    EXPECT_LT(per_pair.find(Value("p_0"))->as_double(), 1e-12) << py_repr(pair);
  }
  // Single run (3 features × 10 grid points) and pair run (3 pairs × 100 points).
  EXPECT_EQ(h.diagnostics().total_scorer_calls(), 30 + 300);
}

TEST_F(LogLevel, HStatisticOfAProductEqualsTheGolden) {
  const Value golden = testing::read_fixture("lumex/pd_golden.json").get("h2_product");
  const Frame X = columns_of(golden.get("X"), {"x1", "x2"});
  // Bins from the same linspace grids the golden used.
  Value bins = Value::list();
  for (const std::string name : {"x1", "x2"}) {
    const double lo = X.column(name).min().as_double();
    const double hi = X.column(name).max().as_double();
    const int g = static_cast<int>(golden.get("grid_resolution").as_int());
    Value grid = Value::list();
    for (int k = 0; k < g; ++k) grid.append(k == g - 1 ? hi : lo + (hi - lo) * k / (g - 1));
    bins.append(grid);
  }
  const auto predict =
      testing::series_of({"x1", "x2"}, [](const std::vector<double>& v) { return v[0] * v[1]; });
  HStatistic h("h");
  h.explain(Value::list({"x1", "x2"}), &X, predict, bins);
  const double got = h.explanations()->items()[0].second.find(Value("p_0"))->as_double();
  EXPECT_NEAR(got, golden.get("h2").as_double(), 1e-12);
  // Without bins: the grids come from the data, from the same bounds.
  HStatistic free("h");
  free.explain(Value::list({"x1", "x2"}), &X, predict, Value::none(), Value::none());
  EXPECT_GT(free.explanations()->items()[0].second.find(Value("p_0"))->as_double(), 0.1);
}

TEST_F(LogLevel, HStatisticClassesConstantModelAndChecks) {
  const Frame X = testing::numeric_frame({{"a", {0, 1, 2}}, {"b", {1, 2, 4}}});
  const auto two = [](const Frame& f) {
    std::vector<double> p(f.nrows()), q(f.nrows()), k(f.nrows(), 3.0);
    for (std::size_t r = 0; r < f.nrows(); ++r) {
      p[r] = testing::cell(f, "a", r) * testing::cell(f, "b", r);
      q[r] = testing::cell(f, "a", r) + testing::cell(f, "b", r);
    }
    return PredTable::frame({p, q, k});
  };
  HStatistic h("h");
  h.explain(Value::list({"a", "b"}), &X, two, Value::list({Value::list({0, 2}), Value::list({1, 4})}));
  const auto& per_pair = h.explanations()->items()[0].second;
  EXPECT_EQ(py_repr(Value::list([&] {
              std::vector<Value> keys;
              for (const auto& [k, v] : per_pair) keys.push_back(k);
              return keys;
            }())),
            "['p_0', 'p_1', 'p_2', 'mean', 'sd', 'sem']");
  const double h0 = per_pair.find(Value("p_0"))->as_double();
  EXPECT_GT(h0, 0.0);
  EXPECT_LT(per_pair.find(Value("p_1"))->as_double(), 1e-12);
  EXPECT_TRUE(per_pair.find(Value("p_2"))->is_int());  // a constant: zero denominator
  const double mean = (h0 + per_pair.find(Value("p_1"))->as_double()) / 3;
  EXPECT_NEAR(per_pair.find(Value("mean"))->as_double(), mean, 1e-15);
  EXPECT_NEAR(per_pair.find(Value("sem"))->as_double(),
              per_pair.find(Value("sd"))->as_double() / std::sqrt(3.0), 1e-15);
  EXPECT_NE(h.to_string().find("\n'('a', 'b')':\n  'p_0':\n    "), std::string::npos) << h.to_string();

  struct Case {
    Value features;
    PredictMethod predict;
    Value bins;
    std::string message;
  };
  const std::vector<Case> cases = {
      {.features = Value::list({"a"}),
       .predict = nullptr,
       .bins = Value::none(),
       .message = "Predict method must be specified"},
      {.features = Value::none(),
       .predict = two,
       .bins = Value::none(),
       .message = "Features must be specified"},
      {.features = Value::tuple({"a", "b"}),
       .predict = two,
       .bins = Value::none(),
       .message = "Feature names must be in list"},
      {.features = Value::list({"a"}),
       .predict = two,
       .bins = Value::none(),
       .message = "Provide at least two features to calculate interaction"},
      {.features = Value::list({"a", "b"}),
       .predict = two,
       .bins = Value::tuple({1}),
       .message = "Bins must be in list"},
      {.features = Value::list({"a", "b"}),
       .predict = two,
       .bins = Value::list({Value::list({1})}),
       .message = "Every feature must have bin"},
  };
  for (const auto& c : cases) {
    try {
      h.explain(c.features, &X, c.predict, c.bins);
      ADD_FAILURE() << c.message;
    } catch (const vennelcore::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The earlier result stays after failed calls; bins stay for the next.
  EXPECT_EQ(h.explanations()->size(), 1u);
  EXPECT_EQ(h.bins().size(), 2u);
  h.evict_explanations();
  EXPECT_EQ(h.explanations(), nullptr);
}

}  // namespace
}  // namespace lumex
