// Device-context probes with stand-in GPU answers and probe runners.

#include <gtest/gtest.h>

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/device_probes.h"
#include "vennelcore/models/models_test_util.h"

namespace vennelcore::models {
namespace {

using testing::Settings;

class DeviceProbes : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
  void TearDown() override { set_device_probe_hooks({}); }
};

TEST_F(DeviceProbes, NoGpuNoProbe) {
  EXPECT_FALSE(has_cuda_context());
  bool checked = false;
  set_device_probe_hooks(
      {.can_do_gpus = {}, .run_probe = {}, .check_no_xgboost_or_lightgbm = [&] { checked = true; }});
  check_no_xgboost_or_lightgbm_or_cuda_context();
  EXPECT_TRUE(checked);
}

TEST_F(DeviceProbes, ProbeSuccessAndFailure) {
  std::string seen_dir;
  set_device_probe_hooks({.can_do_gpus = [] { return true; },
                          .run_probe =
                              [&](const storage::DummyContext& c) {
                                seen_dir = c.working_dir;
                                EXPECT_TRUE(std::filesystem::is_directory(c.working_dir));
                              },
                          .check_no_xgboost_or_lightgbm = {}});
  check_has_no_cuda_context();
  EXPECT_FALSE(seen_dir.empty());
  EXPECT_FALSE(std::filesystem::exists(seen_dir));  // removed after a good probe

  set_device_probe_hooks({.can_do_gpus = [] { return true; },
                          .run_probe =
                              [&](const storage::DummyContext& c) {
                                seen_dir = c.working_dir;
                                throw RuntimeError("device busy");
                              },
                          .check_no_xgboost_or_lightgbm = {}});
  try {
    check_has_no_cuda_context();
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(
        e.what(),
        "Unexpected cuda context (or had GPUs but other failure -- check nvidia-smi): Exception: device busy");
  }
  EXPECT_TRUE(std::filesystem::is_directory(seen_dir));  // kept for a look
  std::filesystem::remove_all(seen_dir);
  EXPECT_TRUE(has_cuda_context());
  Settings dummy{{"use_dummy_pool", true}};
  EXPECT_FALSE(has_cuda_context());
}

TEST_F(DeviceProbes, DummyContextsNeverShareADirectory) {
  const auto a = get_dummy_model_context("probe");
  const auto b = get_dummy_model_context("probe");
  EXPECT_NE(a->working_dir, b->working_dir);
  EXPECT_EQ(a->experiment_id.size(), 10u);
  EXPECT_FALSE(a->is_tmp);
  std::filesystem::remove_all(a->working_dir);
  std::filesystem::remove_all(b->working_dir);
}

}  // namespace
}  // namespace vennelcore::models
