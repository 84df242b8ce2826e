// Acquisition and release of GPU slots within one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/gpu_test_util.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::gpu {
namespace {

using testing::GpuTest;

const long self = static_cast<long>(getpid());

// An acquisition on a thread of its own: the wait has no time limit, so a
// test looks at it while it waits and then ends it by freeing a slot.
using Pending = std::future<std::unique_ptr<AcquireGPUs>>;
Pending acquire_async(AcquireOptions o) {
  return std::async(std::launch::async, [o] { return std::make_unique<AcquireGPUs>(o); });
}
bool still_waiting(Pending& p, double seconds) {
  return p.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::timeout;
}
// Changes the usage table under the GPU lock, as an engine process would.
void edit_usage(const GpuFiles& f, const std::function<void(UsageTable&)>& edit) {
  auto lock = GpuLock::acquire(f.lock_file, 10);
  ASSERT_TRUE(lock);
  UsageTable t = load_usage_table(f.usage_file);
  edit(t);
  save_usage_table(t, f.usage_file);
}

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
  // GPUs 0, 2 and 3 are free, yet the process waits for GPU 1.
  Pending pending = acquire_async({.experiment_id = "now", .relax_lock = false});
  ASSERT_TRUE(still_waiting(pending, 0.3));
  EXPECT_EQ(load_usage_table(files().usage_file), users);
  edit_usage(files(), [](UsageTable& t) { t[1].reset(); });
  const auto a = pending.get();
  EXPECT_EQ(a->gpu_id_list(), std::vector<int>{1});
  EXPECT_EQ(load_past_usage_table(files().past_usage_file)[1], (std::vector<UserEntry>{{"earlier", self}}));
  a->delete_();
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

// A past-usage table of no slots is reset on its own, like one that does not
// load: the usage table, and a live holder's slot in it, stay as they are.
TEST_F(GpuTest, AnEmptyPastUsageTableIsResetAloneKeepingTheHolders) {
  UsageTable users(4);
  users[0] = UserEntry{"busy", 1};
  save_usage_table(users, files().usage_file);
  save_past_usage_table(PastUsageTable{}, files().past_usage_file);
  set("num_gpus_per_experiment", Value(4));
  AcquireGPUs a({.experiment_id = "x", .relax_lock = false});
  const UsageTable after = load_usage_table(files().usage_file);
  EXPECT_EQ(after[0], (UserEntry{"busy", 1}));
  EXPECT_NE(a.gpu_id_list(), std::vector<int>{0});
  EXPECT_EQ(load_past_usage_table(files().past_usage_file).size(), 4u);
  a.delete_();
}

TEST_F(GpuTest, ReleaseLeavesASlotAnotherHolderTookOver) {
  AcquireGPUs a({.n_gpu = 2, .experiment_id = "mine"});
  UsageTable t = load_usage_table(files().usage_file);
  const int first = a.gpu_id_list()[0], second = a.gpu_id_list()[1];
  t[static_cast<std::size_t>(second)] = UserEntry{"other", 1};
  save_usage_table(t, files().usage_file);
  // Reported as a debug line only.
  ::testing::internal::CaptureStdout();
  a.delete_();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const UsageTable after = load_usage_table(files().usage_file);
  EXPECT_FALSE(after[static_cast<std::size_t>(first)]);
  EXPECT_EQ(after[static_cast<std::size_t>(second)], (UserEntry{"other", 1}));
}

TEST_F(GpuTest, AFailedConstructionHandsBackWhatItTook) {
  // Every GPU but GPU 1 held by a live process (pid 1) of another experiment.
  UsageTable busy(4, UserEntry{"busy", 1});
  busy[1].reset();
  save_usage_table(busy, files().usage_file);
  save_past_usage_table(PastUsageTable(4), files().past_usage_file);
  Pending pending = acquire_async({.n_gpu = 2, .experiment_id = "late", .relax_lock = false});
  ASSERT_TRUE(still_waiting(pending, 0.3));
  EXPECT_EQ(load_usage_table(files().usage_file)[1], (UserEntry{"late", self}));
  // A past-usage table that does not load ends the wait under hard_asserts.
  set("hard_asserts", Value(true));
  {
    auto lock = GpuLock::acquire(files().lock_file, 10);
    ASSERT_TRUE(lock);
    std::ofstream(files().past_usage_file, std::ios::trunc) << "{}";
  }
  EXPECT_THROW(pending.get(), ValueError);
  EXPECT_FALSE(load_usage_table(files().usage_file)[1]) << "the one slot taken was handed back";
}

TEST_F(GpuTest, AfterTheDelayATrialSharesGpusWithAmpleFreeMemory) {
  save_usage_table(UsageTable(4, UserEntry{"busy", 1}), files().usage_file);
  set("gpu_lock_min_delay", Value(0.0));
  set("gpu_lock_delay", Value(0.0));
  // Data larger than the reference size never shares.
  {
    Pending big = acquire_async(
        {.experiment_id = "big", .train_shape = std::pair<std::int64_t, std::int64_t>{1000000, 1000}});
    ASSERT_TRUE(still_waiting(big, 0.5));
    EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4, UserEntry{"busy", 1}));
    edit_usage(files(), [](UsageTable& t) { t[0].reset(); });
    const auto got = big.get();
    EXPECT_FALSE(got->get_without_lock());
    got->delete_();
    edit_usage(files(), [](UsageTable& t) { t[0] = UserEntry{"busy", 1}; });
  }
  // 2 x 1e9 bytes fit in 16 GiB free: the trial takes a held slot over.
  AcquireGPUs shared({.experiment_id = "small"});
  EXPECT_TRUE(shared.get_without_lock());
  EXPECT_EQ(shared.datasize(), 1e9);
  EXPECT_EQ(shared.data_frac(), 1.0);
  const UsageTable t = load_usage_table(files().usage_file);
  EXPECT_EQ(t[static_cast<std::size_t>(shared.start_id())], (UserEntry{"small", self}));
  // Fully used GPUs leave nothing to share.
  shared.delete_();
  write_fake(
      R"({"gpus": [{"memory_total": 100, "memory_used": 100}, {"memory_total": 100}, {"memory_total": 100},
                          {"memory_total": 100}]})");
  save_usage_table(UsageTable(4, UserEntry{"busy", 1}), files().usage_file);
  Pending full = acquire_async({.experiment_id = "small"});
  ASSERT_TRUE(still_waiting(full, 0.5));
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4, UserEntry{"busy", 1}));
  // This process was handed GPU 0 before ("big"), so it waits for that one.
  edit_usage(files(), [](UsageTable& t) { t[0].reset(); });
  full.get()->delete_();
}

TEST_F(GpuTest, DataSizeComesFromTheShapesAndThePrecision) {
  set("gpu_lock_min_delay", Value(3.0));
  set("gpu_lock_delay", Value(100.0));
  AcquireGPUs a({.experiment_id = "s",
                 .train_shape = std::pair<std::int64_t, std::int64_t>{1000, 50},
                 .valid_shape = std::pair<std::int64_t, std::int64_t>{200, 50}});
  EXPECT_EQ(a.datasize(), 240000);
  EXPECT_DOUBLE_EQ(a.data_frac(), 240000 / 1e9);
  EXPECT_DOUBLE_EQ(a.gpu_acquire_trial_delay(), 3.0);
  a.delete_();
  set("gpu_lock_data_size", Value(0));
  set("data_precision", Value("float64"));
  AcquireGPUs b({.experiment_id = "s", .train_shape = std::pair<std::int64_t, std::int64_t>{10, 10}});
  EXPECT_EQ(b.data_frac(), 800);
  b.delete_();
}

TEST_F(GpuTest, ReleaseWaitsForAHeldLockAndShowsItInTheTitle) {
  AcquireGPUs a({.experiment_id = "w"});
  system::set_proctitle("vz-gpu-test");
  auto held = GpuLock::acquire(files().lock_file, 0.1);
  ASSERT_TRUE(held);
  std::thread releaser([&] { a.delete_(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(system::get_proctitle(), "vz-gpu-test-AcquireGPUs-del lock_timeout 1");
  EXPECT_FALSE(a.released());
  held.reset();
  releaser.join();
  EXPECT_TRUE(a.released());
  EXPECT_EQ(system::get_proctitle(), "vz-gpu-test");
  EXPECT_EQ(load_usage_table(files().usage_file), UsageTable(4));
  EXPECT_TRUE(std::filesystem::exists(files().lock_file));
}

TEST_F(GpuTest, LockTimeoutsAreCountedInTheTitleAndTheWaitGoesOn) {
  system::set_proctitle("vz-gpu-test");
  auto held = GpuLock::acquire(files().lock_file, 0.1);
  ASSERT_TRUE(held);
  Pending pending = acquire_async({.experiment_id = "t", .relax_lock = false});
  ASSERT_TRUE(still_waiting(pending, 0.35));
  const std::string title = system::get_proctitle();
  EXPECT_EQ(title.rfind("!vz-gpu-test-AcquireGPUs lock_timeout 0 ", 0), 0u) << title;
  EXPECT_NE(title.find(" e=Timeout acquiring gpu.lock file"), std::string::npos) << title;
  held.reset();
  const auto a = pending.get();
  EXPECT_EQ(a->gpu_id_list().size(), 1u);
  EXPECT_EQ(system::get_proctitle(), "vz-gpu-test");
  a->delete_();
}

TEST_F(GpuTest, APeriodicCheckReportsTheWindowsHoldersUpToItsFirstFreeSlot) {
  // The process waits for GPU 1, which it was handed before; GPU 2 is free.
  PastUsageTable past(4);
  past[1] = std::vector<UserEntry>{{"earlier", self}};
  save_past_usage_table(past, files().past_usage_file);
  UsageTable users(4, UserEntry{"busy", 1});
  users[2].reset();
  save_usage_table(users, files().usage_file);
  set("debug_print", Value(true));
  ::testing::internal::CaptureStdout();
  Pending pending = acquire_async({.experiment_id = "busy", .relax_lock = false});
  // Long enough for the check of the 20th trial.
  const bool waited = still_waiting(pending, 2.5);
  // Nothing was freed meanwhile: the holder runs.
  const UsageTable seen = load_usage_table(files().usage_file);
  edit_usage(files(), [](UsageTable& t) { t[1].reset(); });
  pending.get()->delete_();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(waited);
  EXPECT_EQ(seen, users);
  for (int gpu : {0, 1})
    EXPECT_NE(out.find("GPU " + std::to_string(gpu) +
                       " of the window is held by ('busy', 1) (running: True, own experiment: True)"),
              std::string::npos)
        << out;
  EXPECT_EQ(out.find("GPU 3 of the window"), std::string::npos) << out;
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
