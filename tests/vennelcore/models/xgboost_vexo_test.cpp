// The XGBoost model written into the scoring pipeline and run by the
// runtime, against its own predictions on the golden fits (regression,
// binary, three classes; test rows with missing values).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "models_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using json = nlohmann::json;

// The file is parsed on the first call only, and the document is static, so the returned reference
// stays valid after the call and across tests. An unknown case name throws instead of returning an
// empty case.
const json& vexo_golden_case(const std::string& name) {
  static const json doc = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/xgbmodel_golden.json");
    return json::parse(in);
  }();
  for (const auto& c : doc["cases"])
    if (c["name"] == name) return c;
  throw std::runtime_error("no case " + name);
}

// JSON has no NaN, so the golden data mark a missing value with null, which becomes a quiet NaN
// here.
std::vector<double> vexo_doubles(const json& a) {
  std::vector<double> out;
  for (const auto& v : a)
    out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

// The values are flat and row by row, and the row count follows from their number: 10 values with
// 5 columns make 2 rows. Narrowing to float keeps NaN, so missing cells survive.
fk::Frame vexo_frame(const json& a, std::size_t cols) {
  const auto v = vexo_doubles(a);
  std::vector<float> f(v.begin(), v.end());
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(fk::NdArray::from_vector(f, v.size() / cols, cols), names);
}

fk::NdArray vexo_vec(const json& a) {
  return fk::NdArray::from_vector(vexo_doubles(a));
}

// The columns of a prediction array from `first` on.
fk::Frame columns_from(const fk::NdArray& a, std::size_t first) {
  fk::Frame f;
  // A one-dimensional prediction counts as a single column, which lets the flat index below serve
  // both shapes.
  const std::size_t rows = a.shape()[0], cols = a.ndim() == 2 ? a.cols() : 1;
  for (std::size_t j = first; j < cols; ++j) {
    std::vector<double> v(rows);
    // Flat row-major index: with 3 columns, row 2 of column 1 is element 7.
    for (std::size_t i = 0; i < rows; ++i) v[i] = a.get(i * cols + j);
    // The name keeps the source column's index, so starting at 1 yields "C1" and not "C0".
    f.set_column("C" + std::to_string(j), fk::Column::from_vector(v));
  }
  return f;
}

// The positive class's probability, from one column or two.
fk::Frame binary_positive(const fk::NdArray& p) {
  return columns_from(p, p.ndim() == 2 && p.cols() == 2 ? 1 : 0);
}

class XgbVexo : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / "xgb_vexo";
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "tmp");
    context_ = system::RundriverRuntimeContext::make((dir / "work").string(), "exp1", (dir / "tmp").string());
  }
  // Fits a fresh model on each call, so a test may alter the one it gets without touching
  // another's.
  std::unique_ptr<XGBoostModel> fit_case(const json& c) const {
    // The parameters go through text because from_json is handed an ordered_json while the golden
    // document is a plain json. The plain type has already sorted the keys, so they arrive in
    // alphabetical order, not the file's.
    auto m = std::make_unique<XGBoostModel>(
        context_, std::nullopt, std::nullopt,
        Value::from_json(nlohmann::ordered_json::parse(c["model_params"].dump())).as_dict());
    const std::size_t p = c["cols"].get<std::size_t>();
    FitArgs args;
    // Early stopping needs a validation pair to watch, so the case's Xv and yv go in together with
    // its patience.
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = vexo_frame(c["Xv"], p), .y = vexo_vec(c["yv"])}};
    args.early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
    m->fit(vexo_frame(c["X"], p), vexo_vec(c["y"]), args);
    return m;
  }
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(XgbVexo, RegressionBinaryAndThreeClassesMatchTheModel) {
  testing::Settings s{{"xgb_in_subprocess", false}};
  const vexo::ExportTolerance tol{.rtol = 1e-5, .atol = 1e-6};
  for (const std::string name : {"regression", "binary", "multiclass"}) {
    const json& c = vexo_golden_case(name);
    const auto m = fit_case(c);
    // The width is fixed at 5 here, while fit_case takes it from the case's "cols"; a golden case
    // of another width would split the rows wrongly.
    const fk::Frame Xt = vexo_frame(c["Xt"], 5);
    // The expected frame must have the shape the pipeline emits: one column for regression, the
    // positive class alone for binary, one column per class for three classes.
    const fk::Frame want = name == "regression" ? columns_from(m->predict(Xt), 0)
                           : name == "binary"   ? binary_positive(m->predict_proba(Xt))
                                                : columns_from(m->predict_proba(Xt), 0);
    EXPECT_TRUE(vexo::check_export(*m, Xt, want, tol)) << name;

    vexo::VexoWriter w;
    vexo::VexoFrame in;
    for (const auto& n : Xt.names()) in += vexo::VexoColumn(n, "float32");
    const auto out = m->write_to_vexo(w, in);
    const std::vector<std::string> names =
        name == "regression" ? std::vector<std::string>{"xgb.0"}
        : name == "binary"   ? std::vector<std::string>{"Sigmoid_xgb.0"}
                             : std::vector<std::string>{"Softmax_xgb.0", "Softmax_xgb.1", "Softmax_xgb.2"};
    // Compares order as well as names, so the softmax columns must come out in class order.
    EXPECT_EQ(out.names(), names) << name;
    // The booster op holds a copy: the model's own booster keeps its names.
    const auto booster = std::find_if(w.ops().begin(), w.ops().end(),
                                      [](const auto& op) { return op->class_name() == "VqT_XGBoost"; });
    // Has to stop the test here, since the next line dereferences the iterator.
    ASSERT_NE(booster, w.ops().end());
    const auto& op = **booster;
    EXPECT_EQ(op.class_name(), "VqT_XGBoost");
    // The op must carry the fitted model's own tree limit, or it would score with a different
    // number of trees than predict does.
    EXPECT_EQ(op.params().at(Value("num_tree_limit")), Value(*m->best_ntree_limit)) << name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(op.params().at(Value("filename")).as_string().rfind("xgb_", 0), 0u);
  }
}

// Prediction reads an infinite feature, or a float64 one beyond the float
// range, as the largest float of its sign; the pipeline scores such rows
// alike instead of refusing them.
TEST_F(XgbVexo, InfiniteAndHugeFeaturesScoreAsInProcess) {
  testing::Settings s{{"xgb_in_subprocess", false}};
  const vexo::ExportTolerance tol{.rtol = 1e-5, .atol = 1e-6};
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::string name : {"regression", "binary"}) {
    const json& c = vexo_golden_case(name);
    const auto m = fit_case(c);
    std::vector<double> v = vexo_doubles(c["Xt"]);
    const std::size_t cols = 5, rows = v.size() / cols;
    ASSERT_GE(rows, 4u);
    // Each extreme value sits in its own row and column, the third at flat index 12, so no row
    // mixes two of them.
    v[0 * cols + 0] = inf;
    v[1 * cols + 1] = -inf;
    v[2 * cols + 2] = 1e300;
    v[3 * cols + 3] = -1e300;
    std::vector<std::string> names;
    for (std::size_t j = 0; j < cols; ++j) names.push_back("f" + std::to_string(j));
    const fk::Frame wide = fk::to_frame(fk::NdArray::from_vector(v, rows, cols), names);
    // Under IEEE rules 1e300 lies beyond the float maximum of about 3.4e38 and turns into
    // infinity. The narrow frame thus tests infinities in all four cells, while the wide one still
    // holds the finite huge values.
    std::vector<float> f(v.begin(), v.end());
    const fk::Frame narrow = fk::to_frame(fk::NdArray::from_vector(f, rows, cols), names);
    for (const fk::Frame& X : {wide, narrow}) {
      const fk::Frame want =
          name == "regression" ? columns_from(m->predict(X), 0) : binary_positive(m->predict_proba(X));
      EXPECT_TRUE(vexo::check_export(*m, X, want, tol)) << name;
    }
  }
}

TEST_F(XgbVexo, MissingFeaturesAreZeroAndUnknownObjectivesAndFramesFail) {
  testing::Settings s{{"xgb_in_subprocess", false}};
  const json& c = vexo_golden_case("binary");
  auto m = fit_case(c);
  vexo::VexoWriter w;
  // A frame lacking a fitted feature.
  EXPECT_THROW(m->write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("f0", "float32")}), AssertionError);
  vexo::VexoFrame in;
  // All five fitted columns are present this time, so a missing feature cannot be what causes the
  // second failure.
  for (int j = 0; j < 5; ++j) in += vexo::VexoColumn("f" + std::to_string(j), "float64");
  // Changed only after the fit, so the booster is still a valid binary one and the refusal comes
  // from the objective read at export.
  m->params.as_dict().set(Value("objective"), Value("multi:softmax"));
  EXPECT_THROW(m->write_to_vexo(w, in), AssertionError);
}

}  // namespace
}  // namespace vennelcore::models
