// Acquisition and release of GPU slots within one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/gpu_test_util.h"

namespace vennelcore::gpu {
namespace {

using testing::GpuTest;

const long self = static_cast<long>(getpid());

TEST_F(GpuTest, NoGpuCaseTakesNothingAndTouchesNoFile) {
  AcquireGPUs none({.n_gpu = 0, .experiment_id = "e1"});
  EXPECT_EQ(none.gpu_id_list(), std::vector<int>{0});
  EXPECT_EQ(none.start_id(), 0);
  EXPECT_EQ(none.key_list(), (std::vector<UserEntry>{{"e1", self}}));
  set("num_gpus_per_model", Value(0));
  AcquireGPUs off({.n_gpu = 2});
  EXPECT_EQ(off.gpu_id_list().size(), 1u);
  off.delete_();
  EXPECT_FALSE(std::filesystem::exists(files().usage_file));
  EXPECT_FALSE(std::filesystem::exists(files().lock_file));
}

TEST_F(GpuTest, TakesFreeSlotsOfTheWindowAndRecordsThem) {
  set("num_gpus_per_experiment", Value(2));
  set("gpu_id_start", Value(2));
  AcquireGPUs a({.n_gpu = 2, .experiment_id = "exp"});
  EXPECT_EQ(std::set<int>(a.gpu_id_list().begin(), a.gpu_id_list().end()), (std::set<int>{2, 3}));
  EXPECT_EQ(a.start_id(), 2);
  const UserEntry own{"exp", self};
  EXPECT_EQ(load_usage_table(files().usage_file), (UsageTable{std::nullopt, std::nullopt, own, own}));
  const auto past = load_past_usage_table(files().past_usage_file);
  EXPECT_EQ(past[2], std::vector<UserEntry>{own});
  EXPECT_EQ(past[3], std::vector<UserEntry>{own});
  EXPECT_FALSE(past[0]);

  a.delete_();
  EXPECT_TRUE(a.released());
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4));
  // A second call does nothing, not even take the lock.
  auto held = GpuLock::acquire(files().lock_file, 0.1);
  a.delete_();
}

TEST_F(GpuTest, WindowWrapsAroundTheEndOfTheTable) {
  // One GPU per model keeps the first id at 3; the fit asks for two.
  set("num_gpus_per_experiment", Value(2));
  set("gpu_id_start", Value(3));
  AcquireGPUs a({.n_gpu = 2});
  EXPECT_EQ(std::set<int>(a.gpu_id_list().begin(), a.gpu_id_list().end()), (std::set<int>{0, 3}));
  EXPECT_EQ(a.start_id(), 0);
  a.delete_();
}

TEST_F(GpuTest, AProcessKeepsToTheGpuItWasHandedBefore) {
  PastUsageTable past(4);
  past[1] = std::vector<UserEntry>{{"earlier", self}};
  save_past_usage_table(past, files().past_usage_file);
  UsageTable users(4);
  users[1] = UserEntry{"other", 1};
  save_usage_table(users, files().usage_file);
  set("gpu_acquire_max_wait", Value(0.3));
  // GPUs 0, 2 and 3 are free, yet the process waits for GPU 1.
  EXPECT_THROW(AcquireGPUs({.experiment_id = "now", .relax_lock = false}), TimeoutError);
  users[1].reset();
  save_usage_table(users, files().usage_file);
  AcquireGPUs a({.experiment_id = "now", .relax_lock = false});
  EXPECT_EQ(a.gpu_id_list(), std::vector<int>{1});
  EXPECT_EQ(load_past_usage_table(files().past_usage_file)[1], (std::vector<UserEntry>{{"earlier", self}}));
  a.delete_();
}

TEST_F(GpuTest, DamagedOrMismatchedTablesAreResetBeforeAnySlotIsTaken) {
  std::ofstream(files().usage_file) << "\x80\x04 not json";
  save_past_usage_table(PastUsageTable(3), files().past_usage_file);
  AcquireGPUs a({.experiment_id = "x"});
  EXPECT_EQ(load_usage_table(files().usage_file).size(), 4u);
  EXPECT_EQ(load_past_usage_table(files().past_usage_file).size(), 4u);
  a.delete_();

  set("hard_asserts", Value(true));
  std::ofstream(files().usage_file, std::ios::trunc) << "{}";
  EXPECT_THROW(AcquireGPUs({.experiment_id = "x"}), ValueError);
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4));
}

TEST_F(GpuTest, ReleaseLeavesASlotAnotherHolderTookOver) {
  AcquireGPUs a({.n_gpu = 2, .experiment_id = "mine"});
  UsageTable t = load_usage_table(files().usage_file);
  const int first = a.gpu_id_list()[0], second = a.gpu_id_list()[1];
  t[static_cast<std::size_t>(second)] = UserEntry{"other", 1};
  save_usage_table(t, files().usage_file);
  a.delete_();
  const UsageTable after = load_usage_table(files().usage_file);
  EXPECT_FALSE(after[static_cast<std::size_t>(first)]);
  EXPECT_EQ(after[static_cast<std::size_t>(second)], (UserEntry{"other", 1}));
}

TEST_F(GpuTest, AWaitBeyondTheLimitFailsAndHandsBackWhatItTook) {
  // Every GPU held by a live process (pid 1) of another experiment.
  save_usage_table(UsageTable(4, UserEntry{"busy", 1}), files().usage_file);
  UsageTable t = load_usage_table(files().usage_file);
  t[1].reset();
  save_usage_table(t, files().usage_file);
  set("gpu_acquire_max_wait", Value(0.3));
  EXPECT_THROW(AcquireGPUs({.n_gpu = 2, .experiment_id = "late", .relax_lock = false}), TimeoutError);
  EXPECT_FALSE(load_usage_table(files().usage_file)[1]) << "the one slot taken was handed back";
}

TEST_F(GpuTest, ExperimentIdDefaultsToSixHexDigits) {
  AcquireGPUs a;
  ASSERT_EQ(a.key_list().size(), 1u);
  const std::string& id = a.key_list()[0].experiment_id;
  EXPECT_EQ(id.size(), 6u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  a.delete_();
}

}  // namespace
}  // namespace vennelcore::gpu
