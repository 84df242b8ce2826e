#include "vennelcore/ensemble/stack/fold_predict.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "predict_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::ensemble {
namespace {

namespace fk = framekit;
using predict_testing::Data;

// F folds x M base models fitted on row subsets, and the fold means each
// base model's block must hold, computed here in process.
struct Fitted {
  std::vector<std::string> bytes;
  FoldModels view;
  std::vector<std::vector<std::shared_ptr<models::XGBoostModel>>> models;  // [fold][model]
};

class FoldPredictTest : public predict_testing::EnsembleTest {
 protected:
  FoldPredictTest() : EnsembleTest("vz_foldpred_") {}

  // `trees` gives each base model its tree count (8 when not given).
  // XGBoost's tree booster predicts in the caller's process; fold models of
  // a family without a booster name go to workers (set_type).
  Fitted fit(const Data& d, std::int64_t k, std::int64_t folds, std::int64_t nmodels,
             const std::vector<std::int64_t>& trees = {}) {
    Fitted f;
    f.bytes.reserve(static_cast<std::size_t>(folds * nmodels));
    const std::size_t n = d.X.nrows();
    for (std::int64_t fo = 0; fo < folds; ++fo) {
      std::vector<std::int64_t> rows;
      for (std::size_t i = 0; i < n; ++i)
        if (static_cast<std::int64_t>(i) % folds != fo) rows.push_back(static_cast<std::int64_t>(i));
      std::vector<double> ys;
      for (auto r : rows) ys.push_back(d.y.get(static_cast<std::size_t>(r)));
      f.models.emplace_back();
      for (std::int64_t mi = 0; mi < nmodels; ++mi) {
        const std::int64_t n_trees =
            static_cast<std::size_t>(mi) < trees.size() ? trees[static_cast<std::size_t>(mi)] : 8;
        auto m = predict_testing::fit_xgb(context_, d.X.rows(rows), fk::NdArray::from_vector(ys), k,
                                          10 * fo + mi, n_trees);
        f.bytes.push_back(predict_testing::model_bytes(*m, dir_));
        f.models.back().push_back(m);
      }
    }
    f.view.id = "stacked_base_test";
    f.view.num_folds = folds;
    f.view.num_classes = k;
    f.view.num_models = nmodels;
    f.view.target = "y";
    f.view.all_transformed_features = {"f0", "f1", "f2"};
    for (std::int64_t fo = 0; fo < folds; ++fo)
      for (std::int64_t mi = 0; mi < nmodels; ++mi)
        f.view.fold_models.push_back({.fold = fo,
                                      .model = mi,
                                      .bytes = &f.bytes[static_cast<std::size_t>(fo * nmodels + mi)],
                                      .model_type = "gbtree",
                                      .kept = nullptr});
    return f;
  }

  static void set_type(Fitted& f, const std::string& type) {
    for (FoldModelRef& r : f.view.fold_models) r.model_type = type;
  }

  // The mean over folds of base model m's outputs, as one block.
  static fk::NdArray expected_block(const Fitted& f, const fk::Frame& X, std::int64_t k, std::size_t m) {
    const std::size_t n = X.nrows(), w = k > 2 ? static_cast<std::size_t>(k) : 1;
    std::vector<double> acc(n * w, 0.0);
    for (const auto& fold : f.models) {
      const fk::NdArray p = k >= 2 ? fold[m]->predict_proba(X) : fold[m]->predict(X);
      for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < w; ++c)
          acc[r * w + c] += p.ndim() == 1 ? p.get(r) : (k == 2 ? p.get(r, 1) : p.get(r, c));
    }
    for (double& v : acc) v /= static_cast<double>(f.models.size());
    return fk::NdArray::from_vector(acc, n, w);
  }

  static void expect_block(const fk::NdArray& got, std::size_t off, const fk::NdArray& want) {
    for (std::size_t r = 0; r < want.rows(); ++r)
      for (std::size_t c = 0; c < want.cols(); ++c)
        ASSERT_NEAR(got.get(r, off + c), want.get(r, c), 1e-6) << "row " << r << " column " << off + c;
  }
};

TEST_F(FoldPredictTest, FoldMeansPerBaseModelInInputOrderInWorkersAndInProcess) {
  struct Case {
    std::int64_t k;
    const char* type;
  };
  set("use_dummy_pool_final_predict", false);
  for (const Case c : {Case{.k = 2, .type = "UnknownModel"}, Case{.k = 3, .type = "gbtree"},
                       Case{.k = 1, .type = "gbtree"}, Case{.k = 1, .type = "UnknownModel"}}) {
    SCOPED_TRACE("classes " + std::to_string(c.k) + " " + c.type);
    const Data d = predict_testing::make_data(90, c.k);
    Fitted f = fit(d, c.k, 3, 2);
    set_type(f, c.type);
    // Rows in an order of their own: the result follows the input rows.
    std::vector<std::int64_t> order;
    for (std::int64_t i = 29; i >= 0; --i) order.push_back(i * 3 % 90);
    const fk::Frame X = d.X.rows(order);
    const std::string title = system::get_proctitle();
    const fk::NdArray got = predict_fold_models(f.view, context_, &X, {});
    const std::size_t w = c.k > 2 ? 3 : 1;
    ASSERT_EQ(got.shape(), (fk::Shape{30, 2 * w}));
    for (std::size_t m = 0; m < 2; ++m) expect_block(got, m * w, expected_block(f, X, c.k, m));
    EXPECT_EQ(system::get_proctitle(), title);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_EQ(X.ncols(), 3u);
  }
}

TEST_F(FoldPredictTest, WorkersSideBySideGiveTheBitsOfOneWorkerAndOfTheCallersProcess) {
  // Three folds of two base models: one worker on one thread, two workers
  // side by side, and the caller's process on one and on four threads
  // (XGBoost's boosters, and any family under the in-process setting; on
  // one thread the fold models predict one after another, on four side by
  // side on threads of the caller's) must give the same bits. The second base model is the larger, so in workers
  // its fold models run first and finish out of the models' order.
  const Data d = predict_testing::make_data(120, 3);
  Fitted f = fit(d, 3, 3, 2, {8, 40});
  ASSERT_GT(f.bytes[1].size(), f.bytes[0].size());
  struct Case {
    const char* type;
    int threads;
    bool dummy;
  };
  std::vector<fk::NdArray> got;
  for (const Case c : {Case{.type = "UnknownModel", .threads = 1, .dummy = false},
                       Case{.type = "UnknownModel", .threads = 4, .dummy = false},
                       Case{.type = "gbtree", .threads = 1, .dummy = false},
                       Case{.type = "gbtree", .threads = 4, .dummy = false},
                       Case{.type = "UnknownModel", .threads = 4, .dummy = true}}) {
    set_type(f, c.type);
    set("use_dummy_pool_final_predict", c.dummy);
    const pools::ThreadBudget budget(pools::ThreadShare{c.threads});
    got.push_back(predict_fold_models(f.view, context_, &d.X, {}));
  }
  ASSERT_EQ(got[0].shape(), (fk::Shape{120, 6}));
  // The fold models share one conversion of the rows: the bits of each fold
  // model predicting them on its own, averaged in fold order.
  for (std::size_t m = 0; m < 2; ++m) {
    const fk::NdArray want = expected_block(f, d.X, 3, m);
    for (std::size_t r = 0; r < 120; ++r)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ(got[0].get(r, m * 3 + c), want.get(r, c)) << r << " " << c;
  }
  for (std::size_t i = 1; i < got.size(); ++i) {
    ASSERT_EQ(got[i].shape(), got[0].shape());
    for (std::size_t j = 0; j < got[0].size(); ++j) ASSERT_EQ(got[i].get(j), got[0].get(j)) << i << " " << j;
  }
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(FoldPredictTest, KeptFoldModelsGiveTheBitsOfModelsReadAtEachCall) {
  // Enough rows that the batch predicts on several threads while one row
  // alone predicts on one; the kept models go from one to the other and back.
  const Data d = predict_testing::make_data(1500, 3);
  Fitted f = fit(d, 3, 3, 2);
  const pools::ThreadBudget budget(pools::ThreadShare{4});
  const fk::NdArray read = predict_fold_models(f.view, context_, &d.X, {});
  const auto kept = ready_fold_models(f.view, context_);
  ASSERT_EQ(kept.size(), f.view.fold_models.size());
  for (std::size_t i = 0; i < kept.size(); ++i) f.view.fold_models[i].kept = kept[i];
  const auto same_bits = [](const fk::NdArray& a, std::size_t a_row, const fk::NdArray& b,
                            std::size_t b_row) {
    for (std::size_t j = 0; j < a.cols(); ++j)
      if (std::bit_cast<std::uint64_t>(a.get(a_row, j)) != std::bit_cast<std::uint64_t>(b.get(b_row, j)))
        return false;
    return true;
  };
  for (const std::int64_t r : {0, 777, 1499, 0}) {
    const fk::Frame one = d.X.rows(std::vector<std::int64_t>{r});
    const fk::NdArray got = predict_fold_models(f.view, context_, &one, {});
    ASSERT_EQ(got.shape(), (fk::Shape{1, 6}));
    EXPECT_TRUE(same_bits(got, 0, read, static_cast<std::size_t>(r))) << "row " << r;
  }
  const fk::NdArray again = predict_fold_models(f.view, context_, &d.X, {});
  ASSERT_EQ(again.shape(), read.shape());
  for (std::size_t r = 0; r < read.rows(); ++r) ASSERT_TRUE(same_bits(again, r, read, r)) << r;
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(FoldPredictTest, FastApproximationRunsOnlyTheFirstFoldModelUndivided) {
  set("use_dummy_pool_final_predict", true);
  const Data d = predict_testing::make_data(60, 2);
  const Fitted f = fit(d, 2, 3, 2);
  const fk::NdArray got = predict_fold_models(f.view, context_, &d.X, {.fast_approx = true});
  ASSERT_EQ(got.shape(), (fk::Shape{60, 1}));
  const fk::NdArray want = f.models[0][0]->predict_proba(d.X);
  for (std::size_t r = 0; r < 60; ++r) ASSERT_NEAR(got.get(r, 0), want.get(r), 1e-6);
}

TEST_F(FoldPredictTest, ContributionsFollowTheEnsembleFeatureListWithTheBiasLast) {
  set("use_dummy_pool_final_predict", false);
  const Data d = predict_testing::make_data(60, 2);
  Fitted f = fit(d, 2, 2, 1);
  // The ensemble knows one more feature than the fold models used: its
  // column is zero, the bias stays last.
  f.view.all_transformed_features = {"f0", "extra", "f1", "f2"};
  const fk::NdArray c0 = f.models[0][0]->predict_proba(d.X, false, true);
  const fk::NdArray c1 = f.models[1][0]->predict_proba(d.X, false, true);
  ASSERT_EQ(c0.shape(), (fk::Shape{60, 4}));
  for (const char* type : {"gbtree", "UnknownModel"}) {
    SCOPED_TRACE(type);
    set_type(f, type);
    const fk::NdArray got = predict_fold_models(f.view, context_, &d.X, {.pred_contribs = true});
    ASSERT_EQ(got.shape(), (fk::Shape{60, 5}));
    for (std::size_t r = 0; r < 60; ++r) {
      EXPECT_EQ(got.get(r, 1), 0.0);
      ASSERT_NEAR(got.get(r, 0), (c0.get(r, 0) + c1.get(r, 0)) / 2, 1e-6);
      ASSERT_NEAR(got.get(r, 4), (c0.get(r, 3) + c1.get(r, 3)) / 2, 1e-6);
    }
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

// A fold model's feature pipeline that passes its rows on and counts the
// calls handed a protection level (with one, its traced steps would open a
// capture of their own in the temporary files' folder).
std::atomic<int> g_pipeline_calls{0};
std::atomic<int> g_calls_with_level{0};

class CountingPipeline final : public models::FeaturePipeline {
 public:
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y, ValueMap&) override {
    return {X, y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap& kwargs) override {
    ++g_pipeline_calls;
    if (kwargs.contains(Value("proc_type"))) ++g_calls_with_level;
    return X;
  }
  std::vector<std::string> original_features() const override { return {"f0", "f1", "f2"}; }
  std::vector<std::string> transformed_features() const override { return {"f0", "f1", "f2"}; }
  std::string to_bytes() const override { return "counting"; }
};

TEST_F(FoldPredictTest, FoldModelPipelinesInTheCallersProcessRunInsideTheCallersCapture) {
  // Fold models predicting in the caller's process, one after another (one
  // thread) and side by side (four), run their pipelines as a worker's task
  // does: inside the capture opened in the task's directory, with no
  // protection level of their own.
  models::set_pipeline_loader([](const std::string& bytes) -> std::shared_ptr<models::FeaturePipeline> {
    if (bytes != "counting") throw ValueError("unknown pipeline");
    return std::make_shared<CountingPipeline>();
  });
  set("use_dummy_pool_final_predict", false);
  const Data d = predict_testing::make_data(60, 2);
  Fitted f = fit(d, 2, 3, 1);
  for (std::size_t i = 0; i < f.bytes.size(); ++i) {
    auto& m = *f.models[i][0];
    m.fitted_pipeline_bytes = "counting";
    f.bytes[i] = predict_testing::model_bytes(m, dir_);
  }
  const fk::NdArray want = expected_block(f, d.X, 2, 0);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    g_pipeline_calls = 0;
    g_calls_with_level = 0;
    const pools::ThreadBudget budget(pools::ThreadShare{threads});
    const fk::NdArray got = predict_fold_models(f.view, context_, &d.X, {});
    expect_block(got, 0, want);
    EXPECT_EQ(g_pipeline_calls.load(), 3);
    EXPECT_EQ(g_calls_with_level.load(), 0);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
  experiment::install_pipeline_loader();
}

// A feature pipeline whose native code prints on standard error, as a
// library may.
class PrintingPipeline final : public models::FeaturePipeline {
 public:
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y,
                                                  ValueMap&) override {
    return {X, y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap&) override {
    (void)!::write(2, "library says\n", 13);
    return X;
  }
  std::vector<std::string> original_features() const override { return {"f0", "f1", "f2"}; }
  std::vector<std::string> transformed_features() const override { return {"f0", "f1", "f2"}; }
  std::string to_bytes() const override { return "printing"; }
};

TEST_F(FoldPredictTest, WhatFoldModelsPrintIsCaughtInTheTasksDirectoryAndSilenceLeavesNoFile) {
  set("use_dummy_pool_final_predict", false);
  const Data d = predict_testing::make_data(60, 2);
  Fitted f = fit(d, 2, 3, 1);
  const auto captures = [this] {
    std::vector<std::string> texts;
    for (const auto& e : std::filesystem::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".stdout") || name.ends_with(".stderr"))
        texts.push_back(name + ":" + storage::read_file_bytes(e.path().string()));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  // Silent fold models, many calls: no capture file at all.
  for (int call = 0; call < 3; ++call) predict_fold_models(f.view, context_, &d.X, {});
  EXPECT_TRUE(captures().empty()) << captures().front();

  models::set_pipeline_loader([](const std::string& bytes) -> std::shared_ptr<models::FeaturePipeline> {
    if (bytes != "printing") throw ValueError("unknown pipeline");
    return std::make_shared<PrintingPipeline>();
  });
  for (std::size_t i = 0; i < f.bytes.size(); ++i) {
    auto& m = *f.models[i][0];
    m.fitted_pipeline_bytes = "printing";
    f.bytes[i] = predict_testing::model_bytes(m, dir_);
  }
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    for (const auto& e : std::filesystem::directory_iterator(work_)) std::filesystem::remove_all(e.path());
    const pools::ThreadBudget budget(pools::ThreadShare{threads});
    predict_fold_models(f.view, context_, &d.X, {});
    // One capture per fold model one after another; the side-by-side ones
    // share the batch's, the last has its own.
    const auto got = captures();
    ASSERT_EQ(got.size(), threads == 1 ? 3u : 2u);
    std::size_t lines = 0;
    for (const std::string& t : got) {
      EXPECT_EQ(t.rfind("transform_", 0), 0u) << t;
      EXPECT_NE(t.find(".stderr:library says\n"), std::string::npos) << t;
      lines += static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    EXPECT_EQ(lines, 3u);
  }
  experiment::install_pipeline_loader();
}

TEST_F(FoldPredictTest, RefusalsAndFailuresLeaveNoFileOfTheCallAndKeepTheCallersFile) {
  set("use_dummy_pool_final_predict", false);
  const Data d = predict_testing::make_data(40, 3);
  Fitted f = fit(d, 3, 2, 1);
  // A frame holding the target.
  fk::Frame with_y = d.X;
  with_y.cbind_inplace({fk::to_frame(d.y, {"y"})});
  const std::string mine = (work_ / "callers.bin").string();
  storage::write_dataframe(d.X, mine);
  for (const char* type : {"gbtree", "UnknownModel"}) {
    SCOPED_TRACE(type);
    set_type(f, type);
    f.view.num_classes = 3;
    try {
      predict_fold_models(f.view, context_, &with_y, {});
      ADD_FAILURE() << "no error";
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), "");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{"callers.bin"});
    // Multi-class outputs of the wrong width fail once the fold models ran.
    f.view.num_classes = 4;
    EXPECT_THROW(predict_fold_models(f.view, context_, &d.X, {}), AssertionError);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"callers.bin"});
    // The caller's own data file is read, not cleaned and not removed.
    f.view.num_classes = 3;
    const fk::NdArray got = predict_fold_models(f.view, context_, mine, {.clean_up_X = false});
    EXPECT_EQ(got.rows(), 40u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"callers.bin"});
  }
}

}  // namespace
}  // namespace vennelcore::ensemble
