// The "lightgbm" family on XGBoost's hist booster: the parameter
// transcription and its worked examples, the full parameter set, the
// mapping onto the booster, golden fits of python3-xgboost with the mapped
// parameters (tests/tools/make_lgbm_fixtures.py), the rounds a prediction
// uses, and the fit in a real worker process.
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "models_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/lightgbm/booster_plan.h"
#include "vennelcore/models/lightgbm/full_params.h"
#include "vennelcore/models/lightgbm/library_model.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/lightgbm/reproducer.h"
#include "vennelcore/models/lightgbm/transcribe.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using json = nlohmann::json;

// The fixture is parsed once, on first use, and kept for the life of the process, so the returned
// reference stays valid for any test. An unknown name throws, which fails the test that asked for
// it; a file that cannot be read makes the parse throw.
const json& golden_case(const std::string& name) {
  static const json doc = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/lgbm_golden.json");
    return json::parse(in);
  }();
  for (const auto& c : doc["cases"])
    if (c["name"] == name) return c;
  throw std::runtime_error("no case " + name);
}

// JSON has no NaN, so a missing value is written as null in the fixture and turned back here.
std::vector<double> doubles(const json& a) {
  std::vector<double> out;
  for (const auto& v : a)
    out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

// The cells are a flat list, row by row, and the row count follows from the length: 10 cells with
// 2 columns give 5 rows. Values are narrowed to float, and the columns are named f0, f1 and so on,
// which the tests on column order rely on.
fk::Frame frame(const json& a, std::size_t cols) {
  const auto v = doubles(a);
  std::vector<float> f(v.begin(), v.end());
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(fk::NdArray::from_vector(f, v.size() / cols, cols), names);
}

fk::NdArray vec(const json& a) {
  return fk::NdArray::from_vector(doubles(a));
}

// Goes through text because the value type is built from the ordered JSON type and the fixture is
// held in the plain one. The plain type sorts its keys, so the resulting map has them in
// alphabetical order.
ValueMap value_map_of(const json& j) {
  return Value::from_json(nlohmann::ordered_json::parse(j.dump())).as_dict();
}

// The tolerance is relative for values beyond 1 and absolute below: at 1e-5 a wanted 200 may be
// off by 0.002 and a wanted 0.01 by 0.00001. With a tolerance of 0 the values must be equal, and a
// NaN on either side fails.
void expect_close(const fk::NdArray& got, const json& want, const std::string& what, double tol = 1e-5) {
  const auto w = doubles(want);
  ASSERT_EQ(got.size(), w.size()) << what;
  for (std::size_t i = 0; i < w.size(); ++i)
    ASSERT_NEAR(got.get(i), w[i], tol * std::max(1.0, std::fabs(w[i]))) << what << " at " << i;
}

// The two settings differ in the GPU build alone, so a difference in a record comes from that. The
// default of 256 bins shows up as 255 in the record.
const LgbTranscribeSettings kCpu{
    .have_gpu_lightgbm = false, .default_lightgbm_max_bin = 256, .min_max_bin = 32};
const LgbTranscribeSettings kGpu{
    .have_gpu_lightgbm = true, .default_lightgbm_max_bin = 256, .min_max_bin = 32};

// The record before completion: the keys the estimator's report adds are
// the named defaults, so a key the input did not imply is read from the
// completed record only where a test says so.
LgbTranscription transcribe(ValueMap in, const LgbTranscribeSettings& s = kCpu) {
  // The edits to the caller's map are lost here along with the local copy. Tests that look at the
  // map call the transcription directly.
  Value map = Value::dict(std::move(in));
  return transcribe_lightgbm_params(map, s);
}

class LgbModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    // A directory numbered per test keeps files of one test out of another's leftovers check.
    const auto dir = testing::scratch_dir() / ("lgb_" + std::to_string(counter_++));
    work_ = dir / "work";
    tmp_ = dir / "tmp";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(tmp_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", tmp_.string());
  }

  std::unique_ptr<LightGBMModel> make(ValueMap kw) const {
    return std::make_unique<LightGBMModel>(context_, std::nullopt, std::nullopt, kw);
  }

  // The patience is set in two places, the fit arguments and the model, because the fit goes by
  // the model's own. The validation pair is passed only together with a patience, as a validation
  // set without one fails an assertion.
  std::unique_ptr<LightGBMModel> fit_case(const json& c) const {
    auto m = make(value_map_of(c["model_params"]));
    const std::size_t p = c["cols"].get<std::size_t>();
    FitArgs args;
    if (!c["early_stopping_rounds"].is_null()) {
      args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], p), .y = vec(c["yv"])}};
      args.early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
      m->early_stopping_rounds = args.early_stopping_rounds;
    }
    if (!c["w"].is_null()) args.sample_weight = vec(c["w"]);
    m->fit(frame(c["X"], p), vec(c["y"]), args);
    return m;
  }

  // Lists the files a fit left directly in the work and temporary directories. Pool diagnostics
  // and the captured output and stack files of workers are expected to stay and are filtered out,
  // so an empty result means that the hand-off files were removed.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& d : {work_, tmp_})
      for (const auto& e : std::filesystem::directory_iterator(d)) {
        const std::string name = e.path().filename().string();
        const bool output =
            name.ends_with(".stdout") || name.ends_with(".stderr") || name.ends_with(".stack");
        if (name.rfind("pool_diagnostics_", 0) != 0 && !output) out.push_back(name);
      }
    return out;
  }

  static inline int counter_ = 0;
  std::filesystem::path work_, tmp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// --- transcription -----------------------------------------------------------

TEST(LgbTranscription, WorkedExamples) {
  {
    // One call has two results. The caller's map is edited in place and receives XGBoost's names,
    // while the returned record holds LightGBM's: binary:logistic in the one is binary in the
    // other. A two-class record has num_class 1, although the class count itself is reported as 2.
    Value map = Value::dict({{"num_classes", 2}});
    const LgbTranscription t = transcribe_lightgbm_params(map, kCpu);
    EXPECT_EQ(map.get("objective"), Value("binary:logistic"));
    EXPECT_EQ(map.get("eval_metric"), Value("logloss"));
    EXPECT_EQ(map.get("booster"), Value("lightgbm"));
    const Value& r = t.lightgbm_params;
    EXPECT_EQ(r.get("objective"), Value("binary"));
    EXPECT_EQ(r.get("num_class"), Value(1));
    EXPECT_EQ(r.get("max_bin"), Value(255));
    // The two seeds are the base seed plus 1 and plus 2, as the case with random_state 7 shows
    // further down with 8 and 9.
    EXPECT_EQ(r.get("feature_fraction_seed"), Value(43));
    EXPECT_EQ(r.get("bagging_seed"), Value(44));
    EXPECT_EQ(r.get("n_jobs"), Value(10));
    EXPECT_EQ(r.get("num_leaves"), Value(120));
    EXPECT_EQ(map.get("max_leaves"), Value(120));
    EXPECT_EQ(t.eval_metric, Value("binary"));
    EXPECT_FALSE(r.contains("metric"));
    EXPECT_FALSE(r.contains("early_stopping_rounds"));
    EXPECT_EQ(t.num_classes, Value(2));
  }
  {
    Value map = Value::dict({{"num_classes", 5}});
    const LgbTranscription t = transcribe_lightgbm_params(map, kCpu);
    EXPECT_EQ(map.get("objective"), Value("multi:softprob"));
    EXPECT_EQ(map.get("num_class"), Value(5));
    EXPECT_EQ(t.lightgbm_params.get("objective"), Value("multiclass"));
    EXPECT_EQ(t.lightgbm_params.get("num_class"), Value(5));
    EXPECT_EQ(t.eval_metric, Value("multi_logloss"));
  }
  struct Shape {
    ValueMap in;
    Value map_depth, map_leaves, record_depth, record_leaves;
  };
  // Serves as the default for absent keys and as the expected value for them. Where the expected
  // record depth is null, the comparison is left out.
  const Value none;
  // Depth and leaves are derived from one another. Depth 8 gives 2^8 = 256 leaves; 255 leaves give
  // depth 7, the whole part of log2, and then 2^7 = 128 leaves. Under lossguide the depth only
  // sets the leaves: 6 gives 64, and the limit itself becomes 0 in the map and -1 in the record. A
  // negative leaf count is treated as not given.
  for (const Shape& s : std::vector<Shape>{
           {{{"grow_policy", "depthwise"}, {"max_depth", 8}}, 8, 256, 8, 256},
           {{{"grow_policy", "lossguide"}, {"max_depth", 6}}, 0, 64, -1, 64},
           {{{"grow_policy", "depthwise"}, {"max_leaves", 255}}, 7, 128, 7, 128},
           // Both given: no normalisation, whatever the policy says.
           {{{"grow_policy", "depthwise"}, {"max_leaves", 31}, {"max_depth", 3}}, 3, 31, 3, 31},
           {{{"max_leaves", -5}, {"max_depth", 4}}, 4, 16, 4, 16},
           {{}, none, 120, none, 120},
       }) {
    // Each case needs a class count or an objective to get through, so one is added to a copy,
    // while the message shows the case as written.
    ValueMap in = s.in;
    in.set("num_classes", 1);
    Value map = Value::dict(in);
    const LgbTranscription t = transcribe_lightgbm_params(map, kCpu);
    const std::string what = py_repr(Value::dict(s.in));
    EXPECT_EQ(map.get("max_depth", none), s.map_depth) << what;
    EXPECT_EQ(map.get("max_leaves", none), s.map_leaves) << what;
    if (!s.record_depth.is_null()) {
      EXPECT_EQ(t.lightgbm_params.get("max_depth"), s.record_depth) << what;
    }
    EXPECT_EQ(t.lightgbm_params.get("num_leaves"), s.record_leaves) << what;
  }
  // The bin limit depends on the device: 1024 is cut to 255 on the GPU and becomes 1023, one less,
  // on the CPU. In the second call a GPU is asked for without a GPU build, and the record says
  // cpu.
  const LgbTranscription gpu =
      transcribe({{"num_classes", 1}, {"n_gpus", 1}, {"gpu_id", 3}, {"max_bin", 1024}}, kGpu);
  EXPECT_EQ(gpu.lightgbm_params.get("device_type"), Value("gpu"));
  EXPECT_EQ(gpu.lightgbm_params.get("gpu_device_id"), Value(3));
  EXPECT_EQ(gpu.lightgbm_params.get("gpu_platform_id"), Value(0));
  EXPECT_EQ(gpu.lightgbm_params.get("max_bin"), Value(255));
  const LgbTranscription cpu = transcribe({{"num_classes", 1}, {"n_gpus", 1}, {"max_bin", 1024}}, kCpu);
  EXPECT_EQ(cpu.lightgbm_params.get("device_type"), Value("cpu"));
  EXPECT_EQ(cpu.lightgbm_params.get("max_bin"), Value(1023));
}

TEST(LgbTranscription, ObjectivesSeedsVerbosityAndRemovals) {
  // The class count from the objective alone.
  for (const auto& [objective, classes] : std::vector<std::pair<std::string, std::int64_t>>{
           {"reg:linear", 1}, {"huber", 1}, {"binary:logistic", 2}, {"xentropy", 2}}) {
    // The record's num_class is 1 for regression and for two classes alike, so the number of
    // classes can be read only from the separate field.
    const LgbTranscription t = transcribe({{"objective", objective}});
    EXPECT_EQ(t.num_classes, Value(classes)) << objective;
    EXPECT_EQ(t.lightgbm_params.get("num_class"), Value(1)) << objective;
  }
  const LgbTranscription huber = transcribe({{"objective", "huber"}, {"num_classes", 1}});
  EXPECT_EQ(huber.lightgbm_params.get("objective"), Value("huber"));
  // No metric is derived when the caller names the objective, unlike the case with only
  // num_classes, where logloss or rmse is filled in.
  EXPECT_TRUE(huber.eval_metric.is_null());
  // A map with an objective keeps its metric; the record never has one.
  Value kept = Value::dict({{"objective", "binary:logistic"}, {"eval_metric", "auc"}});
  const LgbTranscription k = transcribe_lightgbm_params(kept, kCpu);
  EXPECT_EQ(kept.get("eval_metric"), Value("auc"));
  EXPECT_FALSE(k.lightgbm_params.contains("eval_metric"));

  const LgbTranscription quiet = transcribe({{"num_classes", 1}});
  EXPECT_EQ(quiet.lightgbm_params.get("verbose"), Value(-1));
  EXPECT_TRUE(quiet.silent);
  const LgbTranscription loud = transcribe({{"num_classes", 1}, {"silent", false}});
  EXPECT_EQ(loud.lightgbm_params.get("verbose"), Value(1));
  EXPECT_FALSE(loud.silent);
  const LgbTranscription seeded = transcribe({{"num_classes", 1}, {"random_state", 7}});
  EXPECT_EQ(seeded.lightgbm_params.get("feature_fraction_seed"), Value(8));
  EXPECT_EQ(seeded.lightgbm_params.get("bagging_seed"), Value(9));
  // The completion step adds the estimator's random_state (None): the map's one is gone.
  EXPECT_TRUE(seeded.lightgbm_params.get("random_state").is_null());

  // Some of these keys are handed over in fields of their own, such as the temporary directory and
  // the patience; others, such as gamma and tree_method, have no place in the record. The loop
  // below also checks the keys that the transcription itself works with, such as booster.
  const LgbTranscription moved = transcribe({{"num_classes", 1},
                                             {"tmp_dir", "/x/"},
                                             {"output_features_to_drop_more", Value::list({"a"})},
                                             {"early_stopping_rounds", 7},
                                             {"gamma", 0.1},
                                             {"tree_method", "hist"},
                                             {"n_lambda", 3},
                                             {"model_origin", "m"}});
  EXPECT_EQ(moved.tmp_dir, "/x/");
  EXPECT_EQ(moved.output_features_to_drop_more, std::vector<std::string>{"a"});
  EXPECT_EQ(moved.early_stopping_rounds, Value(7));
  for (const char* k :
       {"tmp_dir", "output_features_to_drop_more", "early_stopping_rounds", "gamma", "tree_method",
        "n_lambda", "model_origin", "n_gpus", "labels", "booster", "grow_policy"})
    EXPECT_FALSE(moved.lightgbm_params.contains(k)) << k;
}

TEST(LgbTranscription, BadInputFailsAndKeepsTheEditsMadeBeforeIt) {
  struct Bad {
    ValueMap in;
    std::string message;
    // The map as it must look after the failure. It shows how far the transcription came: the
    // booster name is written first, then the class count is settled, then the objective and
    // metric defaults follow, and the tree shape is checked last.
    ValueMap after;
  };
  const ValueMap regression_defaults{{"booster", "lightgbm"}, {"objective", "reg:linear"}, {"eval_metric", "rmse"}};
  // Takes the first map by value and writes the second over it, so the inputs stay as they are.
  // The texts of the maps are compared, which makes the order of keys count: the defaults have to
  // come after the given keys.
  const auto with = [](ValueMap m, const ValueMap& more) {
    for (const auto& [k, v] : more) m.set(k, v);
    return m;
  };
  const ValueMap depthwise{{"num_classes", 1}, {"grow_policy", "depthwise"}, {"max_leaves", 0}};
  // The map keeps the 0 it was given. The -1 named in the message belongs to the record.
  const ValueMap depth0{{"num_classes", 1}, {"max_depth", 0}, {"max_leaves", 0}};
  const ValueMap leaf1{{"num_classes", 1}, {"max_leaves", 1}};
  for (const Bad& b : std::vector<Bad>{
           {{}, "objective or num_classes is needed.", {{"booster", "lightgbm"}}},
           {{{"objective", "multiclass"}},
            "Must know the number of classes for multinomial classification.",
            {{"objective", "multiclass"}, {"booster", "lightgbm"}}},
           {{{"num_classes", -1}}, "self.classes invalid: -1", {{"num_classes", -1}, {"booster", "lightgbm"}}},
           {depthwise, "max_leaves must be at least 1 for grow_policy depthwise, got 0",
            with(depthwise, regression_defaults)},
           // max_depth 0 becomes -1, and 2 ** -1 is no leaf count.
           {depth0, "num_leaves must be at least 2, got 0.5 (max_depth -1)", with(depth0, regression_defaults)},
           {leaf1, "num_leaves must be at least 2, got 1 (max_depth None)", with(leaf1, regression_defaults)},
       }) {
    Value map = Value::dict(b.in);
    const std::string before = py_repr(map);
    try {
      transcribe_lightgbm_params(map, kCpu);
      ADD_FAILURE() << before;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), b.message) << before;
    }
    EXPECT_EQ(py_repr(map), py_repr(Value::dict(b.after))) << before;
  }
}

TEST(LgbTranscription, DerivedClassCountStays) {
  // Only the objective says it is a regression: the count stays 1 and the
  // estimator is the regressor.
  Value map = Value::dict({{"objective", "reg:linear"}});
  const LgbTranscription t = transcribe_lightgbm_params(map, kCpu);
  EXPECT_EQ(t.num_classes, Value(1));
  EXPECT_EQ(t.eval_metric, Value("rmse"));
}

// --- full parameters and the booster plan ------------------------------------

TEST(LgbFullParams, ReportMergedUnderTheRecord) {
  // Without any record the result is exactly the named parameters at their defaults, and the
  // objective among them is null.
  const Value empty = lightgbm_full_params(1, Value::dict());
  ASSERT_EQ(empty.size(), lightgbm_named_params().size());
  EXPECT_EQ(empty.get("num_leaves"), Value(31));
  EXPECT_EQ(empty.get("learning_rate"), Value(0.1));
  EXPECT_TRUE(empty.get("objective").is_null());
  // The record wins over the defaults, so 7 leaves replace 31, and a key the defaults do not know
  // is kept and comes first in the result. The merge builds a new map: the record still has its
  // two entries.
  const Value record = Value::dict({{"zeta", 1}, {"num_leaves", 7}});
  const Value full = lightgbm_full_params(3, record);
  EXPECT_EQ(record.size(), 2u);
  EXPECT_EQ(full.get("num_leaves"), Value(7));
  EXPECT_EQ(full.get("zeta"), Value(1));
  EXPECT_EQ(full.as_dict().item(0).first, Value("zeta"));
  EXPECT_THROW(lightgbm_full_params(1, Value()), TypeError);
}

TEST(LgbBoosterPlan, EveryRecordKeyHasARule) {
  // A record as the transcription leaves it, plus the keys the parameter
  // policy draws for the family.
  LgbTranscription t = transcribe({{"num_classes", 2},
                                   {"n_gpus", 0},
                                   {"max_depth", 6},
                                   {"grow_policy", "lossguide"},
                                   {"subsample_freq", 5},
                                   {"min_data_in_bin", 3},
                                   {"is_unbalance", true},
                                   {"rate_drop", 0.1},
                                   {"skip_drop", 0.5},
                                   {"max_drop", 50},
                                   {"scale_pos_weight", 1.0},
                                   {"max_delta_step", 0.0}});
  // A key counts as known if it is dropped, mapped or shared. A new key in the record that has no
  // rule fails here by name, instead of being silently ignored when the booster is set up.
  std::set<std::string> known;
  for (const auto& d : lightgbm_dropped_keys()) known.insert(std::string(d.key));
  for (const auto k : lightgbm_mapped_keys()) known.insert(std::string(k));
  for (const auto k : lightgbm_shared_keys()) known.insert(std::string(k));
  for (const auto& [k, v] : t.lightgbm_params.as_dict())
    EXPECT_TRUE(known.count(k.as_string())) << k.as_string();
  // A dropped key must state a reason, and it must not be mapped as well, since that would be two
  // contradicting rules for one key.
  for (const auto& d : lightgbm_dropped_keys()) {
    EXPECT_FALSE(std::string(d.why).empty());
    EXPECT_FALSE(known.count(std::string(d.key)) &&
                 std::count_if(lightgbm_mapped_keys().begin(), lightgbm_mapped_keys().end(),
                               [&](auto k) { return k == d.key; }))
        << d.key;
  }
}

TEST(LgbBoosterPlan, RulesOfTheMapping) {
  // The parameters are chosen so that their targets can be told apart: the 9 of min_child_samples
  // must arrive as min_child_weight and not the 1 given under that name, and bagging_seed 44 must
  // arrive as random_state.
  const Value base = lightgbm_full_params(1, Value::dict({{"objective", "regression"},
                                                          {"num_leaves", 40},
                                                          {"max_depth", -1},
                                                          {"min_child_samples", 9},
                                                          {"min_child_weight", 1},
                                                          {"subsample", 0.5},
                                                          {"subsample_freq", 0},
                                                          {"bagging_seed", 44},
                                                          {"n_jobs", 10},
                                                          {"min_split_gain", 0.2}}));
  // The last argument is the thread budget: it lowers n_jobs from 10 to 4, and without one the 10
  // stands. A depth of -1 becomes 0, the booster's way to say unlimited. The subsample of 0.5 is
  // left out because a frequency of 0 switches bagging off; the bagged case below turns it on.
  const LgbBoosterPlan p = lightgbm_booster_plan(base, 1, Value(), 4);
  EXPECT_FALSE(p.classifier);
  EXPECT_EQ(p.params.get("objective"), Value("reg:squarederror"));
  EXPECT_EQ(p.params.get("grow_policy"), Value("lossguide"));
  EXPECT_EQ(p.params.get("max_leaves"), Value(40));
  EXPECT_EQ(p.params.get("max_depth"), Value(0));
  EXPECT_EQ(p.params.get("min_child_weight"), Value(9.0));
  EXPECT_FALSE(p.params.contains("subsample"));
  EXPECT_EQ(p.params.get("reg_lambda"), Value(0.0));
  EXPECT_EQ(p.params.get("learning_rate"), Value(0.1));
  EXPECT_EQ(p.params.get("gamma"), Value(0.2));
  EXPECT_EQ(p.params.get("random_state"), Value(44));
  EXPECT_EQ(p.params.get("n_jobs"), Value(4));
  EXPECT_EQ(p.base_score, LgbBaseScore::mean);

  // Starts from a copy of the base parameters, as the later cases do, so that one case's objective
  // does not carry over into the next.
  Value huber = Value::dict(base.as_dict());
  huber.set("objective", "huber");
  huber.set("alpha", 1.5);
  // Huber is trained through a custom gradient, so the booster is given plain squared error and no
  // slope of its own. The alpha travels in the plan instead, and the metric name is translated to
  // mphe.
  const LgbBoosterPlan h = lightgbm_booster_plan(huber, 1, Value("huber"), std::nullopt);
  EXPECT_EQ(h.huber_alpha, 1.5);
  EXPECT_FALSE(h.params.contains("huber_slope"));
  EXPECT_EQ(h.params.get("objective"), Value("reg:squarederror"));
  EXPECT_EQ(h.custom, LgbCustomObjective::huber);
  EXPECT_EQ(h.params.get("min_child_weight"), Value(9.0));
  EXPECT_EQ(h.eval_metric, Value("mphe"));
  EXPECT_EQ(h.params.get("n_jobs"), Value(10));
  Value bagged = Value::dict(base.as_dict());
  bagged.set("subsample_freq", 1);
  EXPECT_EQ(lightgbm_booster_plan(bagged, 1, Value(), std::nullopt).params.get("subsample"), Value(0.5));
  // mape uses a custom gradient as well, but on top of the absolute error. It starts from the
  // median and has its leaves renewed after the trees are grown, as the plain absolute error just
  // below does.
  Value mape = Value::dict(base.as_dict());
  mape.set("objective", "mape");
  const LgbBoosterPlan pe = lightgbm_booster_plan(mape, 1, Value(), std::nullopt);
  EXPECT_EQ(pe.custom, LgbCustomObjective::mape);
  EXPECT_EQ(pe.params.get("objective"), Value("reg:absoluteerror"));
  EXPECT_TRUE(pe.renew_leaves);
  EXPECT_EQ(pe.base_score, LgbBaseScore::median);
  EXPECT_EQ(pe.params.get("min_child_weight"), Value(9.0));
  Value l1 = Value::dict(base.as_dict());
  l1.set("objective", "regression_l1");
  const LgbBoosterPlan a = lightgbm_booster_plan(l1, 1, Value(), std::nullopt);
  EXPECT_TRUE(a.renew_leaves);
  EXPECT_EQ(a.base_score, LgbBaseScore::median);
  EXPECT_EQ(a.params.get("min_child_weight"), Value(9.0));
  // The class count decides here: with 5 classes the plan is a multiclass one although the
  // record's objective still says regression.
  EXPECT_EQ(lightgbm_booster_plan(base, 5, Value("multi_logloss"), 2).params.get("objective"),
            Value("multi:softprob"));

  Value rank = Value::dict(base.as_dict());
  rank.set("objective", "lambdarank");
  // The inner block checks the message and throws again, so that the outer macro can still check
  // the type.
  EXPECT_THROW(
      try { lightgbm_booster_plan(rank, 1, Value(), std::nullopt); } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("objective 'lambdarank' is not supported"), std::string::npos);
        throw;
      },
      ValueError);
  EXPECT_THROW(lightgbm_xgb_metric("ndcg"), ValueError);

  double g = 0, hs = 0;
  // The arguments are the parameter, the prediction and the label. The residual is 3 - 1 = 2, the
  // gradient 0.5 * 2 / (2 + 0.5) = 0.4 and the hessian 0.25 / 2.5^2 = 0.04.
  lightgbm_custom_gradient(LgbCustomObjective::fair, 0.5, 3.0, 1.0, g, hs);
  EXPECT_DOUBLE_EQ(g, 0.5 * 2.0 / 2.5);
  EXPECT_DOUBLE_EQ(hs, 0.25 / 6.25);
  // mape: the sign weighted by 1 / max(1, |y|), hessian 1 (LightGBM's
  // min_child_samples then counts rows, as for the absolute error).
  lightgbm_custom_gradient(LgbCustomObjective::mape, 1.0, 1.0, -4.0, g, hs);
  EXPECT_DOUBLE_EQ(g, 0.25);
  EXPECT_DOUBLE_EQ(hs, 1.0);
  // Below a label of 1 the divisor stays 1, so the weight does not grow beyond 1 for small labels.
  // The prediction lies under the label, hence the minus sign.
  lightgbm_custom_gradient(LgbCustomObjective::mape, 1.0, 0.2, 0.5, g, hs);
  EXPECT_DOUBLE_EQ(g, -1.0);
  EXPECT_DOUBLE_EQ(hs, 1.0);
  // Its metric divides by max(1, |y|) too (the library's "mape" by |y|,
  // which a label of 0 makes infinite).
  const std::vector<float> label = {0.0f, 0.5f, -4.0f}, pred = {0.25f, 0.75f, 0.0f},
                           weight = {1.0f, 1.0f, 2.0f};
  // Row by row: 0.25 / 1, 0.25 / 1 and 4 / 4 = 1. With weights the last row counts twice and the
  // divisor is the sum of the weights, 1 + 1 + 2 = 4.
  EXPECT_DOUBLE_EQ(lightgbm_mape(pred, label, {}), (0.25 + 0.25 + 1.0) / 3);
  EXPECT_DOUBLE_EQ(lightgbm_mape(pred, label, weight), (0.25 + 0.25 + 2.0) / 4);
  // The metric in the record is used when no metric is passed. As the plan scores mape itself, the
  // booster's metric is left null. A metric passed explicitly, as in the last check, takes
  // precedence.
  const Value with_mape = Value::dict({{"objective", "regression"}, {"metric", "mape"}});
  const LgbBoosterPlan pm = lightgbm_booster_plan(with_mape, 1, Value(), std::nullopt);
  EXPECT_TRUE(pm.mape_metric);
  EXPECT_TRUE(pm.eval_metric.is_null());
  EXPECT_FALSE(lightgbm_booster_plan(with_mape, 1, Value("rmse"), std::nullopt).mape_metric);
  // huber: the residual clipped to +-alpha, hessian 1 however large it is.
  lightgbm_custom_gradient(LgbCustomObjective::huber, 1.5, 1.0, 0.5, g, hs);
  EXPECT_DOUBLE_EQ(g, 0.5);
  EXPECT_DOUBLE_EQ(hs, 1.0);
  lightgbm_custom_gradient(LgbCustomObjective::huber, 1.5, -1e5, 2e5, g, hs);
  EXPECT_DOUBLE_EQ(g, -1.5);
  EXPECT_DOUBLE_EQ(hs, 1.0);
}

// A price-like target (mean 250,000, sd about 100,000) from three features,
// 600 rows for training and 200 for evaluation.
struct UnscaledTarget {
  XgbMatrix X, Xv;
  fk::NdArray y, yv;
  // The evaluation labels once more as plain doubles, for the tests that compute errors or change
  // labels themselves.
  std::vector<double> yv_values;
};

UnscaledTarget unscaled_target() {
  // A small generator with a fixed start gives the same data on any platform, which the standard
  // distributions do not promise. Its state is shared by both calls below, so the evaluation rows
  // continue the sequence and are different from the training rows.
  std::uint64_t state = 12345;
  const auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 53 bits, as many as a double holds exactly, so the result lies in [0, 1).
    return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
  };
  const auto make = [&](std::size_t n, XgbMatrix& X, fk::NdArray& y, std::vector<double>& yvals) {
    std::vector<float> cells;
    yvals.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const double a = uniform(), b = uniform(), c = uniform();
      cells.insert(cells.end(), {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)});
      // The column c has no influence on the target and is pure distraction. The labels lie
      // between 85,000 and 425,000, so they are positive and far above 1, which the tests
      // weighting rows by 1 / |y| rely on.
      yvals.push_back(100000 + 250000 * a + 60000 * (b > 0.5) + 30000 * (uniform() - 0.5));
    }
    X = XgbMatrix::from_frame(fk::to_frame(fk::NdArray::from_vector(cells, n, 3), {"a", "b", "c"}));
    y = fk::NdArray::from_vector(yvals);
  };
  UnscaledTarget t;
  std::vector<double> ignored;
  make(600, t.X, t.y, ignored);
  make(200, t.Xv, t.yv, t.yv_values);
  return t;
}

double rmse(const fk::NdArray& pred, const std::vector<double>& y) {
  double s = 0;
  for (std::size_t i = 0; i < y.size(); ++i) s += (pred.get(i) - y[i]) * (pred.get(i) - y[i]);
  return std::sqrt(s / static_cast<double>(y.size()));
}

TEST(LgbBoosterPlan, RobustObjectivesTrainOnAnUnscaledTarget) {
  const UnscaledTarget t = unscaled_target();
  double mean = 0, sd = 0;
  // The standard deviation is taken over the evaluation labels because it is the error of
  // predicting their mean for all rows. Requiring less than half of it later rules out a nearly
  // constant model.
  for (double v : t.yv_values) mean += v / static_cast<double>(t.yv_values.size());
  for (double v : t.yv_values) sd += (v - mean) * (v - mean) / static_cast<double>(t.yv_values.size());
  sd = std::sqrt(sd);
  struct Case {
    const char* objective;
    double alpha;
  };
  // huber at LightGBM's own alpha: taken as an absolute threshold its steps
  // would be at most 0.09 a round, a constant prediction of prices.
  for (const Case& c : {Case{.objective = "regression", .alpha = 0.9}, Case{.objective = "mae", .alpha = 0.9},
                        Case{.objective = "huber", .alpha = 0.9}, Case{.objective = "huber", .alpha = 0.1},
                        Case{.objective = "mape", .alpha = 0.9}}) {
    SCOPED_TRACE(c.objective);
    Value record = Value::dict({{"objective", c.objective},
                                {"metric", c.objective},
                                {"alpha", c.alpha},
                                {"n_estimators", 500},
                                {"learning_rate", 0.1},
                                {"num_leaves", 15},
                                {"n_jobs", 2}});
    LgbLibraryModel m(record, 1);
    // Training may run 500 rounds but stops after 20 without progress. A best round beyond 20
    // therefore shows that the error went on falling and that the fit did not stall at the start.
    m.fit(t.X, t.y, LgbTrainArgs{.eval_set = XgbEvalSet{.X = t.Xv, .y = t.yv}, .early_stopping_rounds = 20});
    ASSERT_TRUE(m.best_iteration());
    // The robust objectives stopped within 1-3 rounds near the constant
    // prediction: full-median leaves overfitted at once, and the
    // pseudo-Huber hessian let no split through. mape moved every row by at
    // most the learning rate a round, from the unweighted median: a constant.
    EXPECT_GT(*m.best_iteration(), 20);
    const fk::Frame Xv = fk::to_frame(t.Xv.values, {"a", "b", "c"});
    EXPECT_LT(rmse(m.predict(Xv, {}), t.yv_values), 0.5 * sd);
  }
}

// A few rows are predicted on one thread (the library would start its whole
// team for a row) and more on the settings' threads again, with the same
// values either way.
TEST(LgbBoosterPlan, AFewRowsPredictOnOneThread) {
  const UnscaledTarget t = unscaled_target();
  LgbLibraryModel m(
      Value::dict({{"objective", "regression"}, {"n_estimators", 20}, {"num_leaves", 7}, {"n_jobs", 3}}), 1);
  m.fit(t.X, t.y, LgbTrainArgs{});
  // Reads the thread count out of the booster's saved configuration, where it is stored as text.
  // This is the value left by the last prediction, so each check has to follow directly on the
  // call it is about.
  const auto nthread = [&m] {
    const auto config = nlohmann::json::parse(m.xgb_booster().save_config());
    return config["learner"]["generic_param"]["nthread"].get<std::string>();
  };
  std::vector<float> cells;
  for (int i = 0; i < 1200; ++i)
    for (int j = 0; j < 3; ++j) cells.push_back(static_cast<float>((i * (j + 5)) % 101) / 101.0f);
  const fk::Frame many = fk::to_frame(fk::NdArray::from_vector(cells, 1200, 3), {"a", "b", "c"});
  const fk::NdArray all = m.predict(many, {});
  EXPECT_EQ(nthread(), "3");
  // The first and the last row, each predicted alone. Their values must equal those from the large
  // frame exactly, so switching the thread count may not change a result.
  for (std::int64_t row : {0, 1199}) {
    const fk::NdArray one = m.predict(many.rows(fk::Slice{.start = row, .stop = row + 1}), {});
    EXPECT_EQ(nthread(), "1");
    EXPECT_EQ(one.get(0), all.get(static_cast<std::size_t>(row)));
  }
  // Goes back to many rows after the single ones, to see that the reduced thread count does not
  // stick to the booster.
  EXPECT_EQ(m.predict(many, {}).to_doubles(), all.to_doubles());
  EXPECT_EQ(nthread(), "3");
}

TEST(LgbBoosterPlan, HuberFitFollowsTheTargetsScale) {
  // The same rows with the target in units and in 1e5 units: huber's
  // threshold moves with the target, so the fits agree up to the factor.
  const UnscaledTarget t = unscaled_target();
  std::vector<double> unit;
  for (std::size_t i = 0; i < t.y.size(); ++i) unit.push_back(t.y.get(i) / 1e5);
  const fk::NdArray y_unit = fk::NdArray::from_vector(unit);
  const fk::Frame Xv = fk::to_frame(t.Xv.values, {"a", "b", "c"});
  const auto fit = [&](const fk::NdArray& y) {
    LgbLibraryModel m(Value::dict({{"objective", "huber"},
                                   {"alpha", 0.9},
                                   {"n_estimators", 100},
                                   {"num_leaves", 7},
                                   {"n_jobs", 1}}),
                      1);
    // Trains on the features and rows of the outer data, so the two calls differ in the scale of
    // the target and nothing else. A single thread keeps the order of additions out of the
    // comparison.
    m.fit(t.X, y, LgbTrainArgs{});
    return m.predict(Xv, {});
  };
  const fk::NdArray big = fit(t.y), small = fit(y_unit);
  double spread_big = 0;
  for (std::size_t i = 0; i < t.yv_values.size(); ++i) {
    // The allowed difference is a thousandth of the label, about 250 for a price of 250,000. Exact
    // equality cannot be asked for, since the two targets round differently.
    EXPECT_NEAR(big.get(i), small.get(i) * 1e5, 1e-3 * t.yv_values[i]);
    spread_big = std::max(spread_big, std::fabs(big.get(i) - big.get(0)));
  }
  // Two constant fits would also agree up to the factor. The spread shows that the model
  // distinguishes the rows.
  EXPECT_GT(spread_big, 1e5);
}

TEST(LgbBoosterPlan, MapeIsScoredAsLightgbmScoresIt) {
  // The prices in millions, as a unit-box target holds them, and a label of
  // 0 among the evaluation rows: the library's own "mape" is infinite on
  // every round, so its first round would stand as the best.
  UnscaledTarget t = unscaled_target();
  std::vector<double> y;
  for (std::size_t i = 0; i < t.y.size(); ++i) y.push_back(t.y.get(i) * 1e-6);
  t.y = fk::NdArray::from_vector(y);
  // Scaled like this, the labels lie below 1, so the divisor max(1, |y|) is 1 for all of them and
  // the zero label can be scored like any other. The evaluation array is rebuilt afterwards,
  // because it holds the values from before the change.
  for (double& v : t.yv_values) v *= 1e-6;
  t.yv_values[0] = 0.0;
  t.yv = fk::NdArray::from_vector(t.yv_values);
  Value record = Value::dict({{"objective", "regression"},
                              {"metric", "mape"},
                              {"n_estimators", 300},
                              {"learning_rate", 0.1},
                              {"num_leaves", 15},
                              {"n_jobs", 2}});
  LgbLibraryModel m(record, 1);
  m.fit(t.X, t.y, LgbTrainArgs{.eval_set = XgbEvalSet{.X = t.Xv, .y = t.yv}, .early_stopping_rounds = 20});
  const Value history = m.estimator().evals_result().get(Value("validation_0"));
  ASSERT_TRUE(history.contains(Value("mape")));
  const Value& mape = history.get(Value("mape"));
  ASSERT_TRUE(m.best_iteration());
  EXPECT_GT(*m.best_iteration(), 20);
  // Predicts with the first round alone, so that the first entry of the training history can be
  // recomputed from outside. The values are narrowed to float below because the metric works on
  // floats.
  const fk::NdArray p = m.predict(fk::to_frame(t.Xv.values, {"a", "b", "c"}), {{"num_iteration", Value(1)}});
  std::vector<float> pred, label;
  for (std::size_t i = 0; i < t.yv_values.size(); ++i) {
    pred.push_back(static_cast<float>(p.get(i)));
    label.push_back(static_cast<float>(t.yv_values[i]));
  }
  EXPECT_NEAR(mape.at(0).as_double(), lightgbm_mape(pred, label, {}), 1e-6);
  EXPECT_TRUE(std::isfinite(mape.at(0).as_double()));
}

// The first label (in order) at which the weights reach half their total
// (exactly half: midway to the next).
double weighted_median(std::vector<std::pair<double, double>> value_weight) {
  // Sorts its own copy, so the caller's order is untouched. The list must not be empty, because
  // the last element is the fallback at the end.
  std::sort(value_weight.begin(), value_weight.end());
  double total = 0, below = 0;
  for (const auto& [v, w] : value_weight) total += w;
  for (std::size_t k = 0; k < value_weight.size(); ++k) {
    below += value_weight[k].second;
    // With four equal weights the second value reaches exactly half, and the result lies midway
    // between the second and the third. With three, the second value passes half and is returned
    // itself.
    if (below * 2 == total && k + 1 < value_weight.size())
      return 0.5 * (value_weight[k].first + value_weight[k + 1].first);
    if (below * 2 >= total) return value_weight[k].first;
  }
  return value_weight.back().first;
}

TEST(LgbBoosterPlan, RenewedLeavesAreTheLearningRateTimesTheWeightedResidualMedian) {
  const UnscaledTarget t = unscaled_target();
  std::vector<double> y;
  for (std::size_t i = 0; i < t.y.size(); ++i) y.push_back(t.y.get(i));
  struct Case {
    // The weight function is a plain function pointer, which the lambdas of the table convert to
    // because they capture nothing.
    const char* objective;
    double (*weight)(double y);
  };
  // mae: every row alike; mape: by 1 / |y|, so its start and leaves sit
  // lower than the absolute error's, at the small labels.
  for (const Case& c : {Case{.objective = "mae", .weight = [](double) { return 1.0; }},
                        Case{.objective = "mape", .weight = [](double v) { return 1.0 / std::fabs(v); }}}) {
    SCOPED_TRACE(c.objective);
    // One round with two leaves gives exactly two different predictions. Each is the start value
    // plus one leaf, so the leaf can be read off as the prediction minus the start.
    Value record = Value::dict({{"objective", c.objective},
                                {"n_estimators", 1},
                                {"learning_rate", 0.1},
                                {"num_leaves", 2},
                                {"n_jobs", 1}});
    LgbLibraryModel m(record, 1);
    m.fit(t.X, t.y, LgbTrainArgs{});
    const fk::NdArray pred = m.predict(fk::to_frame(t.X.values, {"a", "b", "c"}), {});
    std::vector<std::pair<double, double>> labels;
    for (double v : y) labels.emplace_back(v, c.weight(v));
    // The start value is the weighted median of all labels. For mape the weight 1 / |y| equals the
    // objective's 1 / max(1, |y|), as the labels are far above 1.
    const double base = weighted_median(labels);
    // prediction -> (residual, weight) of its rows
    std::map<float, std::vector<std::pair<double, double>>> leaves;
    for (std::size_t i = 0; i < y.size(); ++i)
      leaves[static_cast<float>(pred.get(i))].emplace_back(y[i] - base, c.weight(y[i]));
    ASSERT_EQ(leaves.size(), 2u);
    for (auto& [p, r] : leaves) {
      // Within float rounding of the weights' running sums: the neighbours.
      std::sort(r.begin(), r.end());
      const double at = weighted_median(r);
      // Looks up the median's place among the sorted residuals. The weight 0 in the search key
      // sorts before the positive weights, so the first entry with that value is found; for a
      // midpoint it is the upper of its two neighbours.
      const auto k = static_cast<std::size_t>(
          std::lower_bound(r.begin(), r.end(), std::pair<double, double>{at, 0.0}) - r.begin());
      // The indices are held inside the list at both ends. The leaf may lie between a tenth of the
      // lower and of the upper neighbour, with 1.0 to spare: near 250,000 neighbouring floats are
      // already 1/64 apart.
      const double lo = r[k == 0 ? 0 : k - 1].first, hi = r[std::min(k + 1, r.size() - 1)].first;
      EXPECT_GE(p - base, 0.1 * lo - 1.0);
      EXPECT_LE(p - base, 0.1 * hi + 1.0);
    }
  }
}

// --- the model -----------------------------------------------------------------

TEST_F(LgbModel, ConstructionAndDevices) {
  // The booster named by the caller is overwritten with the family's own name.
  auto m = make({{"n_gpus", 0}, {"num_classes", 3}, {"booster", "gbtree"}});
  EXPECT_EQ(m->params.get("booster"), Value("lightgbm"));
  EXPECT_EQ(m->lightgbm_params.get("objective"), Value("multiclass"));
  EXPECT_TRUE(m->has_pred_contribs());
  EXPECT_TRUE(m->has_output_margin());
  // The model's id is its own draw, not a piece of the base's uuid.
  EXPECT_TRUE(std::regex_match(m->id, std::regex("LGBM_[0-9a-f]{5}"))) << m->id;
  // The prefix LGBM_ has five characters, so the part after it is the drawn one that is compared
  // with the start of the uuid.
  EXPECT_NE(m->uuid.substr(0, 5), m->id.substr(5));
  EXPECT_NE(make({{"n_gpus", 0}, {"num_classes", 3}})->id, m->id);
  // The parameters lack n_gpus, which the model insists on.
  EXPECT_THROW(make({{"num_classes", 1}}), AssertionError);
  // No GPU build: switching to the GPU changes nothing.
  Value given = Value::dict({{"n_gpus", 2}, {"num_classes", 3}, {"booster", "lightgbm"}});
  const std::string before = py_repr(given), own = py_repr(m->params);
  m->switch_to_gpu(given);
  EXPECT_EQ(py_repr(given), before);
  EXPECT_EQ(py_repr(m->params), own);
  // Unlike the switch to the GPU, this one does its work in any build: the given map, the model's
  // own map, its counter and the record must all agree on no GPU.
  m->switch_to_cpu(given);
  EXPECT_EQ(given.get("n_gpus"), Value(0));
  EXPECT_EQ(m->params.get("n_gpus"), Value(0));
  EXPECT_EQ(m->lightgbm_params.get("device_type"), Value("cpu"));
  EXPECT_EQ(m->n_gpus, 0);
  EXPECT_TRUE(can_build_model_class("LightGBMModel"));
  EXPECT_TRUE(
      make_model("LightGBMModel", context_, std::nullopt, std::nullopt, {{"n_gpus", 0}, {"num_classes", 2}}));
  {
    testing::Settings off{{"enable_lightgbm_import", false}};
    EXPECT_EQ(utils::get_have_lightgbm_subprocess(), (utils::ProbeAnswer{}));
  }
  testing::Settings on{{"enable_lightgbm_import", true}};
  // The loader selected no build of its own, so neither build item is set.
  EXPECT_EQ(utils::get_have_lightgbm_subprocess(),
            (utils::ProbeAnswer{.available = true, .gpu = false, .cpu = false}));
}

// A switch whose transcription fails stops there: the model and the given
// map already ask for no GPU, the model has no record, its own map is as it was.
TEST_F(LgbModel, AFailedSwitchToTheCpuStopsWhereItFailed) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 3}});
  const std::string own = py_repr(m->params);
  // The map has neither an objective nor a class count, so the transcription gives up after
  // writing the booster name. That is why the text expected below has both the GPU count of 0 and
  // the booster.
  Value given = Value::dict({{"n_gpus", 2}});
  try {
    m->switch_to_cpu(given);
    FAIL() << "a map without a class count was transcribed";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "objective or num_classes is needed.");
  }
  EXPECT_EQ(py_repr(given), "{'n_gpus': 0, 'booster': 'lightgbm'}");
  EXPECT_EQ(m->n_gpus, 0);
  EXPECT_TRUE(m->lightgbm_params.is_null());
  EXPECT_EQ(py_repr(m->params), own);
}

// The base checks and completes the caller's parameters first; the family's
// name is written after them, so a refusal shows the parameters as given.
TEST_F(LgbModel, TheFamilyNameIsWrittenAfterTheBaseHasTheParameters) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 3}});
  std::vector<std::string> keys;
  // The keys are gathered in the order the map holds them, which is the order they were written
  // in. A position in this list thus tells which of two was written first.
  for (const auto& [k, v] : m->params.as_dict()) keys.push_back(k.as_string());
  const auto at = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  EXPECT_LT(at("gpu_id"), at("booster")) << py_repr(m->params);
  try {
    make({{"num_classes", 1}});
    FAIL() << "no n_gpus was accepted";
  } catch (const AssertionError& e) {
    // The refusal lists the parameters. Had the family name been written before the check, it
    // would show up in this message.
    EXPECT_EQ(std::string(e.what()).find("booster"), std::string::npos) << e.what();
  }
}

TEST_F(LgbModel, RoundsOfAPrediction) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  struct Case {
    std::int64_t best_ntree_limit;
    bool fast;
    std::int64_t want;
  };
  // A fast prediction uses one round less than the limit and at most 200: 150 gives 149 and 1000
  // gives 200. A normal one takes the limit as it is. With a limit of 1 the fast answer is 0,
  // which does not mean no rounds.
  for (const Case& c : std::vector<Case>{{1000, false, 1000},
                                         {1000, true, 200},
                                         {150, true, 149},
                                         // 0 asks for every round.
                                         {1, true, 0},
                                         {2, true, 1},
                                         {7, false, 7}}) {
    m->best_ntree_limit = c.best_ntree_limit;
    m->best_iterations = c.best_ntree_limit;
    EXPECT_EQ(m->num_iteration(c.fast), c.want) << c.best_ntree_limit << " " << c.fast;
  }
  // A limit of 0 and an unset limit are both refused, since neither comes from a finished fit.
  m->best_ntree_limit = 0;
  EXPECT_THROW(m->num_iteration(false), AssertionError);
  m->best_ntree_limit.reset();
  EXPECT_THROW(m->num_iteration(true), AssertionError);
}

TEST_F(LgbModel, GoldenFitsInProcess) {
  for (const char* name : {"binary", "multiclass", "regression", "fair", "regression_all_rounds"}) {
    SCOPED_TRACE(name);
    const json& c = golden_case(name);
    const auto m = fit_case(c);
    // The rounds the fixture predicts with; without early stopping the model
    // records one more than it trained, and a prediction still uses them all.
    const std::int64_t extra = c["early_stopping_rounds"].is_null() ? 1 : 0;
    EXPECT_EQ(*m->best_iterations, c["best_iterations"].get<std::int64_t>() + extra);
    EXPECT_EQ(m->best_ntree_limit, m->best_iterations);
    const fk::Frame Xt = frame(c["Xt"], 5);
    const std::string kind = c["kind"];
    const bool classifier = kind == "binary" || kind == "multi";
    // The second argument asks for the raw margin and the third for contributions. Classifiers are
    // asked through predict_proba for these, as their predict returns classes.
    expect_close(classifier ? m->predict_proba(Xt, true) : m->predict(Xt, true), c["margin"], "margin");
    expect_close(classifier ? m->predict_proba(Xt, false, true) : m->predict(Xt, false, true), c["contribs"],
                 "contribs", 1e-4);
    {
      // The strict checks compare the contributions with the raw margin.
      testing::Settings strict{{"hard_asserts", true}};
      expect_close(classifier ? m->predict_proba(Xt, false, true) : m->predict(Xt, false, true),
                   c["contribs"], "contribs under hard_asserts", 1e-4);
    }
    if (classifier) {
      expect_close(m->predict_proba(Xt), c["proba"], "proba");
      // Class labels have to match exactly, hence the tolerance of 0, while probabilities and
      // regression values are compared approximately.
      expect_close(m->predict(Xt), c["predict"], "predict", 0);
    } else {
      expect_close(m->predict(Xt), c["predict"], "predict");
    }
    EXPECT_EQ(m->lightgbm_params.get("device_type"), Value("cpu"));
    EXPECT_EQ(m->lightgbm_params.get("n_estimators"), m->params.get("n_estimators"));
  }
}

// The map records the threads the trees were grown on: the booster's n_jobs
// under the task's thread budget, and one for a fit too small to share them
// (the ensemble's parameter tables and print show it).
TEST_F(LgbModel, ParamsRecordTheThreadsTheFitRanOn) {
  // 25,000 rows of 4 columns: just large enough to share threads.
  std::vector<double> cells, labels;
  for (int i = 0; i < 25000; ++i) {
    for (int j = 0; j < 4; ++j) cells.push_back(static_cast<double>((i * (j + 3)) % 97));
    labels.push_back(static_cast<double>((i % 97) > 48));
  }
  const fk::Frame large = fk::to_frame(fk::NdArray::from_vector(cells, 25000, 4), {"a", "b", "c", "d"});
  const fk::Frame small = large.rows(fk::Slice{.start = 0, .stop = 500});
  struct Case {
    bool large;
    std::int64_t n_jobs;
    std::optional<std::int64_t> budget;
    std::int64_t recorded;
  };
  // The recorded number is the smaller of n_jobs and the budget: 2 under a budget of 1 gives 1,
  // under 4 it stays 2. A value of -1 takes the whole budget, here 3. The small frame has 2,000
  // cells and is fitted on one thread whatever the two say.
  for (const Case& k : {Case{.large = true, .n_jobs = 2, .budget = 1, .recorded = 1},
                        Case{.large = true, .n_jobs = 2, .budget = 4, .recorded = 2},
                        Case{.large = true, .n_jobs = -1, .budget = 3, .recorded = 3},
                        Case{.large = false, .n_jobs = 2, .budget = 4, .recorded = 1}}) {
    auto m = make({{"n_gpus", 0}, {"num_classes", 2}, {"n_estimators", 2}, {"n_jobs", k.n_jobs}});
    // The hook holds its own copy of the budget. It is process-wide state, so it is taken down
    // again right after the fit and before the result is checked.
    if (k.budget) set_thread_budget_hook([b = *k.budget] { return b; });
    const fk::Frame& X = k.large ? large : small;
    m->fit(X, fk::NdArray::from_vector(std::vector<double>(labels.begin(), labels.begin() + X.nrows())));
    set_thread_budget_hook(nullptr);
    EXPECT_EQ(m->params.get("n_jobs"), Value(k.recorded)) << k.large << " " << k.n_jobs;
  }
}

TEST_F(LgbModel, ImportanceAndSavedBytes) {
  const json& c = golden_case("binary");
  auto m = make(value_map_of(c["model_params"]));
  // A constant column no split can use gets a gain of 0.
  fk::Frame X = frame(c["X"], 5);
  // The sixth column is 1 in all rows. It must still have a row in the importance table, in the
  // order of the columns, with a gain of 0.
  X = fk::cbind({X, fk::to_frame(fk::NdArray::from_vector(std::vector<float>(X.nrows(), 1.0f), X.nrows(), 1),
                                 {"flat"})});
  m->fit(X, vec(c["y"]));
  // Without early stopping: the rounds trained plus one.
  EXPECT_EQ(m->best_iterations, m->params.get("n_estimators").as_int() + 1);
  // The estimator reports the rounds it really has, one less than the best_iterations checked just
  // before.
  EXPECT_EQ(m->get_lgb_model()->current_iteration(), m->params.get("n_estimators").as_int());
  const auto t = m->feature_importances.as_object<RawImportanceObject>();
  ASSERT_EQ(t->table.rows.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t->table.rows[i].fi, X.names()[i]);
    EXPECT_EQ(t->table.rows[i].fi_depth, 0);
  }
  EXPECT_GT(t->table.rows[0].gain, 0);
  EXPECT_EQ(t->table.rows[5].gain, 0);
  // The bytes rebuild an estimator that predicts the same.
  const auto back = LgbLibraryModel::from_bytes(*m->model_bytes);
  // Held separately because the model itself is moved into the save call below. This estimator is
  // needed afterwards as the standard for the loaded one.
  const auto live = m->get_lgb_model();
  const ValueMap kw{{"raw_score", true}};
  const fk::NdArray a = back->predict(X, kw), b = live->predict(X, kw);
  // The estimator restored from bytes has to give identical values, so nothing may be rounded on
  // the way through the saved form.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a.get(i), b.get(i));
  EXPECT_EQ(back->record().get("num_leaves"), live->record().get("num_leaves"));
  EXPECT_THROW(LgbLibraryModel::from_bytes("junk"), Error);
  // The model's saved form keeps the record and predicts the same.
  const std::string path = (work_ / "model.obj").string();
  // Copied before the model is moved away, since m is empty after the save.
  const std::string id = m->id;
  storage::save_obj(std::shared_ptr<MainModel>(std::move(m)), path);
  const auto loaded = storage::load_obj<std::shared_ptr<MainModel>>(path);
  // The file was written and read through the base type, so this also proves that the concrete
  // family survives the round trip.
  auto* l = dynamic_cast<LightGBMModel*>(loaded.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->lightgbm_params.get("num_leaves"), live->record().get("num_leaves"));
  EXPECT_EQ(l->id, id);
  EXPECT_EQ(l->feature_importances.as_object<RawImportanceObject>()->table.rows.size(), 6u);
  const fk::NdArray c2 = l->get_lgb_model()->predict(X, kw);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(c2.get(i), a.get(i));
  std::filesystem::remove(path);
}

TEST_F(LgbModel, EvalFramesAreMatchedByName) {
  const json& c = golden_case("binary");
  const auto ordered = fit_case(c);
  auto m = make(value_map_of(c["model_params"]));
  m->early_stopping_rounds = Value(5);
  const fk::Frame Xv = frame(c["Xv"], 5);
  FitArgs args;
  // The validation columns are handed over in reverse order. If they were matched by position, the
  // scores would be wrong and training would most likely stop at another round than in the ordered
  // fit.
  args.eval_set =
      std::vector<EvalPair>{EvalPair{.X = Xv.select({"f4", "f3", "f2", "f1", "f0"}), .y = vec(c["yv"])}};
  args.early_stopping_rounds = Value(5);
  m->fit(frame(c["X"], 5), vec(c["y"]), args);
  EXPECT_EQ(m->best_iterations, ordered->best_iterations);
  auto bad = make(value_map_of(c["model_params"]));
  fk::Frame renamed = Xv;
  renamed.rename("f4", "other");
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = renamed, .y = vec(c["yv"])}};
  try {
    bad->fit(frame(c["X"], 5), vec(c["y"]), args);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    // The message lists the validation columns, the training columns, the names only the
    // validation frame has and the names only the training frame has.
    EXPECT_EQ(
        std::string(e.what()),
        "fit col names mismatch: ['f0', 'f1', 'f2', 'f3', 'other'] ['f0', 'f1', 'f2', 'f3', 'f4'] ['other'] ['f4']");
  }
}

// The fit's patience is the model's own (from its parameters): a keyword of
// that name stops nothing. The pool's process-to-GPU map in the keywords
// names the GPU the record asks for.
TEST_F(LgbModel, TheFitTakesItsOwnPatienceAndThePoolsGpuMap) {
  const json& c = golden_case("binary");  // stops at 8 of 200 rounds with a patience of 5
  auto m = make(value_map_of(c["model_params"]));
  ASSERT_TRUE(m->early_stopping_rounds.is_null());
  const auto res = m->fit_lgb_from_dt_or_paths(
      {.X = frame(c["X"], 5),
       .y = vec(c["y"]),
       .eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}}},
      ValueMap{{"early_stopping_rounds", 5},
               {"worker_pids", Value::dict({{Value(static_cast<std::int64_t>(::getpid())), Value(3)}})}});
  ASSERT_TRUE(res.has_value());
  // All 200 rounds were trained, plus the one that is added without early stopping. Had the
  // keyword been heeded, the fit would have stopped near round 8.
  EXPECT_EQ(res->best_iterations, 201);
  // The map is keyed by process number. This process is assigned GPU 3 there, and the record takes
  // it over although the fit runs on the CPU.
  EXPECT_EQ(res->lightgbm_params.get("gpu_device_id"), Value(3));
}

// Under "global" locking an in-process fit without the "fit_model" marker
// gives its slots back, and its record still holds their allocation (a
// later release of it frees nothing).
TEST_F(LgbModel, AnUnmarkedFitsRecordKeepsItsReleasedAllocation) {
  testing::Settings global{{"gpu_locking_type", "global"}};
  const json& c = golden_case("binary");
  auto m = make(value_map_of(c["model_params"]));
  // The empty keywords are the point: without the marker the slots are given back when the fit
  // ends. The record and the model are then checked separately, because only the model's own
  // handle is cleared.
  const auto res = m->fit_lgb_from_dt_or_paths({.X = frame(c["X"], 5), .y = vec(c["y"])}, ValueMap{});
  ASSERT_TRUE(res.has_value());
  EXPECT_NE(res->acquired_gpus, nullptr);
  EXPECT_EQ(m->acquired_gpus, nullptr);
}

// A fit that writes its result file (a worker's) gives its slots back before
// it returns, the keep marker notwithstanding: the slot handle cannot travel
// in the file, whose allocation entry is none, so slots kept here would stay
// taken for good.
TEST_F(LgbModel, AResultFileFitGivesItsSlotsBackAndSendsNoAllocation) {
  testing::Settings global{{"gpu_locking_type", "global"}};
  struct Slots final : GpuSlots {
    explicit Slots(int* released) : released_(released) {}
    std::int64_t first_gpu_id() const override { return 0; }
    void release() override { ++*released_; }
    int* released_;
  };
  int released = 0;
  set_acquire_gpus_hook([&](std::int64_t, const auto&, const auto&, const auto&) {
    return std::make_unique<Slots>(&released);
  });
  // Takes the hook down on every way out, including a fatal check that leaves the test early. It
  // is declared after the counter and so destroyed before it, which matters because the hook
  // refers to that counter.
  struct HookReset {
    ~HookReset() { set_acquire_gpus_hook(nullptr); }
  } hook_reset;
  const json& c = golden_case("binary");
  auto m = make(value_map_of(c["model_params"]));
  const std::string result = (work_ / "model_slots").string();
  // With a path for the result the call returns nothing and writes the record to the file. The
  // marker that would keep the slots is set on purpose, to show that it does not count here.
  EXPECT_FALSE(m->fit_lgb_from_dt_or_paths({.model_path = result, .X = frame(c["X"], 5), .y = vec(c["y"])},
                                           ValueMap{{"fit_model", true}})
                   .has_value());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(m->acquired_gpus, nullptr);
  const Value record = storage::load_obj<Value>(result);
  // Of the eight entries the first is the estimator as bytes and the last is the allocation, which
  // has to be null.
  ASSERT_EQ(record.size(), 8u);
  EXPECT_TRUE(record.at(0).is_bytes());
  EXPECT_TRUE(record.at(7).is_null());
}

// A validation pair in files without a patience for early stopping fails the
// routine's assertion, after the validation files were read.
TEST_F(LgbModel, ValidationFilesWithoutPatienceFailTheAssertion) {
  const json& c = golden_case("binary");
  const std::string vX = (work_ / "validX_").string(), vy = (work_ / "validy_").string();
  storage::write_dataframe(frame(c["Xv"], 5), vX);
  storage::save_obj(ndarray_to_value(vec(c["yv"])), vy);
  auto m = make(value_map_of(c["model_params"]));
  try {
    // The model was built without a patience and none is set afterwards, while both validation
    // paths are given. The files exist and are readable, so the assertion is the first thing that
    // can fail.
    m->fit_lgb_from_dt_or_paths(
        {.X = frame(c["X"], 5), .y = vec(c["y"]), .valid_X_path = vX, .valid_y_path = vy}, ValueMap{});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(
        e.what(),
        "please pass early_stopping_rounds to constructor of model, since a validation set is given");
  }
}

TEST_F(LgbModel, BothTrialsFailWithTheSecondError) {
  // The transcription accepts lambdarank, but the booster plan refuses it. The fit therefore fails
  // in the same way on the second trial, and that error reaches the caller.
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}, {"objective", "lambdarank"}, {"n_estimators", 3}});
  const json& c = golden_case("regression");
  EXPECT_THROW(m->fit(frame(c["X"], 5), vec(c["y"])), ValueError);
  // The safer parameters of the second trial stay.
  EXPECT_EQ(m->lightgbm_params.get("subsample_freq"), Value(1));
  EXPECT_EQ(m->lightgbm_params.get("min_child_samples"), Value(1));
  EXPECT_EQ(m->lightgbm_params.get("min_data_in_bin"), Value(1));
  EXPECT_EQ(m->lightgbm_params.get("subsample"), Value(1.0));
  EXPECT_EQ(m->acquired_gpus, nullptr);
}

TEST_F(LgbModel, TextTargetPredictsItsLabels) {
  const json& c = golden_case("binary");
  const fk::NdArray y = vec(c["y"]);
  fk::NdArray::StrVec text;
  for (std::size_t i = 0; i < y.size(); ++i) text.emplace_back(y.get(i) > 0.5 ? "good" : "bad");
  auto m = make(value_map_of(c["model_params"]));
  m->fit(frame(c["X"], 5), fk::NdArray::from_strings(std::move(text)));
  // The text labels are sorted, so bad stands for class 0 and good for class 1. This matches the
  // numeric target, where good was made from the ones.
  EXPECT_EQ(m->labels, Value::list({"bad", "good"}));
  auto plain = make(value_map_of(c["model_params"]));
  plain->fit(frame(c["X"], 5), y);
  const fk::Frame Xt = frame(c["Xt"], 5);
  // The same data with a numeric target serves as the reference: a row predicted as 1 there must
  // come out as good here.
  const fk::NdArray labels = m->predict(Xt), classes = plain->predict(Xt);
  ASSERT_EQ(labels.size(), classes.size());
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(std::string(*labels.str_at(i)), classes.get(i) > 0.5 ? "good" : "bad");
}

// --- reproducers ----------------------------------------------------------------

TEST_F(LgbModel, ReproducersStayUnderTheExperimentTmpDir) {
  const json& c = golden_case("binary");
  const auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("lgb_", 0) == 0) out.push_back(e.path().string());
    }
    // A directory is listed in no fixed order. After sorting, the postfit file comes before the
    // prefit one, which the indices below rely on.
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    // Level 2: a successful fit removes its pairs.
    testing::Settings s{{"debug_tvnmodel_level", 2}};
    fit_case(c);
    EXPECT_TRUE(files().empty());
  }
  testing::Settings s{{"debug_tvnmodel_level", 3}};
  auto m = make(value_map_of(c["model_params"]));
  m->params.set("tmp_dir", "./");  // never the working directory of the process
  fit_case(c);
  const auto kept = files();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NE(kept[0].find("lgb_postfit_"), std::string::npos);
  EXPECT_NE(kept[1].find("lgb_prefit_"), std::string::npos);
  for (const auto& f : kept) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The files hold training data, so they must be readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  // A replay of either gives the same summary over the training and validation rows.
  const auto pre = replay_lightgbm_reproducer(kept[1]);
  const auto post = replay_lightgbm_reproducer(kept[0]);
  ASSERT_EQ(pre.size(), 8u);
  // The count is padded on the left to a width of 12, so three digits follow nine blanks. The 450
  // covers the training and the validation rows together.
  EXPECT_EQ(pre.front(), "count " + std::string(12 - 3, ' ') + "450");
  EXPECT_EQ(pre, post);
  EXPECT_THROW(replay_lightgbm_reproducer((work_ / "nothing").string()), Error);
  // Writing one never removes another: at this level every pair stays.
  const XgbMatrix X = XgbMatrix::from_frame(frame(c["Xt"], 5));
  const fk::NdArray y = fk::NdArray::zeros(fk::DType::float64, {X.rows()});
  for (int i = 0; i < 23; ++i)
    pickle_lightgbm(tmp_, {.which = "prefit", .lightgbm_params = Value::dict(), .X = &X, .y = &y});
  // The two files from the fit and the 23 written here.
  EXPECT_EQ(files().size(), 25u);
}

// --- workers -----------------------------------------------------------------

TEST_F(LgbModel, FitInWorkerGivesTheSameModel) {
  const json& c = golden_case("multiclass");
  const auto local = fit_case(c);
  testing::Settings s{{"xgb_in_subprocess", true}, {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  // The title belongs to the test process itself, which runs the fit, so it is remembered and put
  // back after the check.
  const std::string title = system::get_proctitle();
  auto remote = make(value_map_of(c["model_params"]));
  // Gives the model an estimator from before, to see that the worker's result replaces both forms:
  // the bytes are new and the live estimator is dropped.
  remote->model_bytes = local->model_bytes;  // an earlier fit's estimator
  remote->model = local->model;
  remote->early_stopping_rounds = Value(c["early_stopping_rounds"].get<std::int64_t>());
  FitArgs args;
  args.eval_set = std::vector<EvalPair>{EvalPair{.X = frame(c["Xv"], 5), .y = vec(c["yv"])}};
  args.early_stopping_rounds = remote->early_stopping_rounds;
  remote->fit(frame(c["X"], 5), vec(c["y"]), args);
  // The fit's own mark stays; the worker hand-off leaves nothing of its own.
  EXPECT_EQ(system::get_proctitle(), title + "-fit");
  system::set_proctitle(title);
  // The old estimator is gone: only the new bytes are there.
  EXPECT_EQ(remote->model, nullptr);
  EXPECT_EQ(remote->best_iterations, local->best_iterations);
  EXPECT_EQ(remote->optimal_n_estimators, remote->best_iterations);
  EXPECT_EQ(remote->feature_names_fitted, local->feature_names_fitted);
  EXPECT_TRUE(remote->feature_importances.is_object());
  EXPECT_TRUE(leftovers().empty()) << (leftovers().empty() ? "" : leftovers().front());
  const fk::Frame Xt = frame(c["Xt"], 5);
  // Predicts in a worker first and then, with the setting turned off, in this process from the
  // same bytes. The two results must be identical, not merely close.
  const fk::NdArray there = remote->predict_proba(Xt);
  expect_close(there, c["proba"], "worker proba");
  EXPECT_TRUE(leftovers().empty());
  testing::Settings off{{"xgb_in_subprocess", false}};
  const fk::NdArray here = remote->predict_proba(Xt);
  for (std::size_t i = 0; i < here.size(); ++i) EXPECT_EQ(here.get(i), there.get(i));
}

TEST_F(LgbModel, InProcessPoolForTheWorkerFit) {
  // The same hand-off through files, run by the in-process pool.
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"use_dummy_pool_lgbm_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  const json& c = golden_case("fair");
  const auto m = fit_case(c);
  EXPECT_EQ(*m->best_iterations, c["best_iterations"].get<std::int64_t>());
  // The result travels as bytes here too, so no live estimator is present even though no other
  // process was involved. The prediction below has to build one from the bytes.
  EXPECT_EQ(m->model, nullptr);
  EXPECT_TRUE(leftovers().empty()) << (leftovers().empty() ? "" : leftovers().front());
  testing::Settings off{{"xgb_in_subprocess", false}};
  expect_close(m->predict(frame(c["Xt"], 5)), c["predict"], "predict");
}

// The worker's fail protection takes the pool's stall time (cells over the
// reference cells times the reference time) unless the family asks for the
// wrapper's own limit.
Value route_task_keywords;
Value capture_task_keywords(const pools::TaskCall& call) {
  // Copied in depth, so that the keywords can be examined after the call is over.
  route_task_keywords = call.kwargs.deep_copy();
  return Value();
}
constexpr pools::TaskEntry kCaptureTasks[] = {VZ_TASK("test.capture_task_keywords", capture_task_keywords)};

TEST_F(LgbModel, TheWorkerTaskStallIsThePoolsWhenTheFamilyAsks) {
  pools::register_tasks(kCaptureTasks);
  // The in-process pool is essential here: in a real worker process the task would set that
  // process's variable and the test would see nothing.
  testing::Settings s{{"use_dummy_pool_lgbm_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9},
                      {"stalled_time_nrowscols_ref", 400000},
                      {"stalled_time_ref", 600.0}};
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  const fk::Frame X =
      fk::to_frame(fk::NdArray::from_vector(std::vector<double>(200, 1.0), 100, 2), {"a", "b"});
  const fk::NdArray y = fk::NdArray::from_vector(std::vector<double>(100, 0.5));
  for (const bool pool : {true, false}) {
    // Cleared before each run, so that keywords left over from the first one cannot satisfy the
    // checks of the second.
    route_task_keywords = Value();
    fit_in_worker(*m, X, y, FitArgs{}, ValueMap{}, system::get_proctitle(),
                  WorkerFit{.task = "test.capture_task_keywords",
                            .dummy_pool_setting = "use_dummy_pool_lgbm_fit",
                            .description = "capture",
                            .model_file_seed = Value(),
                            .adopt = [](const Value&) {},
                            .task_stall_is_pool_stall = pool});
    ASSERT_TRUE(route_task_keywords.is_dict());
    // The frame has 100 * 2 = 200 cells. The pool's rule gives 200 / 400000 * 600 = 0.3, the
    // wrapper's own 200 * 400000 / 600, about 133,333, so the two cannot be confused.
    EXPECT_DOUBLE_EQ(route_task_keywords.get("stalled_time_ref").as_double(),
                     pool ? 200.0 / 400000 * 600.0 : 200.0 * 400000 / 600.0)
        << pool;
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(LgbModel, FailedWorkerFitRestoresStateAndRemovesFiles) {
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"use_dummy_pool_lgbm_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9},
                      {"onetask_trials", 1}};
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}, {"objective", "lambdarank"}, {"n_estimators", 3}});
  // Stands for an earlier fit's result. The worker route clears the old estimator before it
  // starts, so a failure has to put these bytes back.
  m->model_bytes = "old";
  const json& c = golden_case("regression");
  // Caught by the base error type, since the failure comes through the pool and not directly from
  // the booster plan. With one trial set for the task, it is not repeated there.
  EXPECT_THROW(m->fit(frame(c["X"], 5), vec(c["y"])), Error);
  EXPECT_EQ(m->model_bytes, std::optional<std::string>("old"));
  EXPECT_FALSE(m->optimal_n_estimators.has_value());
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace vennelcore::models
