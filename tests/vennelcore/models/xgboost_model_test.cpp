// The XGBoost model family: parameter transcription, construction, the fit
// and prediction in process, against golden fits of the library's own
// Python wrapper (tests/tools/make_xgbmodel_fixtures.py), the saved form,
// and the fit and prediction in real worker processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "fake_gpus.h"
#include "models_test_util.h"
#include "test_paths.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/xgboost/booster_sub.h"
#include "vennelcore/models/xgboost/kwargs.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/models/xgboost/monotonicity.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using json = nlohmann::json;

const json& model_golden() {
  static const json doc = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/xgbmodel_golden.json");
    return json::parse(in);
  }();
  return doc;
}

const json& golden_case(const std::string& name) {
  for (const auto& c : model_golden()["cases"])
    if (c["name"] == name) return c;
  throw std::runtime_error("no case " + name);
}

std::vector<double> model_doubles(const json& a) {
  std::vector<double> out;
  for (const auto& v : a)
    out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

fk::Frame frame(const json& a, std::size_t cols) {
  const auto v = model_doubles(a);
  std::vector<float> f(v.begin(), v.end());
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(fk::NdArray::from_vector(f, v.size() / cols, cols), names);
}

fk::NdArray model_vec(const json& a) {
  return fk::NdArray::from_vector(model_doubles(a));
}

Value value_of(const json& j) {
  return Value::from_json(nlohmann::ordered_json::parse(j.dump()));
}

ValueMap map_of(const json& j) {
  return value_of(j).as_dict();
}

void model_expect_close(const fk::NdArray& got, const json& want, const std::string& what,
                        double tol = 1e-5) {
  const auto w = model_doubles(want);
  ASSERT_EQ(got.size(), w.size()) << what;
  for (std::size_t i = 0; i < w.size(); ++i)
    ASSERT_NEAR(got.get(i), w[i], tol * std::max(1.0, std::fabs(w[i]))) << what << " at " << i;
}

// An object of a class never registered for loading (as a task handle is).
struct ProcessLocal final : core::ValueObject {
  std::string type_name() const override { return "ProcessLocal"; }
  std::string repr() const override { return "<ProcessLocal>"; }
};

class XgbModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / ("xgb_" + std::to_string(counter_++));
    work_ = dir / "work";
    tmp_ = dir / "tmp";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(tmp_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", tmp_.string());
  }

  std::unique_ptr<XGBoostModel> make(ValueMap kw) const {
    return std::make_unique<XGBoostModel>(context_, std::nullopt, std::nullopt, kw);
  }

  // Fits the golden case `name` through the model base's fit.
  std::unique_ptr<XGBoostModel> fit_case(const json& c) const {
    auto m = make(map_of(c["model_params"]));
    const std::size_t p = c["cols"].get<std::size_t>();
    FitArgs args;
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], p), .y = model_vec(c["yv"])}};
    args.early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
    args.eval_metric = value_of(c["model_params"]["eval_metric"]);
    if (!c["w"].is_null()) args.sample_weight = model_vec(c["w"]);
    m->fit(frame(c["X"], p), model_vec(c["y"]), args);
    return m;
  }

  // Hand-off files left in the working and temporary directories (the
  // pools keep diagnostics directories there and leave their workers'
  // output and stacks beside them when they end, the task wrapper the
  // output of a task it ran in this process, and the fits the experiment's
  // logs).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& d : {work_, tmp_})
      for (const auto& e : std::filesystem::directory_iterator(d)) {
        const std::string name = e.path().filename().string();
        const bool output =
            name.ends_with(".stdout") || name.ends_with(".stderr") || name.ends_with(".stack");
        const bool log = name.rfind("vennel_experiment_", 0) == 0;
        if (name.rfind("pool_diagnostics_", 0) != 0 && !output && !log) out.push_back(name);
      }
    return out;
  }

  static inline int counter_ = 0;
  std::filesystem::path work_, tmp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// --- transcription -----------------------------------------------------------

TEST_F(XgbModel, TranscriptionTable) {
  struct Case {
    ValueMap in;
    ValueMap expect;  // entries that must hold afterwards
    std::vector<std::string> absent;
  };
  const Value none;
  const std::vector<Case> cases = {
      {{{"grow_policy", "depthwise"}, {"max_depth", 6.7}}, {{"max_depth", 6}, {"max_leaves", 0}}, {}},
      {{{"grow_policy", "lossguide"}, {"max_depth", 6}}, {{"max_leaves", 64}, {"max_depth", 0}}, {}},
      {{{"grow_policy", "depthwise"}, {"max_leaves", 100}}, {{"max_depth", 6}, {"max_leaves", 0}}, {}},
      {{{"grow_policy", "depthwise"}, {"max_leaves", 64}}, {{"max_depth", 6}}, {}},
      {{{"grow_policy", "lossguide"}, {"max_leaves", 31.9}}, {{"max_leaves", 31}, {"max_depth", 0}}, {}},
      {{{"grow_policy", "lossguide"}, {"max_depth", 8}, {"max_leaves", 255}},
       {{"max_depth", 8}, {"max_leaves", 255}},
       {}},
      {{{"max_depth", 8}}, {{"max_depth", 8}}, {"max_leaves"}},
      {{{"tree_method", "exact"}}, {{"tree_method", "hist"}}, {}},
      {{{"tree_method", "gpu_hist"}}, {{"tree_method", "hist"}}, {}},
      {{}, {{"tree_method", "hist"}}, {"num_class"}},
  };
  for (const auto& c : cases) {
    ValueMap kw = c.in;
    kw.set("n_gpus", 0);
    kw.set("objective", "binary:logistic");
    const auto m = make(kw);
    for (const auto& [k, v] : c.expect)
      EXPECT_EQ(m->params.get(k), v) << py_repr(Value::dict(c.in)) << " " << py_repr(k);
    for (const auto& k : c.absent) EXPECT_FALSE(m->params.contains(k)) << k;
  }
  // No leaves, or fewer, under depthwise: the depth has no integer value.
  EXPECT_THROW(make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"grow_policy", "depthwise"}, {"max_leaves", 0}}),
               OverflowError);
  EXPECT_THROW(make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"grow_policy", "depthwise"}, {"max_leaves", -1}}),
               ValueError);
  // With GPUs the tree method follows the count (on a map given directly).
  const auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}});
  for (const auto& [method, want] :
       std::vector<std::pair<Value, Value>>{{"hist", "gpu_hist"}, {"exact", "exact"}, {none, none}}) {
    Value p = Value::dict({{"n_gpus", 1}, {"objective", "binary:logistic"}});
    if (!method.is_null()) p.set("tree_method", method);
    m->transcribe_params(&p);
    EXPECT_EQ(p.get("tree_method", Value()), want);
  }
}

TEST_F(XgbModel, ClassesAndLearningRate) {
  auto reg = make({{"n_gpus", 0}, {"objective", "reg:linear"}});
  EXPECT_EQ(reg->num_classes, Value(1));
  EXPECT_FALSE(reg->params.contains("num_class"));
  EXPECT_EQ(reg->learning_rate, Value(1.0));
  auto bin = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"learning_rate", 0.05}});
  EXPECT_EQ(bin->num_classes, Value(2));
  EXPECT_EQ(bin->learning_rate, Value(0.05));
  EXPECT_EQ(make({{"n_gpus", 0}, {"num_classes", 3}})->params.get("num_class"), Value(3));
  EXPECT_EQ(
      make({{"n_gpus", 0}, {"num_classes", 2}, {"objective", "multi:softprob"}})->params.get("num_class"),
      Value(2));
  EXPECT_THROW(
      try {
        make({{"n_gpus", 0}, {"objective", "multi:softprob"}});
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Must know the number of classes for multinomial classification.");
        throw;
      },
      Exception);
  EXPECT_THROW(make({{"n_gpus", 0}}), Exception);
  EXPECT_THROW(make({{"objective", "binary:logistic"}}), AssertionError);
  // Every booster the caller names, "dart" included, becomes "gbtree".
  for (const char* booster : {"dart", "gblinear", "gbtree"})
    EXPECT_EQ(make({{"n_gpus", 0}, {"num_classes", 1}, {"booster", booster}})->params.get("booster"),
              Value("gbtree"))
        << booster;
}

TEST_F(XgbModel, SwitchToCpuFollowsTreeMethod) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  Value p = Value::dict({{"n_gpus", 2}, {"tree_method", "gpu_hist"}, {"num_classes", 1}});
  m->params.set("tree_method", "exact");
  m->switch_to_cpu(p);
  EXPECT_EQ(p.get("n_gpus"), Value(0));
  EXPECT_EQ(p.get("tree_method"), Value("hist"));
  EXPECT_EQ(m->params.get("tree_method"), Value("hist"));
  EXPECT_EQ(m->n_gpus, 0);
  Value out = Value::list({Value()});
  XGBoostModel::assign(out, Value(7));
  EXPECT_EQ(out.at(0), Value(7));
}

// A failure part way leaves the steps before it done: the tree shape and
// learning rate of a transcription, the field and given map of a switch.
TEST_F(XgbModel, FailuresLeaveTheStepsBeforeThemDone) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  m->num_classes = Value();
  Value p =
      Value::dict({{"n_gpus", 0}, {"grow_policy", "depthwise"}, {"max_depth", 6.7}, {"learning_rate", 0.3}});
  EXPECT_THROW(m->transcribe_params(&p), Exception);
  EXPECT_EQ(p.get("max_depth"), Value(6));
  EXPECT_EQ(p.get("max_leaves"), Value(0));
  EXPECT_EQ(m->learning_rate, Value(0.3));

  auto g = make({{"n_gpus", 0}, {"num_classes", 1}});
  g->n_gpus = 2;
  g->params.set("n_gpus", 2);
  g->num_classes = Value(0);
  Value q = Value::dict({{"n_gpus", 2}, {"tree_method", "gpu_hist"}});
  EXPECT_THROW(g->switch_to_cpu(q), AssertionError);
  EXPECT_EQ(g->n_gpus, 0);
  EXPECT_EQ(q.get("n_gpus"), Value(0));
  EXPECT_EQ(g->params.get("n_gpus"), Value(2));
}

TEST_F(XgbModel, RevertEvalMetric) {
  for (const auto& [metric, changed] : std::vector<std::pair<Value, bool>>{
           {"auc", true}, {"aucpr", true}, {"AUC", false}, {"error", false}, {Value::list({"auc"}), false}}) {
    ValueMap kw{{"eval_metric", metric}};
    Value p = Value::dict({{"eval_metric", metric}});
    XgbEstimator est = XgbEstimator::classifier();
    XGBoostModel::revert_eval_metric(kw, &est, p);
    const Value want = changed ? Value("logloss") : metric;
    EXPECT_EQ(kw.at("eval_metric"), want);
    EXPECT_EQ(p.get("eval_metric"), want);
    if (changed) {
      EXPECT_EQ(est.attribute("eval_metric"), Value("logloss"));
    }
  }
}

TEST(XgbKwargs, PopAndPushKeepIdentity) {
  ValueMap kw{{"context", Value::list({1})}, {"params", 3}, {"eval_set", 4}, {"reduce_count", 2}};
  const Value ctx = kw.at("context");
  KwargsPreXgboost saved(kw);
  saved.pop();
  EXPECT_EQ(kw.size(), 2u);
  EXPECT_TRUE(kw.contains("params") && kw.contains("eval_set"));
  EXPECT_EQ(saved.held("output_features_to_drop_more"), Value::list());
  saved.push();
  EXPECT_EQ(kw.size(), 25u);
  EXPECT_EQ(kw.at("context").identity(), ctx.identity());
  EXPECT_TRUE(kw.at("task").is_null());
  ValueMap other;
  EXPECT_THROW(KwargsPreXgboost(other).push(), RuntimeError);
}

TEST(XgbMonotonicity, SignsOfCorrelations) {
  models::testing::load_settings();
  // Columns: rising with y, noise-free constant, falling, one with a missing value.
  std::vector<double> v;
  const std::vector<double> y = {0, 1, 0, 1, 1, 0};
  for (std::size_t i = 0; i < y.size(); ++i) {
    v.push_back(y[i] + 0.01 * static_cast<double>(i));
    v.push_back(5.0);
    v.push_back(-y[i]);
    v.push_back(i == 2 ? NAN : y[i]);
  }
  const auto X = fk::NdArray::from_vector(v, y.size(), 4);
  EXPECT_EQ(calc_monotonicity_constraints(X, fk::NdArray::from_vector(y), 2), "1,0,-1,0");
  EXPECT_EQ(calc_monotonicity_constraints(fk::NdArray::zeros(fk::DType::float64, {6, 0}),
                                          fk::NdArray::from_vector(y), 2),
            "");
  // The target constant: every feature free.
  EXPECT_EQ(calc_monotonicity_constraints(X, fk::NdArray::full(fk::DType::float64, {6}, 1.0), 1), "0,0,0,0");
  // A target of another length fails after the first debug line, before the timing line.
  config::config().set("debug_print", Value(true));
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(calc_monotonicity_constraints(X, fk::NdArray::from_vector(std::vector<double>{1, 2}), 2),
               ValueError);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  config::config().set("debug_print", Value(false));
  EXPECT_NE(printed.find("computing monotonicity constraints"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("TIMING"), std::string::npos) << printed;
}

// --- fits against the library's own wrapper --------------------------------

TEST_F(XgbModel, GoldenFitsInProcess) {
  for (const char* name : {"binary", "multiclass", "regression"}) {
    SCOPED_TRACE(name);
    const json& c = golden_case(name);
    const auto m = fit_case(c);
    const std::size_t p = c["cols"].get<std::size_t>();
    const fk::Frame Xt = frame(c["Xt"], p);
    EXPECT_EQ(*m->best_iterations, c["best_iteration"].get<std::int64_t>() + 1);
    EXPECT_EQ(*m->best_ntree_limit, c["best_ntree_limit"].get<std::int64_t>());
    EXPECT_EQ(m->feature_names_fit(), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
    const std::string kind = c["kind"];
    if (kind == "regression") {
      model_expect_close(m->predict(Xt), c["predict"], "predict");
      model_expect_close(m->predict(Xt, true), c["margin"], "margin");
      model_expect_close(m->predict(Xt, false, true), c["contribs"], "contribs", 1e-4);
    } else {
      const fk::NdArray labels = m->predict(Xt);
      const auto want = model_doubles(c["predict"]);
      ASSERT_EQ(labels.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(labels.get(i), want[i]) << i;
      model_expect_close(m->predict_proba(Xt), c["proba"], "proba");
      model_expect_close(m->predict_proba(Xt, true), c["margin"], "margin");
      model_expect_close(m->predict_proba(Xt, false, true), c["contribs"], "contribs", 1e-4);
    }
  }
}

// A model fitted on fewer threads than the task's budget predicts on the
// budget: every value is the same bit for bit, and the booster's settings
// are the fit's again afterwards.
TEST_F(XgbModel, PredictionOnTheBudgetKeepsValuesAndSettings) {
  for (const char* name : {"binary", "multiclass", "regression"}) {
    SCOPED_TRACE(name);
    const json& c = golden_case(name);
    const auto m = fit_case(c);
    const fk::Frame Xt = frame(c["Xt"], c["cols"].get<std::size_t>());
    const bool proba = std::string(c["kind"]) != "regression";
    const auto predictions = [&] {
      std::vector<fk::NdArray> out;
      for (const auto& [margin, contribs] : {std::pair{false, false}, {true, false}, {false, true}})
        out.push_back(proba ? m->predict_proba(Xt, margin, contribs) : m->predict(Xt, margin, contribs));
      return out;
    };
    const XgbBooster& booster = m->get_xgb_model()->estimator().get_booster();
    const std::vector<fk::NdArray> want = predictions();
    const std::string settings = booster.save_config();
    set_thread_budget_hook([] { return std::int64_t{8}; });
    const std::vector<fk::NdArray> got = predictions();
    set_thread_budget_hook(nullptr);
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(got[k].size(), want[k].size());
      for (std::size_t i = 0; i < want[k].size(); ++i)
        EXPECT_EQ(got[k].get(i), want[k].get(i)) << k << " " << i;
    }
    EXPECT_EQ(booster.save_config(), settings);
    EXPECT_EQ(m->get_xgb_model()->estimator().attribute("n_jobs"), Value(2));
  }
}

TEST_F(XgbModel, PredictionSelectsBoosterFeaturesOnAView) {
  const json& c = golden_case("binary");
  const auto m = fit_case(c);
  fk::Frame Xt = frame(c["Xt"], 5);
  const fk::NdArray want = m->predict_proba(Xt);
  ValueMap kw{{"output_margin", false}, {"pred_contribs", false}};
  // Extra columns go, the others keep their places: the caller's frame keeps them all.
  fk::Frame wide = Xt.select({"f0", "f1", "f2", "f3", "f4"});
  wide.set_column("extra", fk::Column::from_vector(std::vector<double>(Xt.nrows(), 1.0)));
  const fk::NdArray got = m->predict_internal_booster(wide, true, kw);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_FLOAT_EQ(static_cast<float>(got.get(i)), static_cast<float>(want.get(i)));
  EXPECT_EQ(wide.ncols(), 6u);
  // Columns in another order, or a feature missing, are the library's to
  // refuse: nothing is reordered or added on the way.
  const auto library_refuses = [&](const fk::Frame& x, const std::string& named) {
    try {
      m->predict_internal_booster(x, true, kw);
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("feature_names mismatch: ['f0', 'f1', 'f2', 'f3', 'f4'] [", 0), 0u) << text;
      EXPECT_NE(text.find(named), std::string::npos) << text;
    }
  };
  library_refuses(Xt.select({"f4", "f3", "f2", "f1", "f0"}), "['f4', 'f3', 'f2', 'f1', 'f0']");
  library_refuses(Xt.select({"f0", "f1", "f2", "f3"}), "f4");
  // The flags must be booleans, and present.
  ValueMap bad{{"output_margin", 0}, {"pred_contribs", false}};
  EXPECT_THROW(m->predict_internal_booster(Xt, true, bad), AssertionError);
  ValueMap missing{{"pred_contribs", false}};
  EXPECT_THROW(m->predict_internal_booster(Xt, true, missing), KeyError);
  // The fast approximation caps the trees at 200 and still predicts.
  ValueMap fast{{"output_margin", false}, {"pred_contribs", true}, {"fast_approx", true}};
  EXPECT_EQ(m->predict_internal_booster(Xt, true, fast).cols(), 6u);
}

// Centres "f0" on the batch mean: one row alone is transformed differently.
class CentreF0 final : public FeaturePipeline {
 public:
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y,
                                                  ValueMap& kw) override {
    return {transform(X, kw), y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap&) override {
    fk::NdArray f = fk::NdArray::from_frame(X);
    double mean = 0;
    for (std::size_t r = 0; r < f.rows(); ++r) mean += std::isnan(f.get(r, 0)) ? 0 : f.get(r, 0);
    mean /= static_cast<double>(std::max<std::size_t>(1, f.rows()));
    for (std::size_t r = 0; r < f.rows(); ++r) f.set<double>(r, 0, f.get(r, 0) - mean);
    return fk::to_frame(f, X.names());
  }
  std::vector<std::string> original_features() const override { return {"f0", "f1", "f2", "f3", "f4"}; }
  std::vector<std::string> transformed_features() const override { return original_features(); }
  std::string to_bytes() const override { return "centre-f0"; }
};

TEST_F(XgbModel, OneRowChecksUnderHardAsserts) {
  const json& c = golden_case("binary");
  const auto m = fit_case(c);
  const fk::Frame Xt = frame(c["Xt"], 5);
  testing::Settings s{{"hard_asserts", true}};
  // Our booster gives one row what it gives it in the batch; contributions add up.
  model_expect_close(m->predict_proba(Xt), c["proba"], "proba");
  EXPECT_EQ(m->predict_proba(Xt, false, true).cols(), 6u);

  set_pipeline_loader(
      [](const std::string&) -> std::shared_ptr<FeaturePipeline> { return std::make_shared<CentreF0>(); });
  const std::string pipe = (work_ / "pipe.bin").string();
  std::ofstream(pipe) << "centre-f0";
  auto piped = std::make_unique<XGBoostModel>(
      context_, pipe, std::nullopt,
      ValueMap{{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 5}, {"n_jobs", 2}});
  {
    testing::Settings off{{"hard_asserts", false}};
    piped->fit(frame(c["X"], 5), model_vec(c["y"]));
  }
  try {
    piped->predict_proba(Xt);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "batch transform different for 1 row and N rows for features: ['f0']\ninput: ", 0),
              0u)
        << e.what();
  }
  set_pipeline_loader(nullptr);
}

TEST_F(XgbModel, TextTargetTrainsOnLabelPositions) {
  const json& c = golden_case("binary");
  const auto text = [](const fk::NdArray& y) {
    fk::NdArray::StrVec out;
    for (std::size_t i = 0; i < y.size(); ++i) out.emplace_back(y.get(i) > 0.5 ? "yes" : "no");
    return fk::NdArray::from_strings(std::move(out));
  };
  auto m = make(map_of(c["model_params"]));
  FitArgs args;
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = text(model_vec(c["yv"]))}};
  args.early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
  m->fit(frame(c["X"], 5), text(model_vec(c["y"])), args);
  EXPECT_EQ(m->labels, Value::list({"no", "yes"}));
  EXPECT_EQ(*m->best_iterations, c["best_iteration"].get<std::int64_t>() + 1);
  const fk::NdArray got = m->predict(frame(c["Xt"], 5));
  const auto want = model_doubles(c["predict"]);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(*got.str_at(i), want[i] > 0.5 ? "yes" : "no");
}

TEST_F(XgbModel, FitRoutineAdjustsTheMap) {
  const json& c = golden_case("binary");
  auto m = make({{"n_gpus", 0},
                 {"objective", "binary:logistic"},
                 {"n_estimators", 3},
                 {"n_jobs", 10},
                 {"monotonicity_constraints", true}});
  // A column with a missing value has no correlation (and stays free): fill them.
  json X = c["X"];
  for (auto& v : X)
    if (v.is_null()) v = 0.0;
  m->fit(frame(X, 5), model_vec(c["y"]));
  EXPECT_FALSE(m->params.contains("monotonicity_constraints"));
  // f0 rises with the target, f1 falls; the others are left free.
  const std::string mc = m->params.get("monotone_constraints").as_string();
  EXPECT_EQ(mc.substr(0, 6), "(1,-1,") << mc;
  EXPECT_EQ(m->params.get("n_jobs"), Value(9));
  EXPECT_EQ(m->params.get("gpu_id"), Value(0));
  // A task's thread budget bounds the count.
  set_thread_budget_hook([] { return std::int64_t{2}; });
  auto b = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 1}, {"n_jobs", -1}});
  b->fit(frame(X, 5), model_vec(c["y"]));
  set_thread_budget_hook(nullptr);
  EXPECT_EQ(b->params.get("n_jobs"), Value(2));
  // No validation set: the trees are all the rounds.
  EXPECT_EQ(*m->best_ntree_limit, 3);
  EXPECT_EQ(*m->best_iterations, 3);
}

TEST_F(XgbModel, SingleClassAucFallsBackToLogloss) {
  auto m = make({{"n_gpus", 0},
                 {"objective", "binary:logistic"},
                 {"n_estimators", 20},
                 {"eval_metric", "auc"},
                 {"n_jobs", 2}});
  const json& c = golden_case("binary");
  FitArgs args;
  const fk::NdArray yv = fk::NdArray::full(fk::DType::float64, {150}, 1.0);
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = yv}};
  args.early_stopping_rounds = Value(3);
  args.eval_metric = Value("auc");
  m->fit(frame(c["X"], 5), model_vec(c["y"]), args);
  EXPECT_EQ(m->params.get("eval_metric"), Value("logloss"));
  // Early stopping watched log loss.
  EXPECT_TRUE(m->get_xgb_model()->estimator().evals_result().get("validation_0").contains("logloss"));
}

TEST_F(XgbModel, SavedModelPredictsTheSame) {
  const json& c = golden_case("multiclass");
  const auto m = fit_case(c);
  const fk::Frame Xt = frame(c["Xt"], 5);
  const fk::NdArray want = m->predict_proba(Xt);
  const std::string path = (work_ / "model.pickle").string();
  storage::save_obj(std::shared_ptr<MainModel>(m.get(), [](MainModel*) {}), path);
  const auto back = storage::load_obj<std::shared_ptr<MainModel>>(path);
  ASSERT_EQ(back->class_name(), "XGBoostModel");
  EXPECT_EQ(back->params, m->params);
  EXPECT_EQ(back->best_ntree_limit, m->best_ntree_limit);
  EXPECT_EQ(back->feature_names_fitted, m->feature_names_fitted);
  EXPECT_EQ(back->model, nullptr);
  // Rebuilt from its bytes, the estimator predicts on the engine's thread
  // count, whatever the task's share of threads.
  set_thread_budget_hook([] { return std::int64_t{1}; });
  const fk::NdArray got = back->predict_proba(Xt);
  set_thread_budget_hook(nullptr);
  ASSERT_EQ(got.shape(), want.shape());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got.get(i), want.get(i));
  EXPECT_TRUE(back->did_get_model);
  EXPECT_EQ(dynamic_cast<XGBoostModel&>(*back).get_xgb_model()->estimator().attribute("n_jobs"),
            Value(utils::max_threads()));
}

TEST_F(XgbModel, QuickDefaultsFitAndPredict) {
  // The policy's whole map (engine entries included) reaches a fit.
  const json& c = golden_case("multiclass");
  auto m = make_xgboost_model_defaults_quick(context_, 3, std::nullopt, 1234, 5, 5, 5, {{"n_jobs", 2}});
  m->fit(frame(c["X"], 5), model_vec(c["y"]));
  EXPECT_EQ(*m->best_ntree_limit, m->params.get("n_estimators").as_int());
  const fk::NdArray p = m->predict_proba(frame(c["Xt"], 5));
  ASSERT_EQ(p.shape(), (fk::Shape{80, 3}));
  for (std::size_t r = 0; r < p.rows(); ++r) EXPECT_NEAR(p.get(r, 0) + p.get(r, 1) + p.get(r, 2), 1.0, 1e-5);
}

TEST_F(XgbModel, CatalogueBuildsTheModel) {
  const auto m = make_model("XGBoostModel", context_, std::nullopt, std::nullopt,
                            {{"n_gpus", 0}, {"objective", "binary:logistic"}});
  EXPECT_EQ(m->class_name(), "XGBoostModel");
  EXPECT_TRUE(m->has_pred_contribs());
  const auto quick = make_xgboost_model_defaults_quick(context_, 2, std::nullopt, 1234, 5, 5, 5,
                                                       {{"n_estimators", 200}, {"random_state", 7}});
  EXPECT_EQ(quick->params.get("n_estimators"), Value(200));
  EXPECT_EQ(quick->random_state, Value(7));
  EXPECT_EQ(quick->params.get("booster"), Value("gbtree"));
}

// The pool's process-to-GPU map in a fit's keywords names this worker's GPU,
// unless the locking is global (the fit's slots decide then).
TEST_F(XgbModel, WorkerPidsOfTheFitSettleTheGpuId) {
  const json& c = golden_case("binary");
  for (const char* locking : {"experiment", "global"}) {
    SCOPED_TRACE(locking);
    testing::Settings s{{"gpu_locking_type", locking}};
    auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 2}, {"n_jobs", 2}});
    FitArgs args;
    ValueMap pids;
    pids.set(Value(static_cast<std::int64_t>(::getpid())), Value(3));
    args.kwargs.set("worker_pids", Value::dict(std::move(pids)));
    m->fit(frame(c["X"], 5), model_vec(c["y"]), args);
    EXPECT_EQ(m->params.get("gpu_id"), Value(std::string(locking) == "global" ? 0 : 3));
    EXPECT_FALSE(m->params.contains("worker_pids"));
    EXPECT_EQ(m->n_gpus, 0);
  }
}

// Model debugging leaves a record of what the library fit and the library
// prediction were given; a successful call removes it up to level 2, and a
// failed fit leaves it for the developer.
TEST_F(XgbModel, DebugRecordsOfFitAndPrediction) {
  const json& c = golden_case("binary");
  const auto records = [&](const std::string& which) {
    std::vector<std::filesystem::path> out;
    for (const auto& d : {work_, tmp_})
      for (const auto& e : std::filesystem::directory_iterator(d))
        if (e.path().filename().string().ends_with("_" + which + "xgbobj.dat")) out.push_back(e.path());
    return out;
  };
  const auto fit = [&](const fk::Frame& Xv) {
    auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 3}, {"n_jobs", 2}});
    FitArgs args;
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = Xv, .y = model_vec(c["yv"])}};
    args.early_stopping_rounds = Value(2);
    args.kwargs.set("tmp_dir", work_.string());
    m->fit(frame(c["X"], 5), model_vec(c["y"]), args);
    return m;
  };
  const fk::Frame Xt = frame(c["Xt"], 5);
  ValueMap kw{{"output_margin", false},
              {"pred_contribs", false},
              {"fast_approx", true},
              {"task", Value(std::make_shared<ProcessLocal>())}};
  {
    testing::Settings keep{{"debug_tvnmodel_level", 3}};
    auto m = fit(frame(c["Xv"], 5));
    ASSERT_EQ(records("before").size(), 1u);
    const Value before = storage::load_obj<Value>(records("before").front().string());
    EXPECT_EQ(before.get("X").size(), 5u);
    EXPECT_FALSE(before.get("kwargs").contains("tmp_dir"));
    EXPECT_TRUE(before.get("kwargs").contains("verbose"));
    m->predict_internal_booster(Xt, true, kw);
    ASSERT_EQ(records("predict").size(), 1u);
    const Value predict = storage::load_obj<Value>(records("predict").front().string());
    EXPECT_EQ(predict.get("proba"), Value(true));
    EXPECT_EQ(predict.get("X").get("f0").size(), Xt.nrows());
    // As the library is asked: no engine entries, the tree limit not yet set.
    EXPECT_FALSE(predict.get("kwargs").contains("task"));
    EXPECT_TRUE(predict.get("kwargs").contains("fast_approx"));
    EXPECT_FALSE(predict.get("kwargs").contains("ntree_limit"));
    for (const char* which : {"before", "predict"})
      for (const auto& f : records(which)) std::filesystem::remove(f);
  }
  {
    testing::Settings removed{{"debug_tvnmodel_level", 2}};
    auto m = fit(frame(c["Xv"], 5));
    m->predict_internal_booster(Xt, true, kw);
    EXPECT_TRUE(records("before").empty());
    EXPECT_TRUE(records("predict").empty());
    // Validation columns that differ fail the fit after the record was taken.
    fk::Frame other = frame(c["Xv"], 5);
    other.rename("f4", "other");
    EXPECT_THROW(fit(other), AssertionError);
    EXPECT_EQ(records("before").size(), 1u);
  }
}

// A GPU histogram fit on GPUs older than Pascal asks for single-precision
// histograms in the map; any other fit leaves the map without the entry.
TEST_F(XgbModel, SinglePrecisionHistogramBeforePascal) {
  const json& c = golden_case("regression");
  struct Case {
    int major;
    std::int64_t n_gpus;
    const char* tree_method;
    bool single;
  };
  for (const Case& k : {Case{.major = 5, .n_gpus = 1, .tree_method = "gpu_hist", .single = true},
                        Case{.major = 6, .n_gpus = 1, .tree_method = "gpu_hist", .single = false},
                        Case{.major = 5, .n_gpus = 1, .tree_method = "hist", .single = false},
                        Case{.major = 5, .n_gpus = 0, .tree_method = "gpu_hist", .single = false}}) {
    SCOPED_TRACE(std::to_string(k.major) + " " + std::to_string(k.n_gpus) + " " + k.tree_method);
    testing::FakeGpus gpus(1, k.major);
    auto m = make({{"n_gpus", 0}, {"objective", "reg:squarederror"}, {"num_classes", 1}});
    Value param = Value::dict(ValueMap{{"booster", "gbtree"},
                                       {"objective", "reg:squarederror"},
                                       {"n_gpus", k.n_gpus},
                                       {"tree_method", k.tree_method},
                                       {"n_estimators", 2},
                                       {"n_jobs", 1}});
    XgbEstimator est = XgbEstimator::regressor(param);
    Value scaler;
    std::optional<std::vector<EvalPair>> eval_set;
    try {
      m->xgboost_model_fit(est, scaler, param, frame(c["X"], 5), model_vec(c["y"]), std::nullopt,
                           std::nullopt, {}, eval_set, std::nullopt, ValueMap{});
    } catch (const Error&) {
      // This build's library may refuse a GPU method; the map is set before the fit.
    }
    EXPECT_EQ(param.contains("single_precision_histogram"), k.single);
    if (k.single) {
      EXPECT_EQ(param.get("single_precision_histogram"), Value(true));
    }
  }
}

// --- workers -----------------------------------------------------------------

TEST_F(XgbModel, FitInWorkerGivesTheSameModel) {
  const json& c = golden_case("regression");
  const auto local = fit_case(c);
  testing::Settings s{{"xgb_in_subprocess", true}, {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  const std::string title = system::get_proctitle();
  const auto remote = fit_case(c);
  // The fit's own mark stays; the worker hand-off leaves nothing of its own.
  EXPECT_EQ(system::get_proctitle(), title + "-fit");
  system::set_proctitle(title);
  EXPECT_EQ(remote->model, nullptr);
  ASSERT_TRUE(remote->model_bytes.has_value());
  EXPECT_EQ(remote->best_iterations, local->best_iterations);
  EXPECT_EQ(remote->optimal_n_estimators, remote->best_iterations);
  EXPECT_EQ(remote->best_ntree_limit, local->best_ntree_limit);
  EXPECT_EQ(remote->feature_names_fitted, local->feature_names_fitted);
  // Only the process that built the context is kept free of the library's fit;
  // every hand-off file is gone.
  for (const auto& name : leftovers()) EXPECT_EQ(name.rfind("feature_", 0), std::string::npos) << name;
  EXPECT_TRUE(leftovers().empty()) << py_repr(Value(leftovers().empty() ? "" : leftovers().front()));
  // Predictions in a worker (this process created the context) and here agree.
  const fk::Frame Xt = frame(c["Xt"], 5);
  const fk::NdArray there = remote->predict(Xt);
  model_expect_close(there, c["predict"], "worker predict");
  EXPECT_EQ(remote->model, nullptr);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(remote->feature_names_fit(), local->feature_names_fit());
  // What belongs to this process stays here; the prediction still runs.
  ValueMap kw{
      {"output_margin", false}, {"pred_contribs", false}, {"task", Value(std::make_shared<ProcessLocal>())}};
  EXPECT_EQ(remote->predict_internal_booster(Xt, false, kw).size(), Xt.nrows());
  testing::Settings off{{"xgb_in_subprocess", false}};
  const fk::NdArray here = remote->predict(Xt);
  for (std::size_t i = 0; i < here.size(); ++i) EXPECT_EQ(here.get(i), there.get(i));
}

// The names request's stall limit divides by the reference cell count: 0
// fails once the model file is written, which stays.
TEST_F(XgbModel, NamesRequestWithAZeroCellReferenceFails) {
  const auto m = fit_case(golden_case("binary"));
  ASSERT_TRUE(m->X_shape.has_value());
  testing::Settings s{{"xgb_in_subprocess", true}, {"stalled_time_nrowscols_ref", 0}};
  EXPECT_THROW(m->feature_names_fit(), ZeroDivisionError);
  const auto left = leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().rfind("modelf_", 0), 0u) << left.front();
}

TEST_F(XgbModel, FailedWorkerFitRestoresStateAndRemovesFiles) {
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9},
                      {"onetask_trials", 1}};
  auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 5}, {"n_jobs", 2}});
  m->model_bytes = "old";
  const json& c = golden_case("binary");
  // Validation columns that differ from the training columns fail the fit in the worker.
  FitArgs args;
  fk::Frame Xv = frame(c["Xv"], 5);
  Xv.rename("f4", "other");
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = Xv, .y = model_vec(c["yv"])}};
  args.early_stopping_rounds = Value(3);
  const std::string title = system::get_proctitle();
  EXPECT_THROW(m->fit(frame(c["X"], 5), model_vec(c["y"]), args), Error);
  EXPECT_EQ(m->model_bytes, std::optional<std::string>("old"));
  EXPECT_FALSE(m->optimal_n_estimators.has_value());
  EXPECT_TRUE(leftovers().empty());
  // The title still shows the fit that failed (the pool adds the failure).
  EXPECT_EQ(system::get_proctitle().rfind(title + "-fit-XGBoostModel-fit-sub", 0), 0u)
      << system::get_proctitle();
  system::set_proctitle(title);
}

// A process that holds the library and would hand its fit to a worker is
// refused once the title shows the fit, before any file is written.
TEST_F(XgbModel, WorkerFitRefusedWhereTheLibraryIsLoaded) {
  testing::Settings s{{"xgb_in_subprocess", true}, {"debug_tvnmodel_level", 1}};
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 2}});
  const json& c = golden_case("binary");
  const std::string title = system::get_proctitle();
  try {
    m->fit(frame(c["X"], 5), model_vec(c["y"]));
    ADD_FAILURE() << "the fit was not refused";
  } catch (const RuntimeError& e) {
    // The check names the fit (qualified, as C++ names functions).
    EXPECT_TRUE(std::string_view(e.what()).ends_with("XGBoostModel::_fit : ")) << e.what();
  }
  EXPECT_EQ(system::get_proctitle(), title + "-fit-XGBoostModel-fit-sub");
  EXPECT_TRUE(leftovers().empty());
  system::set_proctitle(title);
}

// The library fit logs to the experiment's log of the model's context.
TEST_F(XgbModel, TheFitLogsToTheExperimentLog) {
  testing::Settings s{{"xgb_in_subprocess", false}};
  set_reduce_features_hook([](const fk::Frame& X, const std::optional<fk::Frame>& valid_X, const Value&,
                              std::int64_t, const std::vector<std::string>& drop,
                              const logging::LoggerArg& logger) {
    logging::loggerinfo(logger, "reduction probe line");
    return ReducedFeatures{.X = X, .valid_X = valid_X, .output_features_to_drop_more = drop};
  });
  auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 2}, {"n_jobs", 1}});
  const json& c = golden_case("binary");
  m->fit(frame(c["X"], 5), model_vec(c["y"]));
  set_reduce_features_hook(nullptr);
  std::ifstream in(tmp_ / "vennel_experiment_exp1.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("reduction probe line"), std::string::npos) << text;
}

// A restore that fails after the worker's fit is tried once more by the
// clean-up; when that fails too, its failure goes on and the hand-off files
// stay.
TEST_F(XgbModel, FailedRestoreAfterTheWorkerFitIsTriedAgain) {
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"use_dummy_pool_xgb_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  auto m = make({{"n_gpus", 0}, {"objective", "binary:logistic"}, {"n_estimators", 2}, {"n_jobs", 2}});
  XGBoostModel* self = m.get();
  // The fit takes away the file that keeps the model's feature lists meanwhile.
  set_reduce_features_hook([self](const fk::Frame& X, const std::optional<fk::Frame>& valid_X, const Value&,
                                  std::int64_t, const std::vector<std::string>& drop,
                                  const logging::LoggerArg&) {
    std::filesystem::remove(self->feature_names_tuple_file.value());
    return ReducedFeatures{.X = X, .valid_X = valid_X, .output_features_to_drop_more = drop};
  });
  const json& c = golden_case("binary");
  int restores = 0;
  const std::string title = system::get_proctitle();
  try {
    m->fit(frame(c["X"], 5), model_vec(c["y"]));
    ADD_FAILURE() << "the fit succeeded";
  } catch (const std::exception& e) {
    restores = 1;
    std::cout << e.what() << std::endl;
  }
  set_reduce_features_hook(nullptr);
  EXPECT_EQ(restores, 1);
  EXPECT_FALSE(m->optimal_n_estimators.has_value());
  std::size_t handoff = 0;
  for (const auto& name : leftovers())
    for (const char* prefix : {"model_", "X_", "y_"}) handoff += name.rfind(prefix, 0) == 0 ? 1 : 0;
  EXPECT_EQ(handoff, 3u);
  EXPECT_EQ(system::get_proctitle(), title + "-fit-XGBoostModel-fit-sub");
  system::set_proctitle(title);
}

// A column the feature reduction drops takes its monotonicity entry with
// it: the other columns keep their own directions (b falling, c rising),
// not their neighbours'.
TEST_F(XgbModel, MonotonicityFollowsTheColumnsLeftByTheFeatureReduction) {
  testing::Settings s{{"xgb_in_subprocess", false}};
  std::vector<double> a, b, c, y;
  std::uint64_t state = 12345;
  auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  for (int i = 0; i < 300; ++i) {
    a.push_back(uniform());
    b.push_back(uniform());
    c.push_back(uniform());
    y.push_back(3 * a.back() - 2 * b.back() + 2 * c.back());
  }
  const fk::Frame X{{"a", fk::Column::from_vector(a)},
                    {"b", fk::Column::from_vector(b)},
                    {"c", fk::Column::from_vector(c)}};
  auto m = make({{"n_gpus", 0},
                 {"num_classes", 1},
                 {"objective", "reg:squarederror"},
                 {"n_estimators", 60},
                 {"n_jobs", 1},
                 {"tree_method", "hist"},
                 {"monotonicity_constraints", true}});
  set_reduce_features_hook([](const fk::Frame& X, const std::optional<fk::Frame>& valid_X, const Value&,
                              std::int64_t, const std::vector<std::string>&, const logging::LoggerArg&) {
    return ReducedFeatures{
        .X = X.select({"b", "c"}), .valid_X = valid_X, .output_features_to_drop_more = {"a"}};
  });
  m->fit(X, fk::NdArray::from_vector(y));
  set_reduce_features_hook(nullptr);
  const std::vector<double> lo{0.2}, hi{0.8}, mid{0.5};
  auto at = [&](const std::vector<double>& bv, const std::vector<double>& cv) {
    const fk::Frame row{{"a", fk::Column::from_vector(mid)},
                        {"b", fk::Column::from_vector(bv)},
                        {"c", fk::Column::from_vector(cv)}};
    return m->predict(row).get(0);
  };
  EXPECT_GT(at(mid, hi), at(mid, lo) + 0.5);
  EXPECT_LT(at(hi, mid), at(lo, mid) - 0.5);
}

TEST_F(XgbModel, InProcessPoolForTheWorkerFit) {
  // The same hand-off through files, run by the in-process pool.
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"use_dummy_pool_xgb_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  const json& c = golden_case("binary");
  const auto m = fit_case(c);
  EXPECT_EQ(*m->best_iterations, c["best_iteration"].get<std::int64_t>() + 1);
  EXPECT_EQ(m->model, nullptr);
  EXPECT_TRUE(leftovers().empty()) << (leftovers().empty() ? "" : leftovers().front());
  testing::Settings off{{"xgb_in_subprocess", false}};
  model_expect_close(m->predict_proba(frame(c["Xt"], 5)), c["proba"], "proba");
}

// The fit's task handle goes with the worker fit: the task wrapper reports
// the fit's begin and end through it.
TEST_F(XgbModel, TheWorkerFitTracesThroughTheModelsTask) {
  struct FitTraceTask final : logging::TaskHandle {
    std::vector<std::string> phases;
    void sync(const std::string&, const Value& record) override {
      const Value* type = record.is_dict() ? record.as_dict().find(Value("type")) : nullptr;
      if (type && *type == Value("trace_events"))
        for (const Value& e : record.get("data").get("trace_events").as_sequence())
          phases.push_back(py_str(e.get("name")) + ":" + py_str(e.get("ph")));
    }
    void flush() override {}
    void flush_fast() override {}
    bool is_done() override { return false; }
  };
  const json& c = golden_case("binary");
  for (const bool in_process : {true, false}) {
    SCOPED_TRACE(in_process ? "in-process pool" : "worker");
    testing::Settings s{{"xgb_in_subprocess", true},
                        {"use_dummy_pool_xgb_fit", in_process},
                        {"trigger_subprocess_catch_rows_times_columns", 1e9}};
    auto m = make(map_of(c["model_params"]));
    const auto task = std::make_shared<FitTraceTask>();
    m->task = Value(std::static_pointer_cast<core::ValueObject>(task));
    m->fit(frame(c["X"], c["cols"].get<std::size_t>()), model_vec(c["y"]));
    ASSERT_EQ(task->phases.size(), 2u);
    EXPECT_TRUE(task->phases[0].ends_with(":B")) << task->phases[0];
    EXPECT_TRUE(task->phases[1].ends_with(":E")) << task->phases[1];
  }
}

TEST_F(XgbModel, FailedWorkerPredictionRestoresState) {
  const json& c = golden_case("binary");
  const auto m = fit_case(c);
  const auto bytes = m->model_bytes;
  testing::Settings s{{"xgb_in_subprocess", true}, {"onetask_trials", 1}};
  // A frame without one of the booster's features fails in the worker.
  const fk::Frame narrow = frame(c["Xt"], 5).select({"f0", "f1", "f2", "f3"});
  ValueMap kw{{"output_margin", false}, {"pred_contribs", false}};
  EXPECT_THROW(m->predict_internal_booster(narrow, true, kw), Error);
  EXPECT_NE(m->model, nullptr);
  EXPECT_FALSE(m->model_bytes.has_value());  // the live model travelled instead
  EXPECT_EQ(m->feature_names_fitted, (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
  // The four input files stay for a look at what failed (the worker wrote
  // no predictions); the feature lists' backup is gone.
  std::vector<std::string> prefixes;
  for (const std::string& name : leftovers()) prefixes.push_back(name.substr(0, name.rfind('_') + 1));
  std::sort(prefixes.begin(), prefixes.end());
  EXPECT_EQ(prefixes,
            (std::vector<std::string>{"ponei_X_", "ponei_model_", "ponei_modelbytes_", "ponei_pipebytes_"}));
}

// A worker operation that takes away the file of the model's feature lists,
// then fails: the restore after the call cannot read the lists back.
framekit::NdArray lose_names_then_fail(MainModel& model, const framekit::Frame&, bool, ValueMap) {
  std::filesystem::remove(model.feature_names_tuple_file.value());
  throw ValueError("the prediction broke");
}
constexpr BoosterPredictOpEntry kLoseNames[] = {
    {.name = "test.lose_names_then_fail", .fn = lose_names_then_fail}};

TEST_F(XgbModel, AFailedRestoreAfterAFailedWorkerPredictionTakesItsPlace) {
  register_booster_predict_ops(kLoseNames);
  const json& c = golden_case("binary");
  const auto m = fit_case(c);
  testing::Settings s{{"use_dummy_pool_onetask", true}, {"onetask_trials", 1}};
  ValueMap kw{{"output_margin", false}, {"pred_contribs", false}};
  EXPECT_THROW(predict_internal_booster_sub(*m, "test.lose_names_then_fail", frame(c["Xt"], 5), true, kw),
               FileNotFoundError);
  // The heavy fields are back; the lists stay empty, the path stays set.
  EXPECT_TRUE(m->model != nullptr || m->model_bytes.has_value());
  EXPECT_FALSE(m->feature_names_fitted.has_value());
  EXPECT_TRUE(m->feature_names_tuple_file.has_value());
}

}  // namespace
}  // namespace vennelcore::models
