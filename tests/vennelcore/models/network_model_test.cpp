// TensorFlowModel through the model base with the network library loaded:
// construction and its refusals, a regression and a binary fit with their
// predictions, the saved form predicting the same values, and the
// "one_shot" snapshot ensemble.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "models_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/networks/library.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/model.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

// A pipeline that leaves the features alone and trains on a tenth of the
// target, so its inverse multiplies by ten.
class TenthsTarget final : public FeaturePipeline {
 public:
  // Both the frame and the target come back unchanged, so the scaling sits entirely in
  // inverse_transform_target. The reload test attaches this pipeline to a model that is already
  // fitted, and there just transform and the inverse matter.
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y, ValueMap&) override {
    return {X, y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap&) override { return X; }
  // Works on a copy of the predictions as doubles and returns a new array, so a prediction of 0.5
  // becomes 5.
  fk::NdArray inverse_transform_target(const fk::NdArray& p) const override {
    std::vector<double> v = p.to_doubles();
    for (double& d : v) d *= 10;
    return fk::NdArray::from_vector(v);
  }
  std::vector<std::string> original_features() const override { return {"a", "b"}; }
  std::vector<std::string> transformed_features() const override { return {"a", "b"}; }
  std::string to_bytes() const override { return "tenths"; }
};

// Shared set-up for the network tests: each test gets a registered TensorFlowModel factory, a
// runtime context under the scratch directory, and helpers that build small deterministic data and
// cheap model settings.
class NetworkModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    register_tensorflow_model();
    context_ = system::RundriverRuntimeContext::make(testing::scratch_dir().string(), "e",
                                                     (testing::scratch_dir() / "tmp").string());
  }
  // Puts a null factory under the name that make() looks up, so the registration from SetUp does
  // not carry over into later tests.
  void TearDown() override { set_model_factory("TensorFlowModel", nullptr); }

  // Tries the real library and turns a std::exception into false, with the reason on stderr. Tests
  // that train call it first and skip themselves, so a machine without the library reports skips
  // rather than failures.
  static bool backend_loads() {
    try {
      (void)network_backend();
      return true;
    } catch (const std::exception& e) {
      std::cerr << "the network library did not load: " << e.what() << "\n";
      return false;
    }
  }

  // Builds through the model factory as production callers would, not through the class
  // constructor. Without an explicit n_gpus the model gets 0. The map is taken by value, so this
  // default does not leak into the caller's copy.
  std::unique_ptr<MainModel> make(ValueMap kw) {
    if (!kw.contains("n_gpus")) kw.set("n_gpus", 0);
    return make_model("TensorFlowModel", context_, std::nullopt, std::nullopt, kw);
  }

  // 400 rows: a signal, a noise column; the target follows the signal.
  static fk::Frame features(std::size_t n = 400) {
    // Closed formulas instead of random draws keep the data identical between calls: a stays
    // within -2 and 2, and b within -1 and 1.
    std::vector<double> a, b;
    for (std::size_t i = 0; i < n; ++i) {
      a.push_back(std::sin(static_cast<double>(i) * 0.37) * 2);
      b.push_back(std::cos(static_cast<double>(i) * 1.3));
    }
    return fk::Frame({{"a", fk::Column::from_vector(a)}, {"b", fk::Column::from_vector(b)}});
  }
  // Computes 3a + 10, so with a between -2 and 2 the target stays between 4 and 16. The clipping
  // bounds in the reload test and the 8 to 12 window in the validation test depend on this range.
  static fk::NdArray regression_y(const fk::Frame& X) {
    std::vector<double> y;
    for (std::size_t i = 0; i < X.nrows(); ++i) y.push_back(3 * X.column("a").get(i).as_double() + 10);
    return fk::NdArray::from_vector(y);
  }
  // Class 1 needs a strictly positive signal. Row 0 has sin(0) = 0 and therefore falls into class
  // 0.
  static fk::NdArray binary_y(const fk::Frame& X) {
    std::vector<double> y;
    for (std::size_t i = 0; i < X.nrows(); ++i) y.push_back(X.column("a").get(i).as_double() > 0 ? 1 : 0);
    return fk::NdArray::from_vector(y);
  }
  // Layers, batch size and random_state overwrite whatever the caller passed, while epochs and lr
  // are filled in just when absent. A test can thus ask for 3 epochs, but a layers entry given
  // here would be lost.
  static ValueMap small(ValueMap kw) {
    kw.set("layers", Value::list({16, 16}));
    kw.set("batch_size", 32);
    if (!kw.contains("epochs")) kw.set("epochs", 20);
    if (!kw.contains("lr")) kw.set("lr", 0.01);
    kw.set("random_state", 7);
    return kw;
  }

  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(NetworkModel, ConstructionAndRefusals) {
  auto m = make({{"num_classes", 1}, {"max_depth", 6}, {"booster", "gbtree"}});
  auto& tf = dynamic_cast<TensorFlowModel&>(*m);
  // The booster passed in was "gbtree": the constructor replaces it with the network's own name,
  // and drops the tree parameter max_depth instead of refusing it.
  EXPECT_EQ(tf.params.get("booster"), Value("tensorflow"));
  EXPECT_FALSE(tf.params.contains("max_depth"));
  // There is one rate per hidden layer plus one more, so four entries go with three default layers
  // and the 0.5 sits in the last slot.
  EXPECT_EQ(tf.settings.dropout_layers, (std::vector<double>{0, 0, 0, 0.5}));
  // The id is the prefix "TF_" followed by five more characters.
  EXPECT_EQ(tf.tf_id.size(), 8u);
  EXPECT_EQ(tf.tf_id.substr(0, 3), "TF_");
  EXPECT_EQ(m->pool_kind(), "TF");
  // The kind of refusal differs by setting: a layer width of 0 is a ValueError, while an
  // activation outside the accepted list is an AssertionError.
  EXPECT_THROW(make({{"num_classes", 1}, {"layers", Value::list({0})}}), ValueError);
  EXPECT_THROW(make({{"num_classes", 1}, {"activation", "swish"}}), AssertionError);
  EXPECT_THROW(make({}), ValueError);  // no class count
  vexo::VexoWriter writer;
  EXPECT_THROW(m->write_to_vexo(writer, vexo::VexoFrame{}), NotImplementedError);
}

TEST_F(NetworkModel, SessionConfigurationSettlesTheGpuIdAndSplitsTheThreads) {
  auto m = make({{"num_classes", 1}});
  auto& tf = dynamic_cast<TensorFlowModel&>(*m);
  // Both switches must be off for the worker count to matter. A reproducible run would give 1
  // thread whatever the workers, and with all cores on the socket count divides instead, so the
  // expected 1 below would prove nothing or come from another path.
  testing::Settings debug{
      {"debug_print", true}, {"reproducible", false}, {"tensorflow_use_all_cores", false}};
  ValueMap kw;
  kw.set("max_workers", 1000000);
  ::testing::internal::CaptureStdout();
  tf.set_tf_config(kw, utils::DataShape{10, 2}, std::nullopt);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The base's GPU assignment runs on every configuration, with its line.
  EXPECT_NE(out.find("setting TensorFlowModel gpu_id=0 from kwargs"), std::string::npos) << out;
  ASSERT_TRUE(tf.tf_config);
  EXPECT_EQ(tf.tf_config->intra_op_parallelism_threads, 1);  // the budget split a million ways, raised to 1
  // With n_gpus at 0 from make(), the session lists a single CPU device and no GPU entry.
  EXPECT_EQ(tf.tf_config->device_count, (std::map<std::string, std::int64_t>{{"CPU", 1}}));
  // A worker count that divides nothing is refused, not taken as 1.
  kw.set("max_workers", 0);
  EXPECT_THROW(tf.set_tf_config(kw, std::nullopt, std::nullopt), ZeroDivisionError);
  // Text is not converted, even when it reads as a number, so "4" is a type error rather than four
  // workers.
  kw.set("max_workers", "4");
  EXPECT_THROW(tf.set_tf_config(kw, std::nullopt, std::nullopt), TypeError);
}

TEST_F(NetworkModel, RowWeightsAreAcceptedAndNotUsed) {
  if (!backend_loads()) GTEST_SKIP() << "the network library did not load";
  const fk::Frame X = features(120);
  const fk::NdArray y = regression_y(X);
  std::vector<double> w(X.nrows());
  // Every third row weighs 5000 times as much as the others (50 against 0.01), so a fit that used
  // the weights would be expected to end in visibly different predictions.
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = i % 3 == 0 ? 50.0 : 0.01;
  const fk::NdArray weights = fk::NdArray::from_vector(w);
  // Builds a fresh model per call with the same random_state of 7 and the same three epochs, which
  // leaves the weights as the one difference between the two runs.
  const auto predictions = [&](FitArgs args) {
    auto m = make(small({{"num_classes", 1}, {"epochs", 3}}));
    m->fit(X, y, std::move(args));
    return m->predict(X);
  };
  const fk::NdArray plain = predictions(FitArgs{.eval_set = std::vector<EvalPair>{{X, y}}});
  // Weights go in for the training rows and for the evaluation pair, so both routes are covered.
  const fk::NdArray weighted =
      predictions(FitArgs{.sample_weight = weights,
                          .eval_set = std::vector<EvalPair>{{X, y}},
                          .sample_weight_eval_set = std::vector<fk::NdArray>{weights}});
  ASSERT_EQ(plain.size(), weighted.size());
  // The comparison is exact, with no tolerance: even a small influence of the weights fails it. It
  // also relies on two equally seeded fits giving the same values.
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain.get(i), weighted.get(i)) << i;
}

// The validation generator refits the target's unit box on its own target:
// a regression fit with a validation pair keeps that pair's range and
// clips its predictions to it; without one, the training target's range.
TEST_F(NetworkModel, ARegressionKeepsTheTargetRangeOfItsValidationPair) {
  if (!backend_loads()) GTEST_SKIP() << "the network library did not load";
  const fk::Frame X = features(120);
  const fk::NdArray y = regression_y(X);
  std::vector<std::int64_t> rows;
  std::vector<double> vy;
  for (std::size_t i = 0; i < X.nrows(); ++i) {
    const double v = y.get(i);
    // Keeps the rows whose target lies strictly inside the middle third of 4 to 16. The validation
    // range is then clearly narrower than the training range, which the comparisons at the end
    // need.
    if (v > 8 && v < 12) {
      rows.push_back(static_cast<std::int64_t>(i));
      vy.push_back(v);
    }
  }
  ASSERT_GT(rows.size(), 4u);
  const fk::Frame VX = X.rows(std::span<const std::int64_t>(rows));
  // The bounds are taken from the kept values and not from 8 and 12, because the range is fitted
  // on the values present, and the window's limits themselves are excluded.
  const double lo = *std::min_element(vy.begin(), vy.end()), hi = *std::max_element(vy.begin(), vy.end());
  auto m = make(small({{"num_classes", 1}, {"epochs", 2}}));
  m->fit(X, y, FitArgs{.eval_set = std::vector<EvalPair>{{VX, fk::NdArray::from_vector(vy)}}});
  const auto& tf = dynamic_cast<const TensorFlowModel&>(*m);
  EXPECT_EQ(tf.target_preproc.min, lo);
  EXPECT_EQ(tf.target_preproc.max, hi);
  // Predicts on the full frame, including rows whose true target is below lo or above hi. Those
  // rows make the clipping visible, since a validation-only prediction could stay inside the range
  // by itself.
  const fk::NdArray p = m->predict(X);
  for (std::size_t i = 0; i < p.size(); ++i) {
    ASSERT_GE(p.get(i), lo) << i;
    ASSERT_LE(p.get(i), hi) << i;
  }
  // The same settings without a validation pair: the range now comes from all 120 training targets
  // and has to reach past the window on both sides.
  auto plain = make(small({{"num_classes", 1}, {"epochs", 2}}));
  plain->fit(X, y, FitArgs{});
  const auto& all = dynamic_cast<const TensorFlowModel&>(*plain);
  EXPECT_LT(*all.target_preproc.min, lo);
  EXPECT_GT(*all.target_preproc.max, hi);
}

TEST_F(NetworkModel, AFitOfNoEpochsIsRefusedBeforeTraining) {
  if (!backend_loads()) GTEST_SKIP() << "the network library did not load";
  const fk::Frame X = features(50);
  // The cap is in force while the model is constructed, where epochs is worked out: 20 asked for
  // and at most 0 allowed gives 0.
  testing::Settings capped{{"tensorflow_max_epochs", 0}};
  for (const char* strategy : {"one_shot", "1cycle", "reduce"}) {
    auto m = make(small({{"num_classes", 1}, {"strategy", strategy}}));  // the cap makes 0 epochs
    // Construction accepts the zero and the refusal comes from fit, so both halves are checked
    // separately for each strategy.
    EXPECT_EQ(dynamic_cast<TensorFlowModel&>(*m).settings.epochs, 0);
    try {
      m->fit(X, regression_y(X));
      ADD_FAILURE() << strategy;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "TF epochs is <=0") << strategy;
    }
  }
}

TEST_F(NetworkModel, LibraryFlagComesFromTheProbeOnceTheSettingsLetTheFamilyIn) {
  // Clears the probe first, because an answer kept from earlier in the process would hide the
  // calls counted below. The flags are then saved for the restore at the end.
  set_network_probe(nullptr);
  const LibraryFlags old = library_flags();
  int calls = 0;
  std::optional<bool> answer;
  // The probe refers to calls and answer by reference, so changing answer between reads changes
  // what the next question would get. It must be removed before those locals go out of scope.
  set_network_probe([&] {
    ++calls;
    return answer;
  });
  EXPECT_FALSE(library_flags().have_tf);  // no answer yet: asked again later
  answer = true;
  EXPECT_TRUE(library_flags().have_tf);
  answer = false;
  EXPECT_TRUE(library_flags().have_tf);  // the first answer is kept
  // The first read got no answer and the second got true. The reads after that were served from
  // the kept answer, so the count stops at 2.
  EXPECT_EQ(calls, 2);
  // The probe decides the network flag alone; the flag of another library keeps the value it had
  // before.
  EXPECT_EQ(library_flags().have_lightgbm, old.have_lightgbm);
  set_network_probe(nullptr);
  set_library_flags(old);
}

TEST_F(NetworkModel, LibrarySetUpQuietsItsLoggingAndShowsItsVersionInDebugOutput) {
  // The value is copied into a string straight away because later setenv calls may invalidate the
  // pointer getenv returned. Afterwards the pointer serves just to tell a variable that was set,
  // even to empty, from one that was unset.
  const char* before = std::getenv("TF_CPP_MIN_LOG_LEVEL");
  const std::string kept = before ? before : "";
  {
    testing::Settings quiet{{"debug_print", false}};
    ::testing::internal::CaptureStdout();
    network_library_setup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "3");
  }
  // Set-up in debug mode is checked only if the library loads, since the expected text contains
  // the version reported by the loaded backend.
  if (backend_loads()) {
    testing::Settings debug{{"debug_print", true}};
    ::testing::internal::CaptureStdout();
    network_library_setup();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "0");
    const auto begin = out.find("BEGIN: import tf models");
    const auto version = out.find("Imported tensorflow version: " + network_backend().version());
    const auto end = out.find("END: import tf models");
    EXPECT_NE(begin, std::string::npos) << out;
    // npos is the largest size_t, so a comparison with a missing end line would pass by accident.
    // The separate npos checks on begin and end close that gap, and a missing version line then
    // fails the comparison with end.
    EXPECT_LT(begin, version) << out;
    EXPECT_LT(version, end) << out;
    EXPECT_NE(end, std::string::npos) << out;
  }
  // The callbacks' part loads nothing: its lines show whether or not the
  // library loads.
  {
    testing::Settings quiet{{"debug_print", false}};
    ::testing::internal::CaptureStdout();
    network_callbacks_setup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "3");
  }
  {
    testing::Settings debug{{"debug_print", true}};
    ::testing::internal::CaptureStdout();
    network_callbacks_setup();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(std::getenv("TF_CPP_MIN_LOG_LEVEL"), "0");
    // This text must come before the four import lines: its position is where the search below
    // starts.
    std::size_t at = out.find("(False, False)");
    EXPECT_NE(at, std::string::npos) << out;
    for (const char* line : {"BEGIN: import tf keras", "END: import tf keras", "BEGIN: import keras keras",
                             "END: import keras keras"}) {
      // Each search starts at the previous hit, so the loop checks order as well as presence.
      // After a miss it starts again from 0, and the remaining lines are still reported
      // individually.
      const std::size_t next = out.find(line, at == std::string::npos ? 0 : at);
      EXPECT_NE(next, std::string::npos) << line << "\n" << out;
      at = next;
    }
  }
  // Restores the environment for later tests, keeping a variable that was empty distinct from one
  // that did not exist.
  if (before)
    ::setenv("TF_CPP_MIN_LOG_LEVEL", kept.c_str(), 1);
  else
    ::unsetenv("TF_CPP_MIN_LOG_LEVEL");
}

TEST_F(NetworkModel, RegressionAndBinaryFitPredictAndReload) {
  if (!backend_loads()) GTEST_SKIP() << "the network library did not load";
  const fk::Frame X = features();
  {
    // This regression model is used throughout the block: fitted, scored, saved, reloaded and then
    // given a pipeline. The steps therefore build on each other and cannot be reordered.
    auto m = make(small({{"num_classes", 1}}));
    const fk::NdArray y = regression_y(X);
    {
      testing::Settings debug{{"debug_print", true}};
      ::testing::internal::CaptureStdout();
      m->fit(X, y);
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find("Features for TensorFlow model: ['a', 'b']"), std::string::npos) << out;
    }
    {
      // Without the debug console the feature list is shown nowhere.
      auto quiet = make(small({{"num_classes", 1}}));
      testing::Settings s{{"debug_print", false}, {"log_level", 1}};
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      quiet->fit(X, y);
      const std::string out =
          ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(out.find("Features for TensorFlow model"), std::string::npos) << out;
    }
    const fk::NdArray p = m->predict(X);
    ASSERT_EQ(p.size(), X.nrows());
    // The extreme starting values guarantee that the first prediction replaces both lo and hi.
    double err = 0, lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < p.size(); ++i) {
      err += std::abs(p.get(i) - y.get(i));
      lo = std::min(lo, p.get(i));
      hi = std::max(hi, p.get(i));
    }
    EXPECT_LT(err / static_cast<double>(p.size()), 1.0);  // the target spans 12
    EXPECT_GE(lo, 4.0 - 1e-9);                            // clipped to the training range
    EXPECT_LE(hi, 16.0 + 1e-9);
    // A frame of no rows leaves the batch generator nothing to serve.
    try {
      (void)m->predict(X.rows(std::vector<std::int64_t>{}));
      ADD_FAILURE() << "a frame of no rows was scored";
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find("the batch generator holds no rows"), std::string::npos)
          << e.what();
    }
    auto& tf = dynamic_cast<TensorFlowModel&>(*m);
    // Without an evaluation set the best iteration is simply the full 20 epochs that small() asks
    // for.
    EXPECT_EQ(tf.best_iterations, 20);
    const RawImportance& imp = m->feature_importances.as_object<RawImportanceObject>()->table;
    ASSERT_EQ(imp.rows.size(), 2u);
    EXPECT_EQ(imp.rows[0].gain, 1.0);  // the signal leads

    // The saved form rebuilds the network and predicts the same values.
    const std::string bytes = storage::dumps_obj(std::shared_ptr<MainModel>(std::move(m)));
    // The model was moved into a temporary shared pointer for the dump, so m is empty and tf and
    // imp must not be used from here on.
    auto back = storage::load_obj_bytes<std::shared_ptr<MainModel>>(bytes);
    // Drops a live network if there is one, so that the next prediction has to rebuild it from the
    // saved state.
    back->model = nullptr;
    fk::NdArray q;
    {
      // The network held only as bytes is rebuilt on a CPU-only session
      // (the one start-up registers).
      install_cpu_session();
      testing::Settings debug{{"debug_print", true}, {"enable_tensorflow_import", true}};
      const auto predicted = [&](fk::NdArray& into) {
        ::testing::internal::CaptureStdout();
        // The capture must be closed on the failing path too. Google Test allows one stdout
        // capturer at a time, and an open one would abort the next capture and hide the real
        // error, which is passed on afterwards.
        try {
          into = back->predict(X);
        } catch (...) {
          (void)::testing::internal::GetCapturedStdout();
          throw;
        }
        return ::testing::internal::GetCapturedStdout();
      };
      const std::string out = predicted(q);
      const std::string pid = std::to_string(::getpid());
      // The position found here is the starting point of the next search, so the session line has
      // to appear after the predict line. That is why its absence ends the test with an ASSERT.
      const auto predict_line = out.find("TensorFlow TensorFlowModel predict: pid=" + pid);
      ASSERT_NE(predict_line, std::string::npos) << out;
      EXPECT_NE(out.find("Creating tf cpu session: pid = " + pid, predict_line), std::string::npos) << out;
      // A model whose network is present makes no session.
      fk::NdArray again;
      // The first prediction left the rebuilt network in the model, so a second one finds it
      // there.
      EXPECT_EQ(predicted(again).find("Creating tf cpu session"), std::string::npos);
    }
    for (std::size_t i = 0; i < p.size(); ++i) ASSERT_NEAR(q.get(i), p.get(i), 1e-6);
    // The network has no margin: asked for one, a prediction still goes
    // back through the pipeline's target transform.
    back->pipeline = std::make_shared<TenthsTarget>();
    // p was predicted before the pipeline was attached, so it is the unscaled reference and the
    // new values should be ten times as large.
    const fk::NdArray scaled = back->predict(X);
    const fk::NdArray margin = back->predict(X, true);
    for (std::size_t i = 0; i < p.size(); ++i) {
      ASSERT_NEAR(scaled.get(i), 10 * p.get(i), 1e-3);  // float32 outputs
      ASSERT_EQ(margin.get(i), scaled.get(i));
    }
  }
  {
    auto m = make(small({{"num_classes", 2}, {"labels", Value::list({0, 1})}, {"strategy", "1cycle"}}));
    const fk::NdArray y = binary_y(X);
    m->fit(X, y, FitArgs{.eval_set = std::vector<EvalPair>{{X, y}}});
    const fk::NdArray proba = m->predict_proba(X);
    const fk::NdArray cls = m->predict(X);
    // A binary model returns one value per row, the probability of class 1, and not a column for
    // each class.
    ASSERT_EQ(proba.size(), X.nrows());
    std::size_t right = 0;
    for (std::size_t i = 0; i < X.nrows(); ++i) {
      // The threshold is strict: a probability of exactly 0.5 gives class 0.
      EXPECT_EQ(cls.get(i), proba.get(i) > 0.5 ? 1.0 : 0.0);
      right += cls.get(i) == y.get(i);
    }
    // With 400 rows the bound is 360, so at least 361 must be classified correctly.
    EXPECT_GT(right, X.nrows() * 9 / 10);
    // Class predictions are the network's class indices, whatever labels
    // the model holds.
    m->labels = Value::list({"no", "yes"});
    const fk::NdArray named = m->predict(X);
    EXPECT_EQ(named.dtype(), fk::DType::int64);
    EXPECT_EQ(named.to_doubles(), cls.to_doubles());
  }
  // An empty evaluation set is refused before any training.
  auto m = make(small({{"num_classes", 1}}));
  // An evaluation set that is present but holds no pairs differs from one left out, which the fits
  // above accept.
  EXPECT_THROW(m->fit(X, regression_y(X), FitArgs{.eval_set = std::vector<EvalPair>{}}), ValueError);
}

TEST_F(NetworkModel, OneShotKeepsTwoSnapshotsAndAveragesThem) {
  if (!backend_loads()) GTEST_SKIP() << "the network library did not load";
  const fk::Frame X = features(200);
  auto m = make(
      small({{"num_classes", 1}, {"strategy", "one_shot"}, {"epochs", 30}, {"normalize_type", "streaming"}}));
  m->fit(X, regression_y(X));
  auto& tf = dynamic_cast<TensorFlowModel&>(*m);
  ASSERT_EQ(tf.model_weights.size(), 2u);
  EXPECT_EQ(tf.M, 2);
  // The snapshots are applied inside the library wrapper, so the test needs that type to reach the
  // raw weights and the saved state.
  auto lib = std::dynamic_pointer_cast<NetLibraryModel>(m->get_model());
  ASSERT_TRUE(lib);
  const net::WeightSet before = lib->network().get_weights();
  const fk::NdArray p = m->predict(X);
  // Scoring with snapshots must leave the network's own weights as they were; otherwise a second
  // prediction or a save would depend on whether predict had run.
  EXPECT_EQ(lib->network().get_weights(), before);
  // The mean of one pass per snapshot, each through the target's inverse.
  NetState one = lib->state();
  std::vector<double> mean(X.nrows(), 0.0);
  for (const net::WeightSet& w : tf.model_weights) {
    // Clearing the snapshots in the copied state makes the new wrapper do a single pass, with the
    // one weight set loaded below. Left in, they would bring the averaging under test into the
    // reference value.
    NetState s = lib->state();
    s.model_weights.clear();
    NetLibraryModel single(s, nullptr);
    single.network().set_weights(w);
    const fk::NdArray out = single.outputs(X);
    // Divides by the two snapshots while summing, still on the network's own output scale.
    for (std::size_t i = 0; i < X.nrows(); ++i) mean[i] += out.get(i) / 2;
  }
  // The mean is converted back once, after averaging. Order matters because the inverse clips to
  // the unit box: outputs 1.2 and 0.6 average to 0.9, but clipping first would give 0.8.
  const std::vector<double> expect = one.target.inverse(mean);
  for (std::size_t i = 0; i < X.nrows(); ++i) ASSERT_NEAR(p.get(i), expect[i], 1e-5);

  // One epoch under two cycles: it trains, and no snapshot is kept.
  auto single = make(small({{"num_classes", 1}, {"strategy", "one_shot"}, {"epochs", 1}}));
  single->fit(X, regression_y(X));
  // M stays at the configured number of cycles even though nothing was stored, so it cannot be
  // read as the number of snapshots available.
  EXPECT_EQ(dynamic_cast<TensorFlowModel&>(*single).M, 2);
  EXPECT_TRUE(dynamic_cast<TensorFlowModel&>(*single).model_weights.empty());
}

}  // namespace
}  // namespace vennelcore::models
