// The estimator against predictions made once by the library's own Python
// wrapper (tests/tools/make_xgb_fixtures.py) from the same data and
// parameters: best iterations, evaluation history, values, probabilities,
// margins, contributions and tree limits; and again after a round trip
// through the model bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace vennelcore::models {
namespace {

using framekit::DType;
using framekit::NdArray;
using json = nlohmann::json;

// The JSON is parsed on the first call and kept in a function-local static, so references taken
// from it stay valid for the whole run. It is handed out const, where operator[] must not be given
// an absent key; optional entries therefore go through contains() first.
const json& golden() {
  static const json doc = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/xgb_golden.json");
    return json::parse(in);
  }();
  return doc;
}

// JSON has no NaN, so a null stands for one here. That suits input cells; a null among expected
// values would fail expect_close, since nothing is near NaN.
std::vector<double> doubles(const json& a) {
  std::vector<double> out;
  for (const auto& v : a)
    out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

// The row count comes from the flat length: 12 numbers with cols 3 make 4 rows. cols must not be
// zero, and the length has to be a multiple of it.
NdArray matrix(const json& a, size_t cols) {
  const auto v = doubles(a);
  std::vector<float> f(v.begin(), v.end());
  return NdArray::from_vector(f, v.size() / cols, cols);
}

NdArray vec(const json& a) {
  return NdArray::from_vector(doubles(a));
}

XgbMatrix named(NdArray values) {
  std::vector<std::string> names;
  // The names are made before values is moved from, because the loop reads its column count. They
  // are compared again after the round trip through bytes.
  for (size_t j = 0; j < values.cols(); ++j) names.push_back("feat_" + std::to_string(j));
  return {.values = std::move(values), .feature_names = names};
}

// The tolerance is relative above 1 and absolute below it: with tol 1e-6, a wanted 200 allows 2e-4
// and a wanted 0.01 allows 1e-6. Only the flat size is compared, not the shape. A failed ASSERT
// leaves this helper alone, so the caller goes on to its next comparison.
void expect_close(const NdArray& got, const json& want, const std::string& what, double tol = 1e-6) {
  const auto w = doubles(want);
  ASSERT_EQ(got.size(), w.size()) << what;
  for (size_t i = 0; i < w.size(); ++i) {
    ASSERT_NEAR(got.get(i), w[i], tol * std::max(1.0, std::fabs(w[i]))) << what << " at " << i;
  }
}

class GoldenCase : public ::testing::TestWithParam<size_t> {};

TEST_P(GoldenCase, MatchesTheLibraryWrapper) {
  const json& c = golden()["cases"][GetParam()];
  SCOPED_TRACE(c["name"].get<std::string>());
  const size_t p = c["cols"].get<size_t>();
  const XgbKind kind = c["kind"] == "regression" ? XgbKind::regressor : XgbKind::classifier;
  XgbEstimator est(kind, core::Value::from_json(c["params"]));

  XgbFitArgs args;
  args.eval_set.push_back({.X = named(matrix(c["Xv"], p)), .y = vec(c["yv"])});
  // The "w" key has to be there in each case, null when the fit is unweighted, while
  // early_stopping_rounds may simply be absent.
  if (!c["w"].is_null()) args.sample_weight = vec(c["w"]);
  if (c["fit"].contains("early_stopping_rounds"))
    args.early_stopping_rounds = c["fit"]["early_stopping_rounds"];
  est.fit(named(matrix(c["X"], p)), vec(c["y"]), args);

  EXPECT_EQ(est.best_iteration(), c["best_iteration"].get<std::int64_t>());
  EXPECT_EQ(est.best_ntree_limit(), c["best_ntree_limit"].get<std::int64_t>());
  const auto& want_hist = c["evals_result"]["validation_0"];
  const core::Value hist = est.evals_result().get(core::Value("validation_0"));
  for (const auto& [metric, values] : want_hist.items()) {
    const auto& got = hist.get(core::Value(metric)).as_list();
    // This stops the test on a length mismatch, which keeps the index below inside both lists.
    ASSERT_EQ(got.size(), values.size()) << metric;
    // Every round's score as the library printed it: the evaluation sets
    // must see the very predictions the wrapper's matrices give.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i].as_double(), values[i].get<double>()) << metric << " round " << i;
  }

  const XgbMatrix test = named(matrix(c["Xt"], p));
  const XgbEstimator loaded = XgbEstimator::from_bytes(est.to_bytes());
  // The cast gives both list elements the same pointer type; est is not const and loaded is, so
  // the list's type could not be deduced otherwise.
  for (const XgbEstimator* e : {static_cast<const XgbEstimator*>(&est), &loaded}) {
    SCOPED_TRACE(e == &est ? "fitted" : "loaded from bytes");
    expect_close(e->predict(test), c["predict"], "predict");
    expect_close(e->predict(test, {.output_margin = true}), c["margin"], "margin");
    expect_close(e->predict(test, {.pred_contribs = true}), c["contribs"], "contribs", 1e-5);
    expect_close(e->predict(test, {.pred_contribs = true, .approx_contribs = true}), c["approx_contribs"],
                 "approx contribs", 1e-5);
    expect_close(e->predict(test, {.output_margin = true, .ntree_limit = 3}), c["predict_ntree3"],
                 "ntree_limit");
    if (c.contains("proba")) expect_close(e->predict_proba(test), c["proba"], "proba");
  }
  EXPECT_EQ(loaded.best_iteration(), est.best_iteration());
  EXPECT_EQ(loaded.best_ntree_limit(), est.best_ntree_limit());
  EXPECT_EQ(loaded.n_classes(), est.n_classes());
  EXPECT_EQ(loaded.get_booster().feature_names(), test.feature_names);
  EXPECT_EQ(core::py_repr(loaded.get_params()), core::py_repr(est.get_params()));

  // Contributions are one block of features plus bias per class.
  const auto& shape = c["contribs_shape"];
  // A three-part shape such as [10, 3, 6] must come out flattened to 18 columns, a two-part [10,
  // 6] to 6.
  const size_t width =
      shape.size() == 3 ? shape[1].get<size_t>() * shape[2].get<size_t>() : shape[1].get<size_t>();
  EXPECT_EQ(est.predict(test, {.pred_contribs = true}).cols(), width);
}

// The end is exclusive, so cases 0 to 4 run. A sixth case in the JSON needs this bound raised, and
// the file must hold at least five.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, ::testing::Range<size_t>(0, 5));

}  // namespace
}  // namespace vennelcore::models
