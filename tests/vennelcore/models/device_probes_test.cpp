// Device-context probes with stand-in GPU answers and probe runners, and as
// installed at start-up: the probe fit in a real worker, on fake GPUs.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "fake_gpus.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/base/device_probes.h"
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


// Entries directly under the data directory.
std::set<std::string> data_directory_entries() {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(config::config().get_string("data_directory")))
    out.insert(e.path().filename().string());
  return out;
}

TEST_F(DeviceProbes, InstalledProbeSkipsWithoutGpusAndRunsAWorkerWithThem) {
  install_device_probes();
  const auto before = data_directory_entries();
  // No usable GPU: nothing runs, nothing is made.
  check_has_no_cuda_context();
  EXPECT_FALSE(has_cuda_context());
  EXPECT_EQ(data_directory_entries(), before);

  // With GPUs the probe fits in a worker; a good probe leaves nothing behind.
  testing::FakeGpus gpus(2);
  const auto with_gpus = data_directory_entries();
  const std::string subprocess_setting = py_repr(config::config().get("xgb_in_subprocess"));
  EXPECT_NO_THROW(check_has_no_cuda_context());
  EXPECT_EQ(data_directory_entries(), with_gpus);
  // Only the worker turned its fits in-process.
  EXPECT_EQ(py_repr(config::config().get("xgb_in_subprocess")), subprocess_setting);
  {
    // In-process pools: no worker, no directory.
    Settings dummy{{"use_dummy_pool_onetask", true}};
    check_has_no_cuda_context();
    EXPECT_EQ(data_directory_entries(), with_gpus);
  }

  // A worker whose fit dies fails the check; its directory stays for a look.
  Settings crash{{"prob_segfault_xgboost", 1.0}, {"hard_asserts", true}, {"onetask_trials", 1}};
  try {
    check_has_no_cuda_context();
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Unexpected cuda context (or had GPUs but other failure -- check nvidia-smi): Exception: ", 0),
              0u)
        << e.what();
  }
  // Probe directories this test left (earlier tests may have left theirs).
  auto probe_dirs = [&] {
    std::set<std::string> out;
    for (const std::string& name : data_directory_entries())
      if (!with_gpus.count(name) && name.rfind("check_has_no_cuda_context", 0) == 0) out.insert(name);
    return out;
  };
  const auto kept = probe_dirs();
  EXPECT_EQ(kept.size(), 1u);
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::is_directory(
        std::filesystem::path(config::config().get_string("data_directory")) / name));
  // The same failure answers yes, and keeps one more directory.
  EXPECT_TRUE(has_cuda_context());
  const auto after = probe_dirs();
  EXPECT_EQ(after.size(), kept.size() + 1);
  for (const std::string& name : after)
    std::filesystem::remove_all(std::filesystem::path(config::config().get_string("data_directory")) / name);
}

// The probe fits on its two rows with the feature reduction switched off
// in its parameters (shown in the model's debug lines).
TEST_F(DeviceProbes, ProbeFitPredictsItsTwoTrainingRows) {
  Settings keep{{"xgb_in_subprocess", true}, {"debug_print", true}};
  const auto ctx = get_dummy_model_context("probe_fit");
  ::testing::internal::CaptureStdout();
  const framekit::NdArray preds = check_has_no_cuda_context_subprocess(ctx.get());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("'reduce_features_if_should': False"), std::string::npos) << out;
  ASSERT_GE(preds.size(), 2u);
  for (std::size_t i = 0; i < preds.size(); ++i) EXPECT_TRUE(std::isfinite(preds.get(i))) << i;
  EXPECT_FALSE(config::config().get("xgb_in_subprocess").truthy());
  std::filesystem::remove_all(ctx->working_dir);
}

}  // namespace
}  // namespace vennelcore::models
