// Slots shared by real processes: distinct slots, a killed holder's slots
// taken back, release by experiment.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/gpu_test_util.h"
#include "vennelcore/system/child_process_util.h"

extern char** environ;

namespace vennelcore::gpu {
namespace {

namespace st = vennelcore::system::testing;
using testing::GpuTest;

// Run in a child: acquire one slot, report it, hold it until told to
// release (or until killed).
TEST(GpuChildHelper, AcquireAndHold) {
  if (!st::child_dir()) GTEST_SKIP() << "runs only as a child of the tests below";
  const std::filesystem::path dir = st::child_dir();
  testing::start_engine(std::getenv("VZ_GPU_DATA"), std::getenv("VZ_GPU_FAKE"));
  AcquireGPUs gpus({.n_gpu = 1, .experiment_id = std::string(std::getenv("VZ_GPU_EXPERIMENT"))});
  {
    std::ofstream(dir / "ids.tmp") << gpus.start_id();
    std::filesystem::rename(dir / "ids.tmp", dir / "ids");
  }
  st::signal_ready();
  while (!std::filesystem::exists(dir / "release"))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  gpus.delete_();
  std::ofstream(dir / "released") << "1";
}

class GpuProcesses : public GpuTest {
 protected:
  st::Child spawn(const std::string& experiment) {
    const auto cdir = dir_ / ("child_" + experiment);
    std::filesystem::create_directories(cdir);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VZ_GPU_DATA=" + dir_.string());
    env.push_back("VZ_GPU_FAKE=" + fake_.string());
    env.push_back("VZ_GPU_EXPERIMENT=" + experiment);
    return st::spawn_helper("GpuChildHelper.AcquireAndHold", cdir, env);
  }
  int held_id(const std::string& experiment) {
    return std::stoi(st::slurp(dir_ / ("child_" + experiment) / "ids"));
  }
};

TEST_F(GpuProcesses, ThreeProcessesTakeDistinctSlotsAndKilledHoldersAreTakenBack) {
  st::Child c0 = spawn("e0"), c1 = spawn("e1"), c2 = spawn("e2");
  st::Child* children[] = {&c0, &c1, &c2};
  for (auto* c : children) ASSERT_TRUE(c->wait_ready()) << st::slurp(c->stderr_path);
  std::set<int> ids;
  for (const char* e : {"e0", "e1", "e2"}) ids.insert(held_id(e));
  EXPECT_EQ(ids.size(), 3u);
  const UsageTable t = load_usage_table(files().usage_file);
  for (std::size_t i = 0; i < 3; ++i) {
    const int id = held_id("e" + std::to_string(i));
    ASSERT_TRUE(t[static_cast<std::size_t>(id)]);
    EXPECT_EQ(t[static_cast<std::size_t>(id)]->pid, children[i]->pid);
  }

  // One GPU is left; a holder killed without releasing gives back another.
  const int killed_id = held_id("e0");
  c0.stop();
  AcquireGPUs mine({.n_gpu = 2, .experiment_id = "parent", .relax_lock = false});
  const std::set<int> got(mine.gpu_id_list().begin(), mine.gpu_id_list().end());
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(got.count(killed_id));
  EXPECT_FALSE(got.count(held_id("e1")));
  EXPECT_FALSE(got.count(held_id("e2")));

  // Release by experiment frees that experiment's slot and prunes its history.
  release_gpus({.experiment_id = "e1"});
  const UsageTable after = load_usage_table(files().usage_file);
  EXPECT_FALSE(after[static_cast<std::size_t>(held_id("e1"))]);
  EXPECT_TRUE(after[static_cast<std::size_t>(held_id("e2"))]);
  for (const auto& slot : load_past_usage_table(files().past_usage_file)) {
    if (!slot) continue;
    for (const auto& e : *slot) EXPECT_NE(e.experiment_id, "e1");
  }

  // The live holder releases its own slot.
  std::ofstream(dir_ / "child_e2" / "release") << "1";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir_ / "child_e2" / "released") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(load_usage_table(files().usage_file)[static_cast<std::size_t>(held_id("e2"))]);
  mine.delete_();
}

TEST_F(GpuProcesses, ReleaseByProcessTreeReachesTheHoldersChildren) {
  st::Child c = spawn("tree");
  ASSERT_TRUE(c.wait_ready()) << st::slurp(c.stderr_path);
  const int id = held_id("tree");
  // The holder is a child of this process: releasing this process's tree
  // frees it; without widening, nothing matches.
  release_gpus({.pids = std::vector<long>{static_cast<long>(getpid())}, .pids_recursively = false});
  EXPECT_TRUE(load_usage_table(files().usage_file)[static_cast<std::size_t>(id)]);
  release_gpus({.pids = std::vector<long>{static_cast<long>(getpid())}});
  EXPECT_FALSE(load_usage_table(files().usage_file)[static_cast<std::size_t>(id)]);
}

}  // namespace
}  // namespace vennelcore::gpu
