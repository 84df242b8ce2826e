/*
 * Checks the disk, CPU and memory speed probes and the texts built from their figures. The text
 * functions are tested on fixed input, while the fixture's tests run real probes in a temporary
 * directory. The CPU probe goes through a runner shared by the whole process, so a test that
 * installs one must reset it to nullptr; the last test relies on none being set.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/speed_check.h"

namespace vennelcore::experiment {
namespace {

TEST(SpeedCheck, WarningsBelowEachMinimum) {
  // Figures exactly at the minimums of 50, 10 and 2 give no warning.
  EXPECT_TRUE(speed_warnings(50, 10, 2, "x").empty());
  const auto w = speed_warnings(12.3456, 9.999, 1.5, "Intel Thing");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(
      w[0],
      "Slow disk detected! (12.35 MB/s vs minimum recommended speed of 50.00 MB/s) - Please check whether an SSD "
      "is used.");
  // 9.999 is compared unrounded and so falls below 10, yet prints as 10.00 with two decimals.
  EXPECT_EQ(w[1],
            "Slow CPU detected! (10.00 GFLOPS vs minimum recommended speed of 10.00 GFLOPS) - Intel Thing");
  EXPECT_EQ(
      w[2],
      "Slow memory detected! (1.50 GB/s vs minimum recommended speed of 2.00 GB/s) - Please check system "
      "architecture.");
}

TEST(SpeedCheck, CpuHint) {
  EXPECT_EQ(cpu_hint_from_lscpu(std::nullopt), "Please check system architecture.");
  // The BIOS line wins even though it comes after the plain model name.
  EXPECT_EQ(cpu_hint_from_lscpu("Architecture: x86_64\nModel name:   First CPU  \nBIOS Model name: Second\n"),
            "Second");
  EXPECT_EQ(cpu_hint_from_lscpu("nothing here\n"), "Please check system architecture.");
  // The two bytes are not valid UTF-8, so the general hint is given instead of a damaged name.
  EXPECT_EQ(cpu_hint_from_lscpu("Model name: Broken \xff\xfe\n"), "Please check system architecture.");
}

class SpeedCheckRun : public testing::EngineTest {};

TEST_F(SpeedCheckRun, MeasuresAndCleansUp) {
  const auto before = core::process_rng().snapshot();
  std::vector<std::pair<int, std::int64_t>> probes;
  set_cpu_probe_runner([&](int tasks, std::int64_t n) {
    probes.emplace_back(tasks, n);
    run_loop(1000);
  });
  const auto r = micro_benchmarks(
      {.tmp_dir = dir_.string(), .logger = nullptr, .task = nullptr, .experiment_id = std::nullopt});
  // The runner refers to the local probes vector and must not outlive this test.
  set_cpu_probe_runner(nullptr);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "Disk Speed in MB/s");
  EXPECT_EQ(r[1].first, "CPU Speed in GFLOPS");
  EXPECT_EQ(r[2].first, "Memory Speed in GB/s");
  for (const auto& [k, v] : r) EXPECT_GT(v, 0) << k;
  EXPECT_EQ(probes, (std::vector<std::pair<int, std::int64_t>>{{10, 1000000}}));
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with("bm_"));
  // The memory probe's matrix takes one million draws of the process-wide generator.
  auto expected = before;
  {
    // Replays the million draws from the saved state to get the expected one. The guard confines
    // the replay to this block, so the check after it looks at the state the benchmarks left.
    core::ProcessRngGuard guard;
    core::process_rng().restore(before);
    (void)core::process_rng().numpy().standard_normal(1000000);
    expected = core::process_rng().snapshot();
  }
  EXPECT_EQ(core::process_rng().snapshot(), expected);

  // A failing CPU task fails the probe instead of giving a figure.
  set_cpu_probe_runner([](int, std::int64_t) { throw RuntimeError("worker failed"); });
  EXPECT_THROW(benchmark_cpu(nullptr), RuntimeError);
  set_cpu_probe_runner(nullptr);
}

// Without a runner the tasks run in worker processes of the probe's own:
// its children end while it runs, and the figure is still given.
std::atomic<int> g_children_ended{0};

TEST_F(SpeedCheckRun, DefaultProbeRunsItsTasksInWorkerProcesses) {
  struct sigaction count {}, before {};
  // A signal handler may do very little; a lock-free atomic increment is allowed. The lambda can
  // capture nothing, hence the counter at namespace scope.
  count.sa_handler = [](int) { g_children_ended.fetch_add(1); };
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &count, &before), 0);
  g_children_ended = 0;
  const double speed = benchmark_cpu(nullptr);
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_GT(speed, 0);
  // Pending SIGCHLD signals can merge into one, so the count shows that children ended, not how
  // many.
  EXPECT_GT(g_children_ended.load(), 0);
}

}  // namespace
}  // namespace vennelcore::experiment
