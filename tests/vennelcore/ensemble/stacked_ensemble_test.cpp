#include "vennelcore/ensemble/stack/stacked_ensemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "framekit/base/errors.h"
#include "predict_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/meta/booster.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/child_process_util.h"

namespace vennelcore::ensemble {
namespace {

namespace fk = framekit;
using predict_testing::Data;

// A task handle whose user stops the run from the start, or once the meta
// learner's training is announced, after the base models are fitted.
class AbortedAtTheMetaLearner final : public experiment::RundriverTask {
 public:
  explicit AbortedAtTheMetaLearner(bool from_the_start = false) : announced_(from_the_start) {}
  bool is_aborted() override { return announced_; }
  void sync(const std::string&, const Value& progress) override {
    if (progress.is_dict() && progress.get(Value("message")) == Value(std::string(msg::kTrainingMeta)))
      announced_ = true;
  }
  void flush() override {}
  std::string type_name() const override { return "AbortedAtTheMetaLearner"; }
  std::string repr() const override { return "<AbortedAtTheMetaLearner>"; }

 private:
  bool announced_;
};

// A meta learner of fixed answers: values 7, probabilities 0.25, and the
// blend weights it is given (none: it has no such field).
class FixedMeta final : public MetaModel {
 public:
  explicit FixedMeta(std::optional<std::vector<double>> weights) : weights_(std::move(weights)) {}
  std::string class_name() const override { return "FixedMeta"; }
  std::shared_ptr<MetaModel> clone() const override { return std::make_shared<FixedMeta>(*this); }
  void fit(const fk::NdArray&, const fk::NdArray&, const fk::NdArray*, const MetaFitOptions&) override {}
  fk::NdArray predict_proba(const fk::NdArray& X, bool) const override {
    return fk::NdArray::from_vector(std::vector<double>(X.rows(), 0.25));
  }
  fk::NdArray predict(const fk::NdArray& X, bool) const override {
    return fk::NdArray::from_vector(std::vector<double>(X.rows(), 7.0));
  }
  std::optional<std::vector<double>> model_weights() const override { return weights_; }

 private:
  std::optional<std::vector<double>> weights_;
};

class StackedEnsembleTest : public predict_testing::EnsembleTest {
 protected:
  StackedEnsembleTest() : EnsembleTest("vz_stacked_") {}
  void SetUp() override {
    EnsembleTest::SetUp();
    set("use_dummy_pool_final_predict", true);
    set("use_dummy_pool_final_training", true);
  }

  // Two XGBoost base models on three folds.
  StackedEnsembleArgs args(std::int64_t k, std::shared_ptr<const MetaModel> meta) const {
    std::vector<std::shared_ptr<models::MainModel>> ms;
    for (std::int64_t m = 0; m < 2; ++m)
      ms.push_back(std::make_shared<models::XGBoostModel>(context_, std::nullopt, std::nullopt,
                                                          predict_testing::xgb_params(k, m + 1, 6 + 4 * m)));
    return {.base_models = ms,
            .context = context_,
            .meta_model = std::move(meta),
            .num_folds = 3,
            .seed = 11,
            .num_classes = k,
            .target = "y",
            .holdout_preds_path = (work_ / "holdout_preds").string()};
  }

  // The mean over the folds of each base model's outputs, as the fold
  // models stored in the ensemble give them here.
  fk::NdArray fold_means(const StackedEnsemble& e, const fk::Frame& X) const {
    const StackedBaseModels& b = *e.base_models;
    const std::size_t n = X.nrows(), M = b.models.size();
    const std::int64_t K = e.num_classes.value_or(1);
    const std::size_t w = K > 2 ? static_cast<std::size_t>(K) : 1;
    std::vector<double> acc(n * M * w, 0.0);
    const auto F = static_cast<double>(b.num_folds.value_or(1));
    for (const auto& [key, bytes] : b.fitted_cv_models_pickled_bytes) {
      const auto fm = load_fold_model(bytes, context_);
      const fk::NdArray p = K >= 2 ? fm->predict_proba(X) : fm->predict(X);
      for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < w; ++c)
          acc[r * M * w + static_cast<std::size_t>(key.model) * w + c] +=
              (p.ndim() == 1 ? p.get(r) : (K == 2 ? p.get(r, 1) : p.get(r, c))) / F;
    }
    return fk::NdArray::from_vector(acc, n, M * w);
  }
};

TEST_F(StackedEnsembleTest, DerivedLabelsFollowNaturalOrderAndTheirCountIsChecked) {
  const fk::NdArray y = fk::NdArray::from_strings({"a10", "a2", "a1", "a2"});
  EXPECT_EQ(ensemble_labels(std::nullopt, 3, y), (std::vector<std::string>{"a1", "a2", "a10"}));
  try {
    ensemble_labels(std::nullopt, 2, y);
    FAIL() << "a class count of 2 for three labels was accepted";
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Wrong number of classes in y: expected 2, found 3: ['a1', 'a2', 'a10']");
  }
  // Given labels stay; numeric targets and regressions get none.
  EXPECT_EQ(ensemble_labels(std::vector<std::string>{"x", "y", "z"}, 2, y),
            (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_FALSE(
      ensemble_labels(std::nullopt, 3, fk::NdArray::from_vector(std::vector<std::int64_t>{0, 1, 2})));
  EXPECT_FALSE(ensemble_labels(std::nullopt, 2, fk::NdArray::from_vector(std::vector<double>{0, 1})));
  EXPECT_FALSE(ensemble_labels(std::nullopt, 1, y));
}

TEST_F(StackedEnsembleTest, TextClassesA1A2A10KeepOneOrderFromFitToPredictedLabels) {
  // Three well separated classes whose natural order (a1, a2, a10, the
  // labels the fit derives) differs from the sorted order the base models
  // number them by (a1, a10, a2): the predictions must still name the right
  // class.
  Data d = predict_testing::make_data(150, 3, 5);
  fk::NdArray::StrVec names;
  const char* label[] = {"a1", "a2", "a10"};
  for (std::size_t i = 0; i < d.y.rows(); ++i) names.emplace_back(label[static_cast<int>(d.y.get(i))]);
  const fk::NdArray y = fk::NdArray::from_strings(names);
  StackedEnsemble e(args(3, std::make_shared<AverageModel>(context_, 3)));
  e.fit(d.X, y);
  EXPECT_EQ(e.labels, (std::vector<std::string>{"a1", "a10", "a2"}));
  const fk::NdArray p = e.predict(&d.X);
  ASSERT_EQ(p.dtype(), fk::DType::str);
  std::size_t right = 0;
  for (std::size_t i = 0; i < p.rows(); ++i) right += *p.str_at(i) == *y.str_at(i);
  EXPECT_GT(right, 120u) << "predicted labels do not follow the training labels";
  // The meta learner was fitted on the classes' codes in the same order:
  // its holdout probabilities rank the true class first on most rows.
  const fk::NdArray hp = models::ndarray_from_value(storage::load_obj<Value>(work_ / "holdout_preds"));
  ASSERT_EQ(hp.shape(), (fk::Shape{150, 3}));
  std::size_t top = 0;
  for (std::size_t i = 0; i < 150; ++i) {
    const std::size_t truth = static_cast<std::size_t>(
        std::find(e.labels->begin(), e.labels->end(), *y.str_at(i)) - e.labels->begin());
    top += hp.get(i, truth) >= hp.get(i, (truth + 1) % 3) && hp.get(i, truth) >= hp.get(i, (truth + 2) % 3);
  }
  EXPECT_GT(top, 110u);
}

TEST_F(StackedEnsembleTest, ProbabilitiesAreTheBlendWeightsAppliedToTheFoldMeans) {
  Data d = predict_testing::make_data(120, 2, 9);
  LinearBlenderExArgs ba{.num_classes = 2,
                         .score_f = BlendScorer::from_key("AUC"),
                         .maximize = true,
                         .classification = true,
                         .seed = 3,
                         .n_jobs = 1};
  StackedEnsemble e(args(2, std::make_shared<LinearBlenderEx>(ba)));
  e.fit(d.X, d.y);
  const auto w = e.meta_model->model_weights();
  ASSERT_TRUE(w && w->size() == 2u);
  const fk::NdArray means = fold_means(e, d.X);
  const fk::NdArray p = e.predict_proba(&d.X);
  ASSERT_EQ(p.shape(), (fk::Shape{120}));
  for (std::size_t r = 0; r < 120; ++r)
    ASSERT_NEAR(p.get(r), (*w)[0] * means.get(r, 0) + (*w)[1] * means.get(r, 1), 1e-5) << "row " << r;
  // The blend's weights decided the importance: its files are written.
  EXPECT_TRUE(e.ensemble_importance.has_value());
  for (const char* f : {"ensemble_features.txt", "ensemble_coefs.txt", "ensemble_features_orig.txt",
                        "ensemble_features.json", "ensemble_features.tab.txt"})
    EXPECT_TRUE(std::filesystem::exists(work_ / f)) << f;
  // The holdout file holds the blend of the out-of-fold rows.
  const fk::NdArray hp = models::ndarray_from_value(storage::load_obj<Value>(work_ / "holdout_preds"));
  EXPECT_EQ(hp.rows(), 120u);
  EXPECT_EQ(e.holdout_rows.size(), 120u);
}

TEST_F(StackedEnsembleTest, StoredEnsembleMovedToAnotherDirectoryPredictsTheSameInWorkers) {
  Data d = predict_testing::make_data(90, 1, 4);
  StackedEnsemble e(args(1, std::make_shared<AverageModel>(context_, 1)));
  e.fit(d.X, d.y);
  const fk::NdArray here = e.predict(&d.X);
  const std::string stored = (work_ / "fitted_model.pickle").string();
  e.save(stored);
  // Moved: the file alone, read under another process's context.
  const auto other = dir_ / "moved";
  std::filesystem::create_directories(other / "work");
  std::filesystem::rename(stored, other / "fitted_model.pickle");
  const auto ctx = system::RundriverRuntimeContext::make((other / "work").string(), "exp2");
  set("use_dummy_pool_final_predict", false);
  const auto back = StackedEnsemble::load((other / "fitted_model.pickle").string(), ctx);
  const fk::NdArray there = back->predict(&d.X);
  ASSERT_EQ(there.shape(), here.shape());
  for (std::size_t i = 0; i < here.size(); ++i) ASSERT_NEAR(there.get(i), here.get(i), 1e-6);
  // A stored frame read as it is gives the same.
  const std::string rows = (other / "rows.bin").string();
  storage::write_dataframe(d.X, rows);
  const fk::NdArray from_file = back->predict(rows, {.clean_up_X = false});
  for (std::size_t i = 0; i < here.size(); ++i) ASSERT_NEAR(from_file.get(i), here.get(i), 1e-6);
  for (const auto& entry : std::filesystem::directory_iterator(other / "work")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("pool_diagnostics_", 0) == 0 || name.ends_with(".stdout") ||
                name.ends_with(".stderr"))
        << name;
  }
  EXPECT_TRUE(std::filesystem::exists(rows));
}

// A path is opened as a stored frame of the training columns, or else
// imported whole; not cleaned up, the fold models are given the path itself
// and read it as a stored frame, which a CSV file is not.
TEST_F(StackedEnsembleTest, APathIsOpenedOrImportedAndNotCleanedUpGoesToTheFoldModelsAsIs) {
  Data d = predict_testing::make_data(60, 2, 5);
  StackedEnsemble e(args(2, std::make_shared<AverageModel>(context_, 2)));
  e.fit(d.X, d.y);
  const fk::NdArray want = e.predict_proba(&d.X);
  const std::vector<std::string> reordered{"f2", "f0", "f1"};
  const std::string stored = (work_ / "rows_stored.bin").string();
  storage::write_dataframe(d.X.select(reordered), stored);
  const std::string csv = (work_ / "rows.csv").string();
  {
    std::ofstream out(csv);
    out << "f2,f0,f1\n";
    for (std::size_t r = 0; r < d.X.nrows(); ++r)
      out << fmt::format("{},{},{}\n", d.X.column("f2").get(r).as_double(),
                         d.X.column("f0").get(r).as_double(), d.X.column("f1").get(r).as_double());
  }
  for (const bool clean : {true, false}) {
    const fk::NdArray got = e.predict_proba(stored, {.clean_up_X = clean});
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got.get(i), want.get(i), 1e-6) << clean;
  }
  const fk::NdArray imported = e.predict_proba(csv);
  ASSERT_EQ(imported.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(imported.get(i), want.get(i), 1e-4);
  EXPECT_THROW(e.predict_proba(csv, {.clean_up_X = false}), Error);
}

// Runs only inside a child of the test below: loads the stored ensemble of
// VZ_MODEL_DIR under a context on that directory's "work", predicts its
// rows with worker processes and writes the predictions as text.
TEST_F(StackedEnsembleTest, ChildHelperPredictsFromTheStoredEnsemble) {
  namespace sys_testing = system::testing;
  if (!sys_testing::child_dir()) GTEST_SKIP() << "helper of StoredEnsemblePredictsInTwoProcessesAtOnce";
  const std::filesystem::path model_dir = std::getenv("VZ_MODEL_DIR");
  const auto ctx = system::RundriverRuntimeContext::make((model_dir / "work").string(), "exp2");
  set("use_dummy_pool_final_predict", false);
  const auto back = StackedEnsemble::load((model_dir / "fitted_model.pickle").string(), ctx);
  sys_testing::signal_ready();
  const fk::NdArray preds = back->predict((model_dir / "rows.bin").string(), {.clean_up_X = false});
  std::ofstream out(std::filesystem::path(sys_testing::child_dir()) / "preds.txt");
  out.precision(17);
  for (std::size_t i = 0; i < preds.size(); ++i) out << preds.get(i) << '\n';
}

// Two scoring processes on one stored experiment at the same time: each
// gets the predictions of the process that fitted it, and neither trips
// over the other's files.
TEST_F(StackedEnsembleTest, StoredEnsemblePredictsInTwoProcessesAtOnce) {
  namespace sys_testing = system::testing;
  Data d = predict_testing::make_data(120, 3, 5);
  StackedEnsemble e(args(3, std::make_shared<AverageModel>(context_, 3)));
  e.fit(d.X, d.y);
  const fk::NdArray here = e.predict(&d.X);
  const auto model_dir = dir_ / "stored";
  std::filesystem::create_directories(model_dir / "work");
  e.save((model_dir / "fitted_model.pickle").string());
  storage::write_dataframe(d.X, (model_dir / "rows.bin").string());

  std::vector<std::string> env;
  for (char** v = environ; *v; ++v) env.emplace_back(*v);
  env.push_back("VZ_MODEL_DIR=" + model_dir.string());
  const std::filesystem::path dirs[] = {dir_ / "child0", dir_ / "child1"};
  for (const auto& d : dirs) std::filesystem::create_directories(d);
  const std::string helper = "StackedEnsembleTest.ChildHelperPredictsFromTheStoredEnsemble";
  // Children are not copied: a copy's end would stop the child.
  sys_testing::Child first = sys_testing::spawn_helper(helper, dirs[0], env);
  sys_testing::Child second = sys_testing::spawn_helper(helper, dirs[1], env);
  sys_testing::Child* children[] = {&first, &second};
  for (std::size_t c = 0; c < 2; ++c) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[c]->pid, &status, 0), children[c]->pid);
    children[c]->pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << sys_testing::slurp(children[c]->stderr_path);
    std::ifstream in(dirs[c] / "preds.txt");
    std::vector<double> got;
    for (double v; in >> v;) got.push_back(v);
    ASSERT_EQ(got.size(), here.size()) << sys_testing::slurp(children[c]->stderr_path);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], here.get(i), 1e-6) << "child " << c;
  }
}

TEST_F(StackedEnsembleTest, BadInputIsRefusedByNameAndLeavesNoFileOfTheCall) {
  Data d = predict_testing::make_data(60, 2, 8);
  StackedEnsemble e(args(2, std::make_shared<AverageModel>(context_, 2)));
  // A target with a missing value: refused before any base model is fitted.
  fk::NdArray bad = d.y.astype(fk::DType::float64);
  bad.set<double>(3, std::nan(""));
  try {
    e.fit(d.X, bad);
    FAIL() << "a missing target value was accepted";
  } catch (const AssertionError& err) {
    EXPECT_EQ(std::string(err.what()), "y cannot contain missing values");
  }
  e.fit(d.X, d.y);
  const auto before = leftovers();
  // Rows without a training column name the column.
  const fk::Frame two = d.X.select({"f0", "f2"});
  try {
    e.predict_proba(&two);
    FAIL() << "rows without f1 were accepted";
  } catch (const fk::KeyError& err) {
    EXPECT_NE(std::string(err.what()).find("`f1`"), std::string::npos) << err.what();
  }
  EXPECT_THROW(e.predict_proba(&d.X, {.output_margin = true, .pred_contribs = true}), Exception);
  try {
    e.predict_proba(&d.X, {.output_margin = true});
    FAIL() << "margins of the average learner were accepted";
  } catch (const NotImplementedError& err) {
    EXPECT_EQ(std::string(err.what()),
              "pred_contribs and output_margin are not supported for this model type: AverageModel");
  }
  EXPECT_THROW(e.predict((work_ / "no_such_file").string()), FileNotFoundError);
  EXPECT_EQ(leftovers(), before);
  EXPECT_THROW(e.get_df_imp("p", {}, 1, 1), NotImplementedError);
}

// An abort seen by the base fit leaves it without a value, which the
// ensemble's fit cannot unpack; one seen before the meta learner's fit
// returns the ensemble with the learner untrained: no importance, no holdout
// predictions, no file.
TEST_F(StackedEnsembleTest, AnAbortReturnsTheEnsembleUntrainedAndLeavesNoFile) {
  {
    Data d = predict_testing::make_data(60, 2, 2);
    StackedEnsembleArgs a = args(2, std::make_shared<AverageModel>(context_, 2));
    a.task = std::make_shared<AbortedAtTheMetaLearner>(true);
    StackedEnsemble e(std::move(a));
    try {
      e.fit(d.X, d.y);
      ADD_FAILURE() << "the fit went on";
    } catch (const TypeError& err) {
      EXPECT_EQ(std::string(err.what()), "cannot unpack non-iterable NoneType object");
    }
    EXPECT_FALSE(std::filesystem::exists(work_ / "holdout_preds"));
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
  Data d = predict_testing::make_data(60, 2, 2);
  StackedEnsembleArgs a = args(2, std::make_shared<AverageModel>(context_, 2));
  a.task = std::make_shared<AbortedAtTheMetaLearner>();
  a.kwargs = ValueMap{{"experiment_id", "e1"}};
  StackedEnsemble e(std::move(a));
  StackedEnsemble* back = nullptr;
  ASSERT_NO_THROW(back = &e.fit(d.X, d.y));
  EXPECT_EQ(back, &e);
  EXPECT_EQ(e.task, nullptr);
  EXPECT_FALSE(e.ensemble_importance);
  EXPECT_FALSE(std::filesystem::exists(work_ / "holdout_preds"));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(StackedEnsembleTest, FastApproximationPredictsWithTheFirstFoldModelAlone) {
  Data d = predict_testing::make_data(60, 2, 6);
  StackedEnsemble e(args(2, std::make_shared<AverageModel>(context_, 2)));
  e.fit(d.X, d.y);
  const auto first = load_fold_model(e.base_models->fitted_cv_models_pickled_bytes.front().second, context_);
  const fk::NdArray want = first->predict_proba(d.X);
  const fk::NdArray p = e.predict_proba(&d.X, {.fast_approx = true});
  const fk::NdArray c = e.predict(&d.X, {.fast_approx = true});
  for (std::size_t r = 0; r < 60; ++r) {
    const double q = want.ndim() == 1 ? want.get(r) : want.get(r, 1);
    ASSERT_NEAR(p.get(r), q, 1e-6);
    EXPECT_EQ(c.get(r), q > 0.5 ? 1.0 : 0.0);
  }
}

// The holdout file holds the meta learner's values only for a known single
// output; two classes, or no class count at all, give its probabilities. A
// blend-weight list without a weight cannot share the fold models' tables.
TEST_F(StackedEnsembleTest, HoldoutPredictionsFollowTheClassCountAndEmptyWeightsFail) {
  Data d = predict_testing::make_data(60, 1, 4);
  struct Case {
    const char* name;
    std::optional<std::int64_t> num_classes;
    double value;
  } cases[] = {{.name = "regression", .num_classes = 1, .value = 7.0},
               {.name = "no class count", .num_classes = std::nullopt, .value = 0.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StackedEnsembleArgs a = args(1, std::make_shared<FixedMeta>(std::nullopt));
    a.num_classes = c.num_classes;
    StackedEnsemble e(std::move(a));
    e.fit(d.X, d.y);
    EXPECT_FALSE(e.ensemble_importance);
    const fk::NdArray hp = models::ndarray_from_value(storage::load_obj<Value>(work_ / "holdout_preds"));
    ASSERT_EQ(hp.rows(), 60u);
    EXPECT_EQ(hp.get(0), c.value);
    std::filesystem::remove(work_ / "holdout_preds");
  }
  StackedEnsemble e(args(1, std::make_shared<FixedMeta>(std::vector<double>{})));
  EXPECT_THROW(e.fit(d.X, d.y), ZeroDivisionError);
  EXPECT_FALSE(std::filesystem::exists(work_ / "holdout_preds"));
}

TEST_F(StackedEnsembleTest, ABoostedMetaLearnerTrainsInAWorkerThroughFilesOfItsOwn) {
  Data d = predict_testing::make_data(90, 2, 12);
  auto meta = std::make_shared<BoosterMetaModel>(std::make_shared<models::XGBoostModel>(
      context_, std::nullopt, std::nullopt, predict_testing::xgb_params(2, 5, 5)));
  StackedEnsemble local(args(2, meta));
  // Each fit on a frame of its own: a fit adds its target column to the frame.
  fk::Frame local_X = d.X, remote_X = d.X;
  local.fit(local_X, d.y);
  const fk::NdArray want = local.predict_proba(&d.X);
  {
    const predict_testing::Setting on("xgb_in_subprocess", true);
    StackedEnsemble remote(args(2, meta));
    remote.fit(remote_X, d.y);
    EXPECT_EQ(remote.meta_model->class_name(), "XGBoostModel");
    EXPECT_NE(remote.meta_model.get(), meta.get());
    const fk::NdArray got = remote.predict_proba(&d.X);
    for (std::size_t r = 0; r < 90; ++r) ASSERT_NEAR(got.get(r), want.get(r), 1e-6);
    // A boosted meta learner writes no holdout predictions.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
  // The caller's learner is untouched: it was copied, then replaced by the worker's.
  EXPECT_FALSE(meta->model->fitted);
  EXPECT_EQ(want.rows(), 90u);
}

}  // namespace
}  // namespace vennelcore::ensemble
