// Preparing a fitted XGBoost estimator for prediction in this process: GPU or
// CPU predictor, GPU slots in the usage tables of the data directory (fake
// GPUs), the GPU settings an estimator rebuilt from its bytes drops; and the
// estimator copy a strict in-process fit leaves in the model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fake_gpus.h"
#include "models_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/models/base/gpu_allocator.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using testing::Settings;

class BoosterRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    install_gpu_allocator();
    const auto dir = testing::scratch_dir() / ("restore_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir);
    context_ = system::RundriverRuntimeContext::make(dir.string(), "exprestore", dir.string());
  }
  void TearDown() override { set_acquire_gpus_hook(nullptr); }

  static fk::Frame features() {
    std::vector<double> v;
    for (int i = 0; i < 40; ++i) v.push_back(static_cast<double>((i * 7) % 11));
    return fk::to_frame(fk::NdArray::from_vector(v, 20, 2), {"a", "b"});
  }
  static fk::NdArray target() {
    std::vector<double> y;
    for (int i = 0; i < 20; ++i) y.push_back(static_cast<double>(i % 3));
    return fk::NdArray::from_vector(y);
  }
  std::unique_ptr<XGBoostModel> fitted() const {
    auto m = std::make_unique<XGBoostModel>(
        context_, std::nullopt, std::nullopt,
        ValueMap{{"n_gpus", 0},
                 {"num_classes", 1},
                 {"objective", "reg:squarederror"},
                 {"n_estimators", 3},
                 {"n_jobs", 1}});
    m->fit(features(), target());
    return m;
  }

  std::shared_ptr<system::RundriverRuntimeContext> context_;
  static inline int counter_ = 0;
};

TEST_F(BoosterRestore, GpuPredictionTakesSlotsOnlyUnderGlobalLocking) {
  struct Case {
    const char* what;
    int gpus;          // visible
    int fitted_with;   // the estimator's "n_gpus"
    bool use_for_prediction;
    const char* locking;
    bool slots;
  };
  const Case cases[] = {
      {"global locking takes the fit's count", 4, 2, true, "global", true},
      {"other locking takes none", 4, 2, true, "none", false},
      {"experiment without GPUs", 0, 2, true, "global", false},
      {"estimator fitted on the CPU", 4, 0, true, "global", false},
      {"GPU prediction switched off", 4, 2, false, "global", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = fitted();
    XgbEstimator& est = m->get_xgb_model()->estimator();
    est.kwargs().set("n_gpus", c.fitted_with);
    est.kwargs().set("gpu_id", 1);
    testing::FakeGpus gpus(c.gpus);
    Settings s{{"use_gpu_for_prediction", c.use_for_prediction}, {"gpu_locking_type", c.locking}};
    std::unique_ptr<GpuSlots> slots = m->restore_booster_params(est, "exprestore", utils::DataShape{20, 2});
    EXPECT_EQ(slots != nullptr, c.slots);
    EXPECT_EQ(gpus.held_here(), c.slots ? c.fitted_with : 0);
    if (slots) {
      EXPECT_EQ(slots->first_gpu_id(), 0);  // the lowest of the slots taken
      slots->release();
      EXPECT_EQ(gpus.held_here(), 0);
    }
    // Fitted in this process: the estimator keeps its GPU settings either way.
    EXPECT_EQ(est.kwargs().get("n_gpus"), Value(c.fitted_with));
    EXPECT_EQ(est.kwargs().get("gpu_id"), Value(1));
    // The booster still predicts (on the CPU, in this build).
    EXPECT_EQ(m->predict(features()).size(), 20u);
  }
}

// A window that wraps round the end of the table takes its first slot above
// the others: the fit starts at the lowest GPU it holds, not the first taken.
TEST_F(BoosterRestore, SlotsOfAWrappingWindowStartAtTheirLowestGpu) {
  testing::FakeGpus gpus(4);
  // First GPU id 3, two GPUs per experiment: the window is GPUs 3 and 0.
  Settings s{{"gpu_id_start", 3}, {"num_gpus_per_experiment", 2}, {"num_gpus_per_model", Value()}};
  std::unique_ptr<GpuSlots> slots = acquire_gpu_slots(2, "expwrap", std::nullopt, std::nullopt);
  EXPECT_EQ(gpus.held_here(), 2);
  EXPECT_EQ(slots->first_gpu_id(), 0);
  slots->release();
  EXPECT_EQ(gpus.held_here(), 0);
}

TEST_F(BoosterRestore, RebuiltEstimatorDropsItsFitsGpuSettingsForTheCpu) {
  const auto fit = fitted();
  // A model holding only the fitted bytes, as one loaded from its stored form.
  XGBoostModel rebuilt(context_, std::nullopt, std::nullopt, ValueMap{{"n_gpus", 0}, {"num_classes", 1}});
  rebuilt.model_bytes = fit->model_bytes;
  rebuilt.model.reset();
  const auto lib = rebuilt.get_xgb_model();
  ASSERT_TRUE(rebuilt.did_get_model);
  XgbEstimator& est = lib->estimator();
  struct Case {
    const char* what;
    bool gpu_id_before;
  };
  for (const Case c : {Case{"with a gpu_id", true}, Case{"without one", false}}) {
    SCOPED_TRACE(c.what);
    est.kwargs().set("n_gpus", 2);
    if (c.gpu_id_before) est.kwargs().set("gpu_id", 3);
    est.set_attribute("n_jobs", Value(1));
    // No GPU in this experiment: the CPU predictor.
    EXPECT_EQ(rebuilt.restore_booster_params(est, "exprestore"), nullptr);
    EXPECT_EQ(est.kwargs().get("n_gpus"), Value(0));
    EXPECT_FALSE(est.kwargs().contains("gpu_id"));
    EXPECT_EQ(est.attribute("n_gpus"), Value(0));
    EXPECT_TRUE(est.attribute("gpu_id").is_null());
    EXPECT_EQ(est.attribute("n_jobs"), Value(static_cast<std::int64_t>(utils::max_threads())));
  }
  // An estimator without "n_gpus" counts as fitted on the CPU.
  est.kwargs().erase("n_gpus");
  testing::FakeGpus gpus(2);
  Settings s{{"gpu_locking_type", "global"}};
  EXPECT_EQ(rebuilt.restore_booster_params(est, "exprestore"), nullptr);
  EXPECT_EQ(gpus.held_here(), 0);
}

TEST_F(BoosterRestore, StrictInProcessFitLeavesACopyInTheModel) {
  // The copy goes through a file in the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(testing::scratch_dir());
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    Settings s{{"strict_gpu_non_overlap", strict}};
    auto m = std::make_unique<XGBoostModel>(
        context_, std::nullopt, std::nullopt,
        ValueMap{{"n_gpus", 0},
                 {"num_classes", 1},
                 {"objective", "reg:squarederror"},
                 {"n_estimators", 3},
                 {"n_jobs", 1}});
    std::optional<XGBoostFitResult> res = m->fit_xgb_from_dt_or_paths(
        BoosterFitInputs{.X = features(), .y = target()}, ValueMap{{"param", m->params}});
    ASSERT_TRUE(res.has_value());
    ASSERT_TRUE(res->model);
    EXPECT_EQ(m->model.get() != res->model.get(), strict);
    // The copy is the same booster.
    const auto held = std::dynamic_pointer_cast<XgbLibraryModel>(m->model);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->to_bytes(), res->model->to_bytes());
  }
  std::filesystem::current_path(cwd);
  // The copy went through one file, which stays.
  int handed = 0;
  for (const auto& e : std::filesystem::directory_iterator(testing::scratch_dir()))
    handed += e.path().filename().string().ends_with("model.tmp");
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace vennelcore::models
