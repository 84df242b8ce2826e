// The GLM family: construction and its parameter rule, the linear booster's
// dump and the weights read from it, the importance, the retry layers of the
// fit, the regularisation path against golden paths of the library's own
// Python wrapper (tests/tools/make_glm_fixtures.py), the coefficients in a
// worker, the saved form and the quick-defaults class.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "models_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/glm/booster_weights.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/quick.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/glm/varimp.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using json = nlohmann::json;

const json& golden_case(const std::string& name) {
  static const json doc = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/glm_path_golden.json");
    return json::parse(in);
  }();
  for (const auto& c : doc["cases"])
    if (c["name"] == name) return c;
  throw std::runtime_error("no case " + name);
}

fk::Frame frame(const json& a, std::size_t cols) {
  const auto v = a.get<std::vector<double>>();
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(fk::NdArray::from_vector(v, v.size() / cols, cols), names);
}

fk::NdArray vec(const json& a) {
  return fk::NdArray::from_vector(a.get<std::vector<double>>());
}

class Glm : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / ("glm_" + std::to_string(counter_++));
    work_ = dir / "work";
    std::filesystem::create_directories(work_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", work_.string());
  }

  std::unique_ptr<GLMModel> make(ValueMap kw) const {
    if (!kw.contains("n_gpus")) kw.set("n_gpus", 0);
    if (!kw.contains("num_classes")) {
      const Value* obj = kw.find("objective");
      const std::string o = obj && obj->is_string() ? obj->as_string() : "";
      kw.set("num_classes", o.rfind("binary", 0) == 0 ? 2 : o.rfind("multi", 0) == 0 ? 3 : 1);
    }
    return std::make_unique<GLMModel>(context_, std::nullopt, std::nullopt, kw);
  }

  // The golden case's model, fitted through the model base with its
  // evaluation set and early stopping.
  std::unique_ptr<GLMModel> fit_case(const json& c) const {
    auto m = make({{"objective", c["objective"].get<std::string>()},
                   {"reg_lambda", c["reg_lambda"].get<double>()},
                   {"reg_alpha", c["reg_alpha"].get<double>()},
                   {"n_lambda", c["n_lambda"].get<std::int64_t>()},
                   {"min_lambda_fraction", c["min_lambda_fraction"].get<double>()},
                   {"tolerance", c["tolerance"].get<double>()},
                   {"n_estimators", c["n_estimators"].get<std::int64_t>()},
                   {"n_jobs", 1},
                   {"random_state", 1234}});
    FitArgs args;
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
    args.early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
    args.eval_metric = Value(c["eval_metric"].get<std::string>());
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    return m;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("modelcoef_", 0) == 0 || name.rfind("weightcoef_", 0) == 0) out.push_back(name);
    }
    return out;
  }

  static inline int counter_ = 0;
  std::filesystem::path work_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// --- construction ------------------------------------------------------------

TEST_F(Glm, ConstructionFixesBoosterUpdaterAndTolerance) {
  struct Case {
    ValueMap in;
    Value updater;
    Value tolerance;
  };
  const std::vector<Case> cases = {
      {{{"booster", "gbtree"}}, "coord_descent", 0.01},
      {{{"booster", "dart"}, {"tolerance", 0.001}}, "coord_descent", 0.001},
      {{{"updater", "shotgun"}}, "coord_descent", 0.01},
      {{{"n_gpus", 1}, {"updater", "coord_descent"}}, "gpu_coord_descent", 0.01},
      {{{"n_gpus", 2}}, "gpu_coord_descent", 0.01},
  };
  for (const auto& c : cases) {
    ValueMap kw = c.in;
    kw.set("objective", "reg:squarederror");
    const auto m = make(kw);
    EXPECT_EQ(m->params.get("booster"), Value("gblinear")) << py_repr(Value::dict(c.in));
    EXPECT_EQ(m->params.get("updater"), c.updater) << py_repr(Value::dict(c.in));
    EXPECT_EQ(m->params.get("tolerance"), c.tolerance) << py_repr(Value::dict(c.in));
    EXPECT_EQ(m->class_name(), "GLMModel");
    EXPECT_FALSE(m->optimal_reg_alpha || m->optimal_reg_lambda || m->optimal_ilambda);
    EXPECT_TRUE(m->coefs.is_null());
    EXPECT_FALSE(m->transformed_features.has_value());
    EXPECT_FALSE(m->unfitted_pipeline_bytes.has_value());
  }
  // The path's entries survive the XGBoost model's clean-up.
  const auto m = make({{"objective", "binary:logistic"}, {"n_lambda", 4}, {"min_lambda_fraction", 1e-4}});
  EXPECT_EQ(m->params.get("n_lambda"), Value(4));
  EXPECT_EQ(m->params.get("min_lambda_fraction"), Value(1e-4));
  // A map without n_gpus has no GPUs to follow.
  m->params.erase("n_gpus");
  m->params.set("updater", "gpu_coord_descent");
  m->check_consistency();
  EXPECT_EQ(m->params.get("updater"), Value("coord_descent"));
  // The catalogue builds the class for its booster.
  const auto built = make_model("GLMModel", context_, std::nullopt, std::nullopt,
                                {{"n_gpus", 0}, {"num_classes", 1}, {"objective", "reg:squarederror"}});
  EXPECT_EQ(built->class_name(), "GLMModel");
}

TEST_F(Glm, PathShapeAndPenaltiesAreChecked) {
  const std::vector<std::pair<ValueMap, std::string>> bad = {
      {{{"n_lambda", 0}}, "n_lambda"},
      {{{"n_lambda", 2.5}}, "n_lambda"},
      {{{"min_lambda_fraction", 0.0}}, "min_lambda_fraction"},
      {{{"min_lambda_fraction", 1.5}}, "min_lambda_fraction"},
      {{{"min_lambda_fraction", "small"}}, "min_lambda_fraction"},
      {{{"reg_alpha", -0.1}}, "reg_alpha"},
      {{{"reg_lambda", Value()}}, "reg_lambda"},
  };
  for (const auto& [kw, key] : bad) {
    ValueMap p = kw;
    p.set("objective", "reg:squarederror");
    try {
      make(p);
      ADD_FAILURE() << key;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(key + " must be", 0), 0u) << e.what();
    }
  }
  EXPECT_NO_THROW(make({{"objective", "reg:squarederror"}, {"n_lambda", 1}, {"min_lambda_fraction", 1.0}}));
}

// --- the linear booster's dump -------------------------------------------------

TEST(GlmDump, WeightList) {
  struct Case {
    std::string dump;
    std::size_t groups;
    std::vector<double> weights;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      // Three groups, two features: feature-major, biases left out.
      {"bias:\n0.1\n0.2\n0.3\nweight:\n-1\n2\n-3\n4\n5\n-6\n", 3, {1, 2, 3, 4, 5, 6}},
      {"bias:\n-7.5\nweight:\n-0.1234567\n0.0000006\n-1.5e-07\n", 1, {0.123457, 0.000001, 0.0}},
      {"bias:\n0.5\nweight:\nnan\n-nan\n-inf\n", 1, {nan, nan, inf}},
      // A tree's dump, or nothing: no weights and no error.
      {"0:[f0<0.5] yes=1,no=2,missing=1\n", 1, {}},
      {"", 0, {}},
  };
  for (const auto& c : cases) {
    const LinearDump d = read_linear_dump(c.dump);
    EXPECT_EQ(d.n_models, c.groups) << c.dump;
    ASSERT_EQ(d.weights.size(), c.weights.size()) << c.dump;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      if (std::isnan(c.weights[i]))
        EXPECT_TRUE(std::isnan(d.weights[i])) << c.dump;
      else
        EXPECT_EQ(d.weights[i], c.weights[i]) << c.dump << " at " << i;
    }
  }
  EXPECT_THROW(read_linear_dump("bias:\n0.5\nweight:\n1\nabc\n"), ValueError);
}

TEST(GlmDump, NonFiniteLines) {
  for (const auto& [dump, bad] : std::vector<std::pair<std::string, bool>>{
           {"bias:\n0.5\nweight:\n1\n2\n", false},
           {"bias:\nnan\nweight:\n1\n", true},
           {"bias:\n0.5\nweight:\n-nan\n", true},
           {"bias:\n0.5\nweight:\n1\ninf\n", true},
           {"bias:\n0.5\nweight:\n-inf\n2\n", true},
           // Only a whole line counts.
           {"bias:\n0.5\nweight:\n1e-inf2\nnanx\n", false},
       })
    EXPECT_EQ(dump_has_nonfinite(dump), bad) << dump;
}

// A fitted linear booster whose weights (one group) are replaced by `weights`.
XgbBooster linear_booster(const std::vector<std::string>& names, const std::vector<double>& weights) {
  std::vector<double> values;
  for (int i = 0; i < 20; ++i)
    for (std::size_t j = 0; j < names.size(); ++j) values.push_back(static_cast<double>((i * (j + 3)) % 7));
  std::vector<double> y(20);
  for (int i = 0; i < 20; ++i) y[i] = i % 3;
  XgbEstimator est =
      XgbEstimator::regressor(Value::dict({{"booster", "gblinear"}, {"n_estimators", 2}, {"n_jobs", 1}}));
  est.fit({.values = fk::NdArray::from_vector(values, 20, names.size()), .feature_names = names},
          fk::NdArray::from_vector(y));
  auto model = nlohmann::json::parse(est.get_booster().save_raw("json"));
  auto& w = model["learner"]["gradient_booster"]["model"]["weights"];
  // Weights of the features, then the bias.
  for (std::size_t i = 0; i < weights.size(); ++i) w[i] = weights[i];
  return XgbBooster::load_raw(model.dump());
}

TEST(GlmImportance, MeanAbsoluteWeightInColumnOrder) {
  testing::load_settings();
  const XgbBooster b = linear_booster({"a", "b", "c"}, {-0.25, 0.0000001, 0.125});
  const RawImportance r = try_calc_varimp_gblinear(b, {"c", "a", "b", "zz"});
  ASSERT_EQ(r.size(), 3u);
  const std::vector<std::pair<std::string, double>> want = {{"a", 0.25}, {"c", 0.125}, {"b", 0.0}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.rows[i].fi, want[i].first);
    EXPECT_EQ(r.rows[i].fi_depth, 0);
    EXPECT_DOUBLE_EQ(r.rows[i].gain, want[i].second);
  }
  // Ties keep the columns' order, whatever the booster's.
  const XgbBooster tied = linear_booster({"a", "b", "c"}, {0.5, -0.5, 0.5});
  const RawImportance t = try_calc_varimp_gblinear(tied, {"c", "b", "a"});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.rows[0].fi, "c");
  EXPECT_EQ(t.rows[1].fi, "b");
  EXPECT_EQ(t.rows[2].fi, "a");
  EXPECT_TRUE(try_calc_varimp_gblinear(tied, {}).empty());
  // A booster without feature names has the matrix's default names f0, f1, ...
  // (the library refuses names of another count than its features).
  XgbBooster unnamed = linear_booster({"a", "b", "c"}, {-0.25, 0.0000001, 0.125});
  unnamed.set_feature_names(std::nullopt);
  const RawImportance u = try_calc_varimp_gblinear(unnamed, {"f2", "a", "f0"});
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u.rows[0].fi, "f0");
  EXPECT_EQ(u.rows[1].fi, "f2");
}

// --- ranking the steps ---------------------------------------------------------

TEST(GlmPathSteps, Improvement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> best;
    double score;
    bool maximize;
    double tolerance;
    bool improves;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0.7, false, 0.01, true},
      {std::nullopt, nan, false, 0.01, true},
      // Strict margins: 0.500 is not above 0.505, and is above 0.499.
      {0.5, 0.495, false, 0.01, false},
      {0.5, 0.489, false, 0.01, true},
      {0.5, 0.5, false, 0.0, false},
      {0.5, 0.5, true, 0.0, false},
      {0.5, 0.52, true, 0.01, true},
      {0.5, 0.505, true, 0.01, false},
      // A number takes over from a NaN best; a NaN never improves.
      {nan, 0.9, false, 0.01, true},
      {nan, nan, false, 0.01, false},
      {0.5, nan, false, 0.01, false},
      {0.5, nan, true, 0.01, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_improves(c.best, c.score, c.maximize, c.tolerance), c.improves)
        << (c.best ? std::to_string(*c.best) : "none") << " " << c.score << " " << c.maximize;
}

TEST(GlmPathSteps, MetricScore) {
  const Value rounds = Value::list({0.9, 0.7, 0.6, 0.65, 0.66});
  struct Case {
    Value scores;
    double score;
    bool maximize;
  };
  const std::vector<Case> cases = {
      // The value after the last round run, past the best round (0.6).
      {Value::dict({{"rmse", rounds}}), 0.66, false},
      {Value::dict({{"mae", rounds}, {"rmse", Value::list({1.0, 2.0})}}), 2.0, false},
      {Value::dict({{"aucpr", rounds}, {"logloss", Value::list({0.3, 0.2})}}), 0.2, false},
      {Value::dict({{"aucpr", rounds}}), 0.66, true},
      {Value::dict({{"mlogloss", rounds}}), 0.66, false},
  };
  for (const auto& c : cases) {
    const StepScore s = metric_score(c.scores);
    EXPECT_EQ(s.score, c.score) << py_repr(c.scores);
    EXPECT_EQ(s.maximize, c.maximize) << py_repr(c.scores);
  }
  try {
    metric_score(Value::dict({{"error", rounds}, {"auc", rounds}}));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No such score type: ['error', 'auc']");
  }
}

TEST(GlmPathSteps, ForcedScaling) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto two = [](double a, double b) {
    return fk::to_frame(fk::NdArray::from_vector(std::vector<double>{a, 1.0, b, 1.0}, 2, 2), {"a", "b"});
  };
  struct Case {
    fk::Frame X;
    bool forced;
  };
  const std::vector<Case> cases = {
      {two(1.0, 2.0), false},
      // The bounds themselves are inside.
      {two(1e12, 0.5), false},
      {two(-1e12, 0.5), false},
      {two(2e12, 0.5), true},
      {two(-3e12, 0.5), true},
      {fk::to_frame(fk::NdArray::from_vector(std::vector<double>{1e-12, -1e-12}, 2, 1), {"a"}), false},
      {fk::to_frame(fk::NdArray::from_vector(std::vector<double>{0.0, 0.0, 0.0, 0.0}, 2, 2), {"a", "b"}),
       true},
      // An all-missing column makes the extremes NaN: nothing is forced.
      {fk::to_frame(fk::NdArray::from_vector(std::vector<double>{nan, 5e13, nan, 1.0}, 2, 2), {"a", "b"}),
       false},
      // Missing cells elsewhere are skipped.
      {two(nan, 3e12), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(scaling_forced(cases[i].X, 1e12), cases[i].forced) << i;
}

TEST(GlmEstimator, FitContinuesFromABooster) {
  // Five rounds, then five more from that booster, are the ten rounds of one fit.
  testing::load_settings();
  std::vector<double> values, y;
  for (int i = 0; i < 80; ++i) {
    const double a = i % 9, b = (i * 5) % 7;
    values.insert(values.end(), {a, b});
    y.push_back(2 * a - b + (i % 3));
  }
  const XgbMatrix X{.values = fk::NdArray::from_vector(values, 80, 2), .feature_names = {"a", "b"}};
  const fk::NdArray target = fk::NdArray::from_vector(y);
  const auto make = [](int rounds) {
    return XgbEstimator::regressor(Value::dict({{"booster", "gblinear"},
                                                {"updater", "coord_descent"},
                                                {"n_estimators", rounds},
                                                {"reg_lambda", 0.1},
                                                {"n_jobs", 1}}));
  };
  XgbEstimator ten = make(10), five = make(5);
  ten.fit(X, target);
  five.fit(X, target);
  const XgbBooster first = five.get_booster().copy();
  XgbFitArgs more;
  more.xgb_model = &first;
  five.fit(X, target, more);
  EXPECT_EQ(five.get_booster().num_boosted_rounds(), 10);
  EXPECT_EQ(five.get_booster().get_dump(), ten.get_booster().get_dump());
  // A booster loaded in place from a file predicts as the saved one did and
  // keeps the threads it was given.
  const std::string file = (testing::scratch_dir() / "glm_booster.bin").string();
  ten.get_booster().save_model(file);
  XgbEstimator back = make(5);
  back.set_params(Value::dict({{"n_jobs", 2}}));
  back.fit(X, target);
  back.get_booster().load_model(file);
  std::filesystem::remove(file);
  EXPECT_EQ(back.get_booster().num_boosted_rounds(), 10);
  EXPECT_EQ(back.get_booster().feature_names(), ten.get_booster().feature_names());
  const fk::NdArray p = back.predict(X), q = ten.predict(X);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p.get(i), q.get(i));
  EXPECT_EQ(json::parse(back.get_booster().save_config())["learner"]["generic_param"]["nthread"], "2");
  EXPECT_THROW(back.get_booster().load_model(file), FileNotFoundError);
}

// --- the retry layers ----------------------------------------------------------

// A GLM whose path searches fail as scripted (nothing: success with the
// search's number as its rounds; kInterrupt and kExit: an interruption and
// an exit request) and record their scaling and scorer.
class ScriptedGlm final : public GLMModel {
 public:
  using GLMModel::GLMModel;
  static constexpr const char* kInterrupt = "<interrupt>";
  static constexpr const char* kExit = "<exit>";
  std::vector<std::string> failures;
  struct Call {
    bool do_scaling;
    bool had_scorer;
  };
  std::vector<Call> calls;

 protected:
  PathResult run_path(XgbEstimator&, const Value&, const Value& scaler, const LinearFitInputs&,
                      const PathOptions& options) override {
    calls.push_back({.do_scaling = options.do_scaling, .had_scorer = params.contains("score_f_name")});
    EXPECT_TRUE(scaler.is_null());
    EXPECT_FALSE(options.do_warmstart);
    const std::size_t i = calls.size() - 1;
    if (i < failures.size() && failures[i] == kInterrupt) throw Interrupted(failures[i]);
    if (i < failures.size() && failures[i] == kExit) throw ExitRequest(3, failures[i]);
    if (i < failures.size() && !failures[i].empty()) throw ValueError(failures[i]);
    return {.scaler = Value(), .iterations = static_cast<std::int64_t>(i + 1)};
  }
};

TEST_F(Glm, RetryLayers) {
  const std::string nan = "Input contains NaN, infinity or a value too large";
  struct Case {
    std::vector<std::string> failures;
    std::vector<bool> scaling;           // of the searches that ran
    std::optional<std::int64_t> rounds;  // none: the last failure leaves
    bool scorer_kept;
  };
  const std::vector<Case> cases = {
      {{}, {true}, 1, true},
      {{nan}, {true, false}, 2, true},
      {{"x", "y"}, {true, false}, std::nullopt, true},
      {{"x", nan}, {true, false, true}, 3, false},
      {{"x", nan, "z"}, {true, false, true, false}, 4, false},
      {{"x", nan, "z", nan}, {true, false, true, false}, std::nullopt, false},
      {{"x", "input contains nan"}, {true, false}, std::nullopt, true},
      // The first search's failure of any kind leads to the second; an
      // interruption or exit request of the second leaves at once.
      {{ScriptedGlm::kInterrupt}, {true, false}, 2, true},
      {{ScriptedGlm::kExit}, {true, false}, 2, true},
      {{nan, ScriptedGlm::kInterrupt}, {true, false}, std::nullopt, true},
      {{"x", ScriptedGlm::kExit}, {true, false}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    ScriptedGlm m(context_, std::nullopt, std::nullopt,
                  {{"n_gpus", 0}, {"objective", "binary:logistic"}, {"score_f_name", "AUC"}});
    m.failures = c.failures;
    XgbEstimator est = XgbEstimator::classifier();
    Value scaler, params = m.params;
    const fk::Frame X;
    const fk::NdArray y;
    const std::optional<fk::NdArray> w;
    const LinearFitInputs in{.X = X, .y = y, .sample_weight = w};
    const std::string what = py_repr(Value(c.failures.empty() ? "" : c.failures.back()));
    if (c.rounds) {
      EXPECT_EQ(m.gblinear_fit(est, scaler, params, in), *c.rounds) << what;
    } else {
      try {
        m.gblinear_fit(est, scaler, params, in);
        ADD_FAILURE() << what;
      } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), c.failures.back());
      } catch (const Interrupted& e) {
        EXPECT_EQ(e.message(), c.failures.back());
      } catch (const ExitRequest& e) {
        EXPECT_EQ(e.message(), c.failures.back());
      }
    }
    ASSERT_EQ(m.calls.size(), c.scaling.size()) << what;
    for (std::size_t i = 0; i < c.scaling.size(); ++i) {
      EXPECT_EQ(m.calls[i].do_scaling, c.scaling[i]) << what << " " << i;
      EXPECT_EQ(m.calls[i].had_scorer, i < 2) << what << " " << i;
    }
    EXPECT_EQ(m.params.contains("score_f_name"), c.scorer_kept) << what;
  }
}

// A linear fit that fails leaves, under model debugging, the record taken
// before the fit and the one taken after it (with the map and the scaler).
TEST_F(Glm, FailedLinearFitLeavesItsDebugRecords) {
  testing::Settings s{{"debug_tvnmodel_level", 2}};
  ScriptedGlm m(context_, std::nullopt, std::nullopt,
                {{"n_gpus", 0}, {"objective", "binary:logistic"}, {"num_classes", 2}, {"n_estimators", 3}});
  m.failures = {"x", "y"};
  const json& c = golden_case("binary");
  FitArgs args;
  args.kwargs.set("tmp_dir", work_.string());
  EXPECT_THROW(m.fit(frame(c["X"], 5), vec(c["y"]), args), ValueError);
  std::map<std::string, Value> kept;
  for (const auto& e : std::filesystem::directory_iterator(work_))
    for (const char* which : {"before", "after"})
      if (e.path().filename().string().ends_with(std::string("_") + which + "xgbobj.dat"))
        kept[which] = storage::load_obj<Value>(e.path().string());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept["after"].contains("params"));
  EXPECT_TRUE(kept["after"].contains("scaler"));
  EXPECT_EQ(kept["after"].get("which"), Value("after"));
}

// A model with a scaler times the scaling of its input (in the debug output).
TEST_F(Glm, PredictionTimesItsScaling) {
  const json& c = golden_case("regression");
  const auto m = fit_case(c);
  ASSERT_FALSE(m->scaler.is_null());
  testing::Settings debug{{"debug_print", true}};
  ::testing::internal::CaptureStdout();
  m->predict(frame(c["Xt"], 5));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("TIMING scaling input data (model, X) took "), std::string::npos) << out;
}

// A model with a scaler scales every column it is given before the input is
// cut to the booster's features: a column the fit never saw is refused by
// the scaling, while the fitted columns predict as through the model base.
TEST_F(Glm, PredictionScalesTheWholeInputBeforeTheFeatureCut) {
  const json& c = golden_case("regression");
  const auto m = fit_case(c);
  ASSERT_FALSE(m->scaler.is_null());
  const fk::Frame X = frame(c["Xt"], 5);
  const ValueMap kw{{"output_margin", false}, {"pred_contribs", false}};
  EXPECT_EQ(m->predict_internal_xgboost(X, false, kw).to_doubles(), m->predict(X).to_doubles());
  fk::Frame wider = X;
  wider.cbind_inplace({fk::Frame{{"extra", fk::Column::from_vector(std::vector<double>(X.nrows(), 1.0))}}});
  EXPECT_THROW(m->predict_internal_xgboost(wider, false, kw), ValueError);
}

// --- the regularisation path ---------------------------------------------------

TEST_F(Glm, PathMatchesTheLibrarysWrapper) {
  for (const char* name : {"regression", "binary", "multiclass"}) {
    SCOPED_TRACE(name);
    const json& c = golden_case(name);
    const auto m = fit_case(c);
    EXPECT_EQ(*m->optimal_ilambda, c["chosen_ilambda"].get<std::int64_t>());
    EXPECT_DOUBLE_EQ(*m->optimal_reg_lambda, c["chosen_reg_lambda"].get<double>());
    EXPECT_DOUBLE_EQ(*m->optimal_reg_alpha, c["chosen_reg_alpha"].get<double>());
    // The rounds reported are those of every finished step, summed: each
    // step adds the rounds its booster predicts with, and the step that
    // stops the path (more than 3 in a row without improvement) adds none.
    std::int64_t path_rounds = 0;
    std::optional<double> best;
    int worse = 0;
    for (const json& step : c["steps"]) {
      const double score = step["score"].get<double>();
      if (!best || *best > score + c["tolerance"].get<double>()) {
        best = score;
        worse = 0;
      } else if (3 < ++worse) {
        break;
      }
      path_rounds += step["best_iteration"].get<std::int64_t>() + 1;
    }
    ASSERT_GT(path_rounds, c["chosen_rounds"].get<std::int64_t>());
    const XgbEstimator& fitted = std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator();
    EXPECT_EQ(fitted.best_iteration(), path_rounds);
    EXPECT_EQ(*m->best_iterations, path_rounds + 1);
    EXPECT_EQ(*m->best_ntree_limit, path_rounds + 1);
    ASSERT_FALSE(m->scaler.is_null());
    const std::vector<double> coef = m->coef_();
    const auto want = c["coefficients"].get<std::vector<double>>();
    ASSERT_EQ(coef.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(coef[i], want[i], 2e-6) << i;
    const fk::NdArray margin = m->predict(frame(c["Xt"], 5), /*output_margin=*/true);
    const auto want_margin = c["margin"].get<std::vector<double>>();
    ASSERT_EQ(margin.size(), want_margin.size());
    for (std::size_t i = 0; i < want_margin.size(); ++i)
      EXPECT_NEAR(margin.get(i), want_margin[i], 1e-5 * std::max(1.0, std::fabs(want_margin[i]))) << i;
    // The kept estimator carries the kept step's penalties and a path of one.
    const XgbEstimator& est = std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator();
    EXPECT_EQ(est.attribute("reg_lambda"), Value(*m->optimal_reg_lambda));
    EXPECT_EQ(est.attribute("n_lambda"), Value(1));
  }
}

// A small fit asked for several threads trains on one (the per-feature
// parallel sums cost more than they share) and keeps its own setting.
TEST_F(Glm, SmallPathTrainsOnOneThread) {
  const json& c = golden_case("regression");
  auto m = make({{"objective", "reg:squarederror"},
                 {"reg_lambda", 1.0},
                 {"n_lambda", 3},
                 {"n_estimators", 5},
                 {"n_jobs", 4}});
  m->fit(frame(c["X"], 5), vec(c["y"]));
  const XgbEstimator& est = std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator();
  EXPECT_EQ(est.attribute("n_jobs"), Value(4));
  const json config = json::parse(est.get_booster().save_config());
  EXPECT_EQ(config["learner"]["generic_param"]["nthread"], "1");

  struct Case {
    Value n_jobs;
    std::int64_t rows, threads;
  };
  for (const Case& k : {Case{.n_jobs = Value(8), .rows = 500, .threads = 1},
                        Case{.n_jobs = Value(8), .rows = 65000, .threads = 3},
                        Case{.n_jobs = Value(2), .rows = 1000000, .threads = 2},
                        Case{.n_jobs = Value(-1),
                        .rows = 45000,
                        .threads = std::min<std::int64_t>(2, std::thread::hardware_concurrency())}})
    EXPECT_EQ(linear_fit_threads(k.n_jobs, k.rows), k.threads) << core::py_repr(k.n_jobs) << " " << k.rows;
}

// The developers' crash switch of the linear fit: at 1 the fitting process
// dies by SIGSEGV before the path search; at 0 the fit runs as without it.
TEST_F(Glm, CrashSwitchEndsTheFittingProcess) {
  const json& c = golden_case("regression");
  const ValueMap kw{
      {"objective", "reg:squarederror"}, {"reg_lambda", 1.0}, {"n_estimators", 5}, {"n_jobs", 1}};
  {
    testing::Settings off{{"prob_segfault_gblinear", 0.0}};
    auto m = make(kw);
    m->fit(frame(c["X"], 5), vec(c["y"]));
    EXPECT_GT(*m->best_ntree_limit, 0);
  }
  const auto fit_with_the_switch_on = [&] {
    testing::Settings on{{"prob_segfault_gblinear", 1.0}};
    auto m = make(kw);
    m->fit(frame(c["X"], 5), vec(c["y"]));
    std::_Exit(0);
  };
  EXPECT_EXIT(fit_with_the_switch_on(), ::testing::KilledBySignal(SIGSEGV), "");
}

// The entries that came into a directory ('+', created or renamed in) and
// went from it ('-') while it was watched, in order.
class GlmDirectoryEvents {
 public:
  explicit GlmDirectoryEvents(const std::filesystem::path& dir) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ < 0 ||
        ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0)
      throw std::runtime_error("no inotify watch on " + dir.string());
  }
  ~GlmDirectoryEvents() { ::close(fd_); }
  GlmDirectoryEvents(const GlmDirectoryEvents&) = delete;
  GlmDirectoryEvents& operator=(const GlmDirectoryEvents&) = delete;

  std::vector<std::pair<char, std::string>> take() const {
    std::vector<std::pair<char, std::string>> out;
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0) out.emplace_back(e->mask & (IN_CREATE | IN_MOVED_TO) ? '+' : '-', e->name);
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

// The kept step's booster lives in "gblinear_model<uuid4>.bin" in the fit's
// temporary directory: written at every kept step (every step without
// evaluation; only the first when no later one beats it), loaded back after
// the path and then removed. A directory that cannot take it fails the fit.
TEST_F(Glm, KeptStepLivesInATemporaryModelFile) {
  const json& c = golden_case("binary");
  const std::regex model_file(
      "gblinear_model[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.bin");
  struct Case {
    bool evaluated;
    double tolerance;
    int saves;
  };
  for (const Case& k : {Case{.evaluated = false, .tolerance = 0.01, .saves = 3},
                        Case{.evaluated = true, .tolerance = 1e9, .saves = 1}}) {
    SCOPED_TRACE(k.evaluated);
    const std::filesystem::path dir = work_ / (k.evaluated ? "evaluated" : "unevaluated");
    std::filesystem::create_directories(dir);
    FitArgs args;
    args.kwargs.set("tmp_dir", dir.string());
    if (k.evaluated) {
      args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
      args.early_stopping_rounds = Value(3);
      args.eval_metric = Value("logloss");
    }
    auto m = make({{"objective", "binary:logistic"},
                   {"reg_lambda", 2.0},
                   {"n_lambda", 3},
                   {"tolerance", k.tolerance},
                   {"n_estimators", 10},
                   {"n_jobs", 1}});
    const GlmDirectoryEvents events(dir);
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    std::set<std::string> names;
    std::string last;
    int saves = 0, removals = 0;
    for (const auto& [what, name] : events.take()) {
      if (!std::regex_match(name, model_file)) continue;
      names.insert(name);
      (what == '+' ? saves : removals) += 1;
      last = what + name;
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(saves, k.saves);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(last, "-" + *names.begin());
    EXPECT_FALSE(std::filesystem::exists(dir / *names.begin()));
    EXPECT_EQ(*m->optimal_ilambda, k.evaluated ? 0 : 2);
    // The booster read back carries the estimator's settings again (the
    // load resets the linear booster's own) with the kept step's penalty.
    const XgbEstimator& est = std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator();
    const json config = json::parse(est.get_booster().save_config())["learner"]["gradient_booster"];
    EXPECT_EQ(config["gblinear_train_param"]["updater"], "coord_descent");
    EXPECT_EQ(std::stof(config["updater"]["linear_train_param"]["reg_lambda"].get<std::string>()),
              static_cast<float>(*m->optimal_reg_lambda));
  }
  const std::filesystem::path not_a_directory = work_ / "plain_file";
  std::ofstream(not_a_directory) << "x";
  FitArgs args;
  args.kwargs.set("tmp_dir", not_a_directory.string());
  auto m = make({{"objective", "binary:logistic"}, {"n_lambda", 2}, {"n_estimators", 5}, {"n_jobs", 1}});
  try {
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    ADD_FAILURE();
  } catch (const OSError& e) {
    EXPECT_NE(std::string_view(e.what()).find("plain_file/gblinear_model"), std::string_view::npos)
        << e.what();
  }
}

TEST_F(Glm, PathWithoutEvaluationKeepsTheLastStep) {
  const json& c = golden_case("regression");
  auto m = make({{"objective", "reg:squarederror"},
                 {"reg_lambda", 1.0},
                 {"reg_alpha", 0.5},
                 {"n_lambda", 3},
                 {"min_lambda_fraction", 1e-6},
                 {"n_estimators", 5},
                 {"n_jobs", 1}});
  m->fit(frame(c["X"], 5), vec(c["y"]));
  EXPECT_EQ(*m->optimal_ilambda, 2);
  EXPECT_NEAR(*m->optimal_reg_lambda, 1e-6, 1e-18);
  EXPECT_NEAR(*m->optimal_reg_alpha, 5e-7, 1e-18);
  // Every step ran its 5 rounds: the path's count is the sum, which the
  // estimator reports as its best iteration.
  const XgbEstimator& est = std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator();
  EXPECT_EQ(est.best_iteration(), 15);
  EXPECT_EQ(*m->best_iterations, 16);
  EXPECT_GT(*m->best_ntree_limit, 0);
  // The estimator holds the kept booster's dumps, in its stored form too.
  ASSERT_TRUE(est.coefs().has_value());
  EXPECT_EQ(*est.coefs(), est.get_booster().get_dump());
  EXPECT_EQ(XgbEstimator::from_bytes(est.to_bytes()).coefs(), est.coefs());
}

TEST_F(Glm, PathStopsAfterStepsWithoutImprovement) {
  // A tolerance no step can beat: only the first is kept, and the path stops
  // once `glm_lambda_early_stopping_rounds` steps in a row have not improved
  // on it. The steps fitted are counted by the records they leave (debug
  // level 3), each with its evaluation pair.
  const json& c = golden_case("binary");
  FitArgs args;
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
  args.early_stopping_rounds = Value(3);
  args.eval_metric = Value("logloss");
  struct Case {
    std::int64_t rounds;
    std::size_t steps;
  };
  for (const Case& k :
       {Case{.rounds = 0, .steps = 2}, Case{.rounds = 2, .steps = 4}, Case{.rounds = 9, .steps = 5}}) {
    testing::Settings s{{"glm_lambda_early_stopping_rounds", k.rounds}, {"debug_tvnmodel_level", 3}};
    const std::filesystem::path dir = work_ / ("stop_" + std::to_string(k.rounds));
    std::filesystem::create_directories(dir);
    args.kwargs.set("tmp_dir", dir.string());
    auto m = make({{"objective", "binary:logistic"},
                   {"reg_lambda", 2.0},
                   {"n_lambda", 5},
                   {"tolerance", 1e9},
                   {"n_estimators", 10},
                   {"n_jobs", 1}});
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    std::size_t steps = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().ends_with("_afterxgbobj.dat") &&
          storage::load_obj<Value>(e.path().string()).get("kwargs").contains("eval_set"))
        ++steps;
    EXPECT_EQ(steps, k.steps) << k.rounds;
    EXPECT_EQ(*m->optimal_ilambda, 0);
    EXPECT_DOUBLE_EQ(*m->optimal_reg_lambda, 2.0);
    EXPECT_DOUBLE_EQ(*m->optimal_reg_alpha, 1.0);
  }
  args.kwargs = ValueMap{};
  // An evaluated step needs the metric it is ranked by.
  auto no_metric = make({{"objective", "binary:logistic"}, {"n_estimators", 5}, {"n_jobs", 1}});
  args.eval_metric = Value();
  try {
    no_metric->fit(frame(c["X"], 5), vec(c["y"]), args);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "need eval_metric set for gblinear");
  }
}

TEST_F(Glm, EveryStepsReproducerHoldsItsEvaluationArguments) {
  // At debug level 3 every step leaves the record of its fit, with the
  // evaluation pair it was judged on (imputed as the training rows), its
  // metric and its early stopping.
  const json& c = golden_case("binary");
  testing::Settings s{{"debug_tvnmodel_level", 3}};
  const std::filesystem::path dir = work_ / "reproducers";
  std::filesystem::create_directories(dir);
  auto m = make({{"objective", "binary:logistic"}, {"n_lambda", 2}, {"n_estimators", 5}, {"n_jobs", 1}});
  FitArgs args;
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
  args.early_stopping_rounds = Value(3);
  args.eval_metric = Value("logloss");
  args.kwargs.set("tmp_dir", dir.string());
  m->fit(frame(c["X"], 5), vec(c["y"]), args);
  // Beside the steps' records lies the whole fit's own "after" record, which
  // carries no evaluation pair.
  std::vector<Value> steps;
  std::size_t after_records = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.path().filename().string().ends_with("_afterxgbobj.dat")) continue;
    ++after_records;
    Value kwargs = storage::load_obj<Value>(e.path().string()).get("kwargs");
    if (kwargs.contains("eval_set")) steps.push_back(std::move(kwargs));
  }
  EXPECT_EQ(after_records, 3u);
  ASSERT_EQ(steps.size(), 2u);
  for (const Value& kwargs : steps) {
    EXPECT_EQ(kwargs.get("eval_metric"), Value("logloss"));
    EXPECT_EQ(kwargs.get("early_stopping_rounds"), Value(3));
    const Value pairs = kwargs.get("eval_set");
    ASSERT_EQ(pairs.size(), 1u);
    const Value valid_X = pairs.at(0).at(0);
    EXPECT_EQ(valid_X.get("f0").size(), vec(c["yv"]).size());
    EXPECT_EQ(pairs.at(0).at(1).at(0), Value(vec(c["yv"]).get(0)));
  }
}

TEST_F(Glm, PathStepsStopOnTheEarlyStoppingThreshold) {
  // A round counts as an improvement only when it beats the step's best by
  // more than the fit's early-stopping threshold; none or 0 sets no margin.
  const json& c = golden_case("binary");
  const auto best_rounds = [&](const Value& threshold) {
    auto m = make({{"objective", "binary:logistic"},
                   {"reg_lambda", 1e-4},
                   {"n_lambda", 2},
                   {"tolerance", 0.0},
                   {"n_estimators", 40},
                   {"n_jobs", 1}});
    FitArgs args;
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
    args.early_stopping_rounds = Value(3);
    args.early_stopping_threshold = threshold;
    args.eval_metric = Value("logloss");
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    // The path's rounds: those of its two steps, summed.
    return *std::dynamic_pointer_cast<XgbLibraryModel>(m->model)->estimator().best_iteration();
  };
  const std::int64_t free_rounds = best_rounds(Value());
  EXPECT_GT(free_rounds, 2);
  EXPECT_EQ(best_rounds(Value(std::int64_t{0})), free_rounds);
  // No round beats the first by a whole unit of log loss: every step keeps
  // its first round and stops three rounds later.
  EXPECT_EQ(best_rounds(Value(1.0)), 2);
}

TEST_F(Glm, ScorerRanksTheSteps) {
  // The experiment's scorer (AUC: higher is better) on the validation rows.
  const json& c = golden_case("binary");
  auto m = make({{"objective", "binary:logistic"},
                 {"reg_lambda", 2.0},
                 {"n_lambda", 3},
                 {"min_lambda_fraction", 1e-3},
                 {"n_estimators", 10},
                 {"n_jobs", 1},
                 {"score_f_name", "AUC"}});
  FitArgs args;
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
  args.early_stopping_rounds = Value(3);
  args.eval_metric = Value("logloss");
  m->fit(frame(c["X"], 5), vec(c["y"]), args);
  ASSERT_TRUE(m->optimal_ilambda.has_value());
  // The probabilities of the second class.
  const fk::NdArray p = m->predict_proba(frame(c["Xt"], 5));
  ASSERT_EQ(p.size(), 40u);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(p.get(i) > 0 && p.get(i) < 1) << i;
}

// At debug level 4 a step ranked by the experiment's scorer prints the
// developers' log-loss comparison for a class problem; a regression has no
// class probabilities to compare, so its fit goes on without the line.
TEST_F(Glm, ScorerComparisonLineOnlyForClassProblems) {
  testing::Settings s{{"debug_tvnmodel_level", 4}};
  struct Case {
    const char* name;
    const char* objective;
    const char* scorer;
    const char* metric;
    bool printed;
  };
  for (const Case& k : {Case{.name = "binary",
                       .objective = "binary:logistic",
                       .scorer = "AUC",
                       .metric = "logloss",
                       .printed = true},
                        Case{.name = "regression",
                        .objective = "reg:squarederror",
                        .scorer = "RMSE",
                        .metric = "rmse",
                        .printed = false}}) {
    const json& c = golden_case(k.name);
    const std::filesystem::path dir = work_ / ("compare_" + std::string(k.name));
    std::filesystem::create_directories(dir);
    auto m = make({{"objective", k.objective},
                   {"n_lambda", 2},
                   {"n_estimators", 5},
                   {"n_jobs", 1},
                   {"score_f_name", k.scorer}});
    FitArgs args;
    args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
    args.early_stopping_rounds = Value(3);
    args.eval_metric = Value(k.metric);
    args.kwargs.set("tmp_dir", dir.string());
    ::testing::internal::CaptureStdout();
    m->fit(frame(c["X"], 5), vec(c["y"]), args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("log_lossVAZ=") != std::string::npos, k.printed) << k.name << out;
    EXPECT_TRUE(m->optimal_ilambda.has_value()) << k.name;
  }
}

// --- coefficients, saved form, workers ------------------------------------------

TEST_F(Glm, CoefficientsInAWorkerAndAfterReload) {
  const json& c = golden_case("multiclass");
  const auto m = fit_case(c);
  const std::vector<double> here = m->coef_();
  EXPECT_EQ(here.size(), 15u);
  {
    testing::Settings s{{"xgb_in_subprocess", true}};
    EXPECT_EQ(m->coef_(), here);
    EXPECT_EQ(m->coef_(), here);
  }
  EXPECT_TRUE(leftovers().empty());
  // The saved model keeps its scaler and path fields and predicts the same.
  const std::string path = (work_ / "glm.pickle").string();
  storage::save_obj(std::shared_ptr<MainModel>(m.get(), [](MainModel*) {}), path);
  const auto back = std::dynamic_pointer_cast<GLMModel>(storage::load_obj<std::shared_ptr<MainModel>>(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->optimal_ilambda, m->optimal_ilambda);
  EXPECT_EQ(back->optimal_reg_lambda, m->optimal_reg_lambda);
  ASSERT_TRUE(scaler_of(back->scaler));
  EXPECT_EQ(scaler_of(back->scaler)->mean(), scaler_of(m->scaler)->mean());
  EXPECT_TRUE(scaler_fill(back->scaler).empty());
  const fk::Frame Xt = frame(c["Xt"], 5);
  const fk::NdArray want = m->predict_proba(Xt), got = back->predict_proba(Xt);
  ASSERT_EQ(got.shape(), want.shape());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got.get(i), want.get(i));
  EXPECT_EQ(back->coef_(), here);
  // A worker that cannot read the model fails the read and leaves the model
  // file it was handed (no weight file was written). Without model bytes
  // nothing is written.
  testing::Settings s{{"xgb_in_subprocess", true}, {"onetask_trials", 1}};
  back->model_bytes = std::string("not a model");
  EXPECT_THROW(back->coef_(), Error);
  const std::vector<std::string> left = leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("modelcoef_", 0), 0u);
  std::filesystem::remove(work_ / left[0]);
  back->model_bytes.reset();
  EXPECT_THROW(back->coef_(), AssertionError);
  EXPECT_TRUE(leftovers().empty());
}

// A missing value reads as 0, in the scaler's fit as in every prediction,
// and the fitted scaler keeps no fills. A scaler stored with fills (by an
// earlier build) still fills with them, as its model was trained.
TEST_F(Glm, MissingValuesReadAsZero) {
  std::vector<double> a, b, y;
  for (int i = 0; i < 300; ++i) {
    a.push_back(40.0 + (i % 17) * 0.7);
    b.push_back(i % 3 == 0 ? std::nan("") : 180.0 + (i % 11) * 3.0);
    y.push_back(a.back() + (i % 3 == 0 ? 0.0 : 0.2 * (b.back() - 195.0)) > 45.6 ? 1 : 0);
  }
  const fk::Frame X{{"a", fk::Column::from_vector(a)}, {"b", fk::Column::from_vector(b)}};
  auto m =
      make({{"objective", "binary:logistic"}, {"n_estimators", 50}, {"n_jobs", 1}, {"random_state", 1234}});
  m->fit(X, fk::NdArray::from_vector(y));
  EXPECT_TRUE(scaler_fill(m->scaler).empty());
  double sum_b = 0;
  for (double v : b)
    if (!std::isnan(v)) sum_b += v;
  EXPECT_NEAR(scaler_of(m->scaler)->mean()[1], sum_b / 300.0, 1e-9);

  const double nan = std::nan("");
  const fk::Frame rows{{"a", fk::Column::from_vector(std::vector<double>{nan, 0.0, 41.0})},
                       {"b", fk::Column::from_vector(std::vector<double>{nan, 0.0, 200.0})}};
  const fk::NdArray p = m->predict_proba(rows);
  EXPECT_EQ(p.get(0), p.get(1));

  const Value no_fill = m->scaler;
  m->scaler = scaler_value(scaler_of(no_fill), {45.0, 190.0});
  const fk::Frame filled{{"a", fk::Column::from_vector(std::vector<double>{45.0})},
                         {"b", fk::Column::from_vector(std::vector<double>{190.0})}};
  const fk::NdArray stored = m->predict_proba(rows);
  EXPECT_EQ(stored.get(0), m->predict_proba(filled).get(0));
  EXPECT_EQ(stored.get(2), p.get(2));
}

TEST_F(Glm, FitInWorkerGivesTheSameModel) {
  // The scaler and the path's fields come back from the worker with the booster.
  const json& c = golden_case("binary");
  const auto local = fit_case(c);
  testing::Settings s{{"xgb_in_subprocess", true}, {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  const auto remote = fit_case(c);
  EXPECT_EQ(remote->model, nullptr);
  ASSERT_FALSE(remote->scaler.is_null());
  EXPECT_EQ(scaler_of(remote->scaler)->scale(), scaler_of(local->scaler)->scale());
  EXPECT_EQ(remote->best_iterations, local->best_iterations);
  EXPECT_EQ(remote->coef_(), local->coef_());
  const fk::Frame Xt = frame(c["Xt"], 5);
  const fk::NdArray there = remote->predict_proba(Xt), here = local->predict_proba(Xt);
  ASSERT_EQ(there.size(), here.size());
  for (std::size_t i = 0; i < here.size(); ++i) EXPECT_EQ(there.get(i), here.get(i));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Glm, QuickDefaults) {
  const auto reg = std::make_unique<GLMModelDefaultsQuick>(
      context_, std::nullopt, std::nullopt, QuickDefaults{.num_classes = 1, .booster = std::nullopt});
  EXPECT_EQ(reg->class_name(), "GLMModelDefaultsQuick");
  EXPECT_EQ(reg->params.get("booster"), Value("gblinear"));
  EXPECT_EQ(reg->params.get("n_estimators"), Value(50));
  EXPECT_EQ(reg->params.get("random_state"), Value(1234));
  EXPECT_EQ(reg->num_classes, Value(1));
  // The creator's entries win; a tree booster only picks the defaults.
  const auto three = make_model("GLMModelDefaultsQuick", context_, std::nullopt, std::nullopt,
                                {{"num_classes", 3}, {"booster", "gbtree"}, {"n_estimators", 200}});
  EXPECT_EQ(three->params.get("n_estimators"), Value(200));
  EXPECT_EQ(three->params.get("booster"), Value("gblinear"));
  EXPECT_EQ(three->num_classes, Value(3));
  EXPECT_THROW(make_model("GLMModelDefaultsQuick", context_), TypeError);
}

}  // namespace
}  // namespace vennelcore::models
