/*
 * Checks how backend tuning lists its candidate boosters, cuts their parameters down to cheap
 * trials and works through them until one scores. The fixture switches model families on or off
 * through settings, library flags and stub factories, then builds one argument set that tests pass
 * to backend_candidates or autotune_backend. A RecordingScorer takes the place of training: its
 * callback scores or throws by call number, and the recorded calls show what each trial was given.
 * Flags and factories live outside the fixture, so they are saved before a test changes them and
 * put back afterwards.
 */
#include "vennelcore/experiment/tuning/backend.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/recording_scorer.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"

namespace vennelcore::experiment {
namespace {

using testing::RecordingScorer;

// The order matters as much as the names: it is the order in which trials run. Tests index into
// it, for example 4 for "exact GPU" and 15 for "ftrl", so inserting an entry shifts those indices
// and the booster list further down.
const char* const kAll16[] = {"lightgbm GPU", "lightgbm CPU",   "lossguide GPU", "hist GPU",
                              "exact GPU",    "lossguide",      "hist",          "approx",
                              "exact",        "glm GPU",        "glm",           "rulefit GPU",
                              "rulefit",      "tensorflow GPU", "tensorflow",    "ftrl"};

class BackendTuningTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set("enable_target_encoding", Value(false));
    // Taken before a test body can call every_family_on(), so TearDown restores what the process
    // had at the start.
    saved_flags_ = models::library_flags();
  }
  void TearDown() override {
    // Resets only the classes recorded in installed_, leaving a factory that the build itself
    // registered untouched for later tests.
    for (const char* c : {"LightGBMModel", "RuleFitModel", "TensorFlowModel", "FTRLModel", "GLMModel"})
      if (installed_.count(c)) models::set_model_factory(c, nullptr);
    models::set_library_flags(saved_flags_);
    EngineTest::TearDown();
  }
  // Every family switched on, with factories for the families this build lacks.
  void every_family_on() {
    models::set_library_flags(
        {.have_tf = true, .have_gpu_tf = false, .have_lightgbm = true, .have_gpu_lightgbm = false});
    for (const char* c : {"LightGBMModel", "RuleFitModel", "TensorFlowModel", "FTRLModel", "GLMModel"}) {
      // A class that can already be built keeps its own factory and stays out of installed_, so
      // TearDown will not remove it.
      if (models::can_build_model_class(c)) continue;
      installed_.insert(c);
      // The stub only needs to be registered for the family to be offered. The recording scorer
      // builds no model through it, and a test that did would get this error.
      models::set_model_factory(
          c, [](auto, const auto&, auto, const auto&) -> std::unique_ptr<models::MainModel> {
            throw RuntimeError("not in this test");
          });
    }
    for (const char* k : {"enable_lightgbm", "enable_xgboost", "enable_glm", "enable_rulefit",
                          "enable_tensorflow", "enable_ftrl"})
      set(k, Value("on"));
    set("enable_lightgbm_import", Value(true));
    set("enable_tensorflow_import", Value(true));
  }
  // Leaves seven candidates, or four once disable_gpus is set: lossguide, hist, approx and exact,
  // in that order. The call counts in the failure tests rest on those four.
  void only_xgboost() {
    for (const char* k :
         {"enable_lightgbm", "enable_glm", "enable_rulefit", "enable_tensorflow", "enable_ftrl"})
      set(k, Value("off"));
    set("enable_xgboost", Value("on"));
  }
  BackendTuningArgs args() {
    BackendTuningArgs a;
    a.logger = log.logger;
    a.experiment_id = "exp1";
    a.shape = {100, 6};
    a.target = "y";
    a.col_dict = std::make_shared<genes::ColumnMap>(evolution::testing::small_columns());
    a.seed = 42;
    a.score_f = "RMSE";
    a.score_f_name = "RMSE";
    a.accuracy = 5;
    a.time_tolerance = 5;
    a.interpretability = 5;
    a.train_shape = genes::TrainShape{100, 5};
    a.kwargs.set("tmp_dir", path(""));
    return a;
  }
  static std::vector<std::string> names(const std::vector<BackendCandidate>& c) {
    std::vector<std::string> out;
    for (const auto& x : c) out.push_back(x.name);
    return out;
  }
  evolution::testing::CollectingLogger log;
  models::LibraryFlags saved_flags_;
  std::set<std::string> installed_;
};

TEST_F(BackendTuningTest, CandidatesFollowTheFamiliesAndTheGpuSwitch) {
  every_family_on();
  auto a = args();
  const auto all = backend_candidates(a);
  EXPECT_EQ(names(all), std::vector<std::string>(std::begin(kAll16), std::end(kAll16)));
  for (const auto& c : all) {
    // No GPU here: the "GPU" candidates carry CPU maps.
    EXPECT_EQ(c.param.get("n_gpus").as_int(), 0) << c.name;
    // Only these three carry tree_method as an override in update_param, kept apart from the base
    // param map; for the rest the key must be absent.
    const bool overridden = c.name == "exact GPU" || c.name == "approx" || c.name == "exact";
    EXPECT_EQ(c.update_param.contains("tree_method"), overridden) << c.name;
  }
  // Indices follow kAll16: 4 is "exact GPU", 0 is "lightgbm GPU" and 3 is "hist GPU".
  EXPECT_EQ(all[4].update_param.get("tree_method").as_string(), "gpu_exact");
  EXPECT_EQ(all[0].param.get("grow_policy").as_string(), "lossguide");
  EXPECT_EQ(all[3].param.get("grow_policy").as_string(), "depthwise");

  // Drops the seven names ending in "GPU", taking sixteen candidates down to nine without changing
  // the order of the others.
  a.disable_gpus = true;
  EXPECT_EQ(names(backend_candidates(a)),
            (std::vector<std::string>{"lightgbm CPU", "lossguide", "hist", "approx", "exact", "glm",
                                      "rulefit", "tensorflow", "ftrl"}));
}

TEST_F(BackendTuningTest, XgboostAloneAndTheDefaultBoosterFallback) {
  only_xgboost();
  EXPECT_EQ(names(backend_candidates(args())),
            (std::vector<std::string>{"lossguide GPU", "hist GPU", "exact GPU", "lossguide", "hist", "approx",
                                      "exact"}));

  // Nothing allowed: "dart" falls back to the XGBoost groups as "gbtree"; any
  // other default booster leaves no candidate.
  set("enable_xgboost", Value("off"));
  set("default_booster", Value("dart"));
  auto a = args();
  a.disable_gpus = true;
  const auto dart = backend_candidates(a);
  EXPECT_EQ(names(dart), (std::vector<std::string>{"lossguide", "hist", "approx", "exact"}));
  // The setting says "dart", but the candidate maps must carry "gbtree".
  for (const auto& c : dart) EXPECT_EQ(c.param.get("booster").as_string(), "gbtree");
  set("default_booster", Value("gblinear"));
  try {
    (void)backend_candidates(a);
    // FAIL() records the failure and returns rather than throwing, so the catch below cannot
    // swallow it.
    FAIL() << "no error";
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()), "No candidates for back end tuning");
  }
}

TEST_F(BackendTuningTest, TrialMapsAreCheapAndLeaveTheCandidateAlone) {
  // Starts at 500 so that both effects are visible: the returned map says 2, while the source map
  // still says 500 afterwards.
  const Value tree = Value::dict({{Value("booster"), Value("gbtree")}, {Value("n_estimators"), Value(500)}});
  const Value t = backend_trial_params(tree);
  EXPECT_EQ(t.get("n_estimators").as_int(), 2);
  EXPECT_EQ(t.get("early_stopping_rounds").as_int(), 2);
  EXPECT_FALSE(t.contains("min_data"));
  EXPECT_EQ(tree.get("n_estimators").as_int(), 500);
  // The input has no min_data keys, so the trial map must add them, and only for lightgbm: the
  // gbtree map above must lack min_data.
  const Value lgbm = backend_trial_params(Value::dict({{Value("booster"), Value("lightgbm")}}));
  EXPECT_EQ(lgbm.get("min_data").as_int(), 1);
  EXPECT_EQ(lgbm.get("min_data_in_bin").as_int(), 1);
  const Value tf = backend_trial_params(Value::dict({{Value("booster"), Value("tensorflow")}}));
  // Here the trial is shortened through a fraction of an epoch, and no n_estimators key may be
  // added.
  EXPECT_DOUBLE_EQ(tf.get("epochs").as_double(), 0.1);
  EXPECT_FALSE(tf.contains("n_estimators"));
}

TEST_F(BackendTuningTest, ScorerSeesEveryCandidateInOrderUntilOneScores) {
  every_family_on();
  // Every trial but the last fails: the scorer sees all sixteen, in order.
  RecordingScorer scorer([](std::size_t call, std::size_t, evolution::Individual& ind) {
    // Calls count from 0, so 0 to 14 throw and call 15, the ftrl candidate, is the first to score.
    if (call < 15) throw RuntimeError("trial " + std::to_string(call) + " failed");
    ind.set_score(0.25);
    ind.set_score_sd(0.01);
  });
  const auto r = autotune_backend(args(), scorer);
  ASSERT_EQ(scorer.calls.size(), 16u);
  // The booster expected for each kAll16 entry: the seven XGBoost tree variants all run as
  // "gbtree", and both glm entries run as "gblinear".
  const char* boosters[] = {"lightgbm", "lightgbm",   "gbtree",     "gbtree",   "gbtree",   "gbtree",
                            "gbtree",   "gbtree",     "gbtree",     "gblinear", "gblinear", "rulefit",
                            "rulefit",  "tensorflow", "tensorflow", "ftrl"};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto& c = scorer.calls[i];
    EXPECT_EQ(c.param.get("booster").as_string(), boosters[i]) << i;
    EXPECT_EQ(c.description, "backend tuning");
    EXPECT_EQ(c.tuning, utils::TuneLevel::SMALL);
    EXPECT_EQ(c.kwargs.get("experiment_id").as_string(), "exp1");
    ASSERT_EQ(c.population.size(), 1u);
  }
  EXPECT_EQ(scorer.calls[4].param.get("tree_method").as_string(), "gpu_exact");
  EXPECT_EQ(r.best_param.get("booster").as_string(), "ftrl");
  // The winning trial ran with n_estimators 2, as the next line confirms, but that setting must
  // not leak into the parameters handed back for real training.
  EXPECT_NE(r.best_param.get("n_estimators").as_int(), 2);
  EXPECT_EQ(scorer.calls[15].param.get("n_estimators").as_int(), 2);
  EXPECT_DOUBLE_EQ(r.best_score, 0.25);
  EXPECT_EQ(r.models_trained, 1);  // the failing passes raised before handing back counts
  EXPECT_TRUE(log.has("ftrl ran successfully."));
  EXPECT_TRUE(log.has("Failed models during backend auto-tuning (not critical unless all models fail):"));
  EXPECT_TRUE(log.has("Auto-tuning found optimal settings: ftrl"));
}

TEST_F(BackendTuningTest, FailuresFallBackOrEndTheTuning) {
  only_xgboost();
  // Shared by all the blocks below, each of which brings its own scorer so that call numbers start
  // again at 0.
  auto a = args();
  a.disable_gpus = true;
  {
    // A NaN score fails the trial but its counts stay; the next candidate wins
    // with its override in the answer and the trial settings out of it.
    RecordingScorer scorer([](std::size_t call, std::size_t, evolution::Individual& ind) {
      // Calls 0 and 1 (lossguide, hist) return NaN and call 2 (approx) scores 0.5, so the tuning
      // stops after three calls.
      ind.set_score(call < 2 ? std::nan("") : 0.5);
      auto desc = std::make_shared<transformers::DescMap>();
      desc->set("f", "d");
      ind.set_feature_desc(desc);
    });
    const auto r = autotune_backend(a, scorer);
    EXPECT_EQ(scorer.calls.size(), 3u);
    EXPECT_EQ(r.best_param.get("tree_method").as_string(), "approx");
    EXPECT_NE(r.best_param.get("n_estimators").as_int(), 2);
    EXPECT_EQ(r.models_trained, 3);
    // Each of the three trials reports the single feature "f". The counts are added up, so the
    // repeated name gives 3, not 1.
    EXPECT_EQ(r.features_survived, 3);
    // The override has to reach the returned individual as well as best_param, and the trial's
    // n_estimators must be gone from both.
    EXPECT_EQ(r.best_individual->special_parms().get("tree_method").as_string(), "approx");
    EXPECT_NE(r.best_individual->xgb_parms().get("n_estimators").as_int(), 2);
  }
  {
    // A failure whose stack merely passes transformer code falls back to the next candidate.
    RecordingScorer scorer([](std::size_t call, std::size_t, evolution::Individual& ind) {
      if (call == 0) {
        // The stack names a transformer pipeline while the message does not. A stack frame alone
        // must not count as a pipeline failure, so call 1 still runs.
        RuntimeError e("booster could not fit");
        e.set_stack_text(
            " 0# vennelcore::transformers::PipelineWrapper::fit at transformers/pipeline.cpp:12\n");
        throw e;
      }
      ind.set_score(0.5);
    });
    const auto r = autotune_backend(a, scorer);
    EXPECT_EQ(scorer.calls.size(), 2u);
    // "depthwise" identifies hist, the second candidate; the failed first one, lossguide, would
    // not give it.
    EXPECT_EQ(r.best_param.get("grow_policy").as_string(), "depthwise");
  }
  {
    // A failure of the feature pipeline ends the tuning at once.
    RecordingScorer scorer([](std::size_t, std::size_t, evolution::Individual&) {
      // No stack text is set here, so the exception itself has to mark the pipeline failure. It
      // must come out as the original ValueError, after a single call.
      throw ValueError("cannot fit Transformer NumCatTE");
    });
    EXPECT_THROW((void)autotune_backend(a, scorer), ValueError);
    EXPECT_EQ(scorer.calls.size(), 1u);
  }
  {
    // Every trial failing: the distinct reports (where each failure passed,
    // then its kind and message), once each, in the log and in the error.
    RecordingScorer scorer([](std::size_t, std::size_t, evolution::Individual&) {
      // All four candidates fail with the same stack and message, so their reports are identical
      // and the final error lists one entry, although the scorer was called four times.
      RuntimeError e("no fit");
      e.set_stack_text(" 0# vennelcore::models::XgbEstimator::fit at /usr/lib/libxgboost.so\n");
      throw e;
    });
    try {
      (void)autotune_backend(a, scorer);
      FAIL() << "no error";
    } catch (const Exception& e) {
      // The report's line break appears in the message as a backslash followed by n, because the
      // set of reports is printed with its strings quoted and escaped.
      EXPECT_EQ(std::string(e.what()),
                "No suitable modeling backend found. Please download the logs and contact Vennel "
                "support.\nExceptions:{' 0# vennelcore::models::XgbEstimator::fit at "
                "/usr/lib/libxgboost.so\\nRuntimeError: no fit'}");
    }
    EXPECT_TRUE(log.has(" 0# vennelcore::models::XgbEstimator::fit at /usr/lib/libxgboost.so"));
    EXPECT_EQ(scorer.calls.size(), 4u);
  }
  {
    // hard_asserts turns a tolerated failure into the end of the tuning.
    set("hard_asserts", Value(true));
    // This block comes last because hard_asserts stays on for the rest of the test, and the blocks
    // above need failures to be tolerated.
    RecordingScorer scorer([](std::size_t call, std::size_t, evolution::Individual& ind) {
      if (call == 0) throw RuntimeError("first fails");
      // A second call would score, so continuing past the first failure would return a result and
      // reach FAIL().
      ind.set_score(0.5);
    });
    try {
      (void)autotune_backend(a, scorer);
      FAIL() << "no error";
    } catch (const AssertionError& e) {
      // rfind with position 0 is a prefix test: only the start of the message is fixed, and the
      // failure report after it may vary.
      EXPECT_EQ(std::string(e.what()).rfind("Should not hit exception in backend tuning when testing: {'", 0),
                0u);
    }
  }
}

// A family's own settings are not looked at before the trials: a value its
// model would refuse fails that family's trial alone, in the trial.
TEST_F(BackendTuningTest, FamilySettingsAreLeftToTheirTrials) {
  every_family_on();
  set("params_lightgbm", Value("{'max_leaves': 1}"));
  // Every trial scores, so a throw could only come from the tuning's own handling of the lightgbm
  // setting. A non-empty call list then shows that the trials were reached.
  RecordingScorer scorer([](std::size_t, std::size_t, evolution::Individual& ind) { ind.set_score(0.5); });
  EXPECT_NO_THROW((void)autotune_backend(args(), scorer));
  EXPECT_FALSE(scorer.calls.empty());
}

}  // namespace
}  // namespace vennelcore::experiment
