// The stall watchdog: an idle pool that stops delivering is ended within its
// bound; a busy one never is; marked descendants count as busy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {
namespace {

using testing::gone_within;
using testing::PoolTest;

class StallTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    set("stalled_time_min", Value(1.0));
    set("stalled_time_ref", Value(2.0));
    set("stalled_time_kill_ref", Value(3.0));
    set("cpu_gpu_stall_max_count", Value(2));
    set("cpu_percent_check_period_stalled", Value(0.1));
    set("stalled_pool_cpu_percent_threshold_kill", Value(5.0));
    set("rundriver_stall_sigusr1", Value(false));
  }
  void TearDown() override {
    set_gpu_hooks(fallback_gpu_hooks());
    PoolTest::TearDown();
  }
  std::unique_ptr<mppool> pool() {
    return std::make_unique<mppool>(PoolArgs{.max_workers = 1,
                                             .sleeptouse = 0.05,
                                             .num_tasks = 1,
                                             .terminate = true,
                                             .kill = true,
                                             .stalled_time_ref = 2.0,
                                             .proctitle = "vennel-stall"});
  }
};

TEST_F(StallTest, IdleTaskThatNeverDeliversIsEndedWithinTheBound) {
  auto p = pool();
  p->submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 60.0}})});
  const long worker = p->pids.front();
  const auto start = std::chrono::steady_clock::now();
  try {
    p->finish();
    FAIL() << "no stall kill";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message().rfind("Stalling for too long > ", 0), 0u) << e.message();
    EXPECT_NE(e.message().find("for n_gpus=0 : proctitle: vennel-stall"), std::string::npos) << e.message();
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 20.0);
  EXPECT_EQ(system::get_proctitle(), "vennel-stall_wait_for_completion_stalling_too_long");
  EXPECT_TRUE(gone_within(worker, std::chrono::seconds(5)));
}

TEST_F(StallTest, AFailedGpuReleaseEndsTheCallBeforeTheWorkersAreEnded) {
  GpuHooks g = fallback_gpu_hooks();
  g.release_gpus = [](const GpuReleaseRequest&) { throw OSError("the GPU lock file cannot be opened"); };
  set_gpu_hooks(g);
  auto p = pool();
  p->submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 60.0}})});
  const long worker = p->pids.front();
  try {
    p->finish();
    FAIL() << "no stall kill";
  } catch (const OSError& e) {
    EXPECT_EQ(e.message(), "the GPU lock file cannot be opened");
  }
  EXPECT_FALSE(gone_within(worker, std::chrono::milliseconds(500)));
  set_gpu_hooks(fallback_gpu_hooks());
  p.reset();
  EXPECT_TRUE(gone_within(worker, std::chrono::seconds(5)));
}

TEST_F(StallTest, StalledWorkersAreAskedForTheirStacksBeforeTheyAreEnded) {
  set("hard_asserts", Value(true));
  set("rundriver_stall_sigusr1", Value(true));
  // The workers write their stacks to the standard error they inherit.
  const std::string path = (dir_ / "workers.stderr").string();
  const int saved = ::dup(2);
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  {
    auto p = pool();
    p->submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 60.0}})});
    EXPECT_THROW(p->finish(), RuntimeError);
  }
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("(most recent call first):"), std::string::npos) << text.str().substr(0, 2000);
  EXPECT_NE(text.str().find("Stalling for too long > "), std::string::npos);
}

TEST_F(StallTest, BusyTaskIsNeverEnded) {
  // Samples of half a second: on a loaded host a spinning worker can get no
  // CPU tick in two short windows in a row, which reads as a stall.
  set("cpu_percent_check_period_stalled", Value(0.5));
  auto p = pool();
  Value out = Value::list();
  p->processor = Processor{.name = "keep", .fn = [](Value o, const Value& r) { o.append(r); }};
  p->submit({.function = "spin_for", .out = out, .kwargs = Value::dict({{"seconds", 5.0}})});
  p->finish();
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(StallTest, PoolThatKeepsDeliveringIsNotJudgedByTheAgeOfTheWait) {
  // Idle tasks (sleeps) that deliver steadily for longer than the kill
  // threshold: passes without a result come now and then, and the samples
  // are idle, yet the pool is healthy.
  auto p = std::make_unique<mppool>(
      PoolArgs{.max_workers = 1,
               .processor = {.name = "count", .fn = [](Value o, const Value& r) { o.append(r); }},
               .sleeptouse = 0.05,
               .num_tasks = 8,
               .stalled_time_ref = 2.0});
  Value out = Value::list();
  for (int i = 0; i < 8; ++i)
    p->submit({.function = "sleep_for", .out = out, .kwargs = Value::dict({{"seconds", 0.5}})});
  p->finish();
  EXPECT_EQ(out.size(), 8u);
  // Timed from the start of the wait instead, the same pool is ended.
  set("stall_timer_from_last_progress", Value(false));
  auto q = std::make_unique<mppool>(
      PoolArgs{.max_workers = 1, .sleeptouse = 0.05, .num_tasks = 8, .stalled_time_ref = 2.0});
  for (int i = 0; i < 8; ++i) q->submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", 0.5}})});
  EXPECT_THROW(q->finish(), RuntimeError);
}

TEST_F(StallTest, DecisionRestsOnTheLastSamples) {
  auto p = pool();
  struct Row {
    std::vector<double> cpu;
    std::vector<double> gpu;
    std::int64_t gpus;
    bool stalling;
  };
  const Row rows[] = {
      {.cpu = {0.0}, .gpu = {0.0}, .gpus = 0, .stalling = false},                // fewer than N samples
      {.cpu = {50.0, 1.0, 2.0}, .gpu = {0, 0, 0}, .gpus = 0, .stalling = true},  // older samples ignored
      {.cpu = {1.0, 5.0}, .gpu = {0, 0}, .gpus = 0, .stalling = false},          // at the threshold: not idle
      {.cpu = {1.0, 4.9}, .gpu = {0, 0}, .gpus = 0, .stalling = true},
      {.cpu = {1.0, 1e6}, .gpu = {0, 0}, .gpus = 0, .stalling = false},       // a marked process
      {.cpu = {1.0, 1.0}, .gpu = {90.0, 0.0}, .gpus = 2, .stalling = false},  // a busy GPU
      {.cpu = {1.0, 1.0}, .gpu = {90.0, 0.0}, .gpus = 0, .stalling = true},   // GPUs not in the experiment
      {.cpu = {1.0, 1.0}, .gpu = {0.0}, .gpus = 0, .stalling = false},        // GPU samples must be there
  };
  set("stalled_pool_gpu_percent_threshold_kill", Value(5.0));
  for (const Row& r : rows) {
    GpuHooks g;
    g.get_num_gpus_per_experiment = [n = r.gpus] { return n; };
    set_gpu_hooks(g);
    EXPECT_EQ(p->is_stalling(r.cpu, r.gpu), r.stalling) << ::testing::PrintToString(r.cpu);
  }
  // The GPU count is asked again for the CPU-only alternative: GPUs that
  // left the experiment between the two questions leave the CPU to decide.
  GpuHooks leaving;
  leaving.get_num_gpus_per_experiment = [asked = std::make_shared<int>(0)] {
    return std::int64_t{(*asked)++ == 0 ? 2 : 0};
  };
  set_gpu_hooks(leaving);
  EXPECT_TRUE(p->is_stalling({1.0, 1.0}, {90.0, 0.0}));
}

TEST_F(StallTest, WorkersOfNestedPoolsCountAsBusy) {
  system::set_proctitle("vennel-probe");
  auto p = pool();
  Value out = Value::list();
  p->processor = Processor{.name = "keep", .fn = [](Value o, const Value& r) { o.append(r); }};
  p->submit({.function = "nested_pool", .out = out, .kwargs = Value::dict({{"seconds", 30.0}})});
  // Wait for the nested worker to be up (the task returns once it is).
  for (int i = 0; i < 200 && out.size() == 0; ++i) {
    p->try_get_internal(1, 1, p->future, out, p->processor, 0.05);
  }
  ASSERT_EQ(out.size(), 1u);
  const auto [cpu, gpu] = p->get_cpu_gpu_percent(false);
  EXPECT_GE(cpu, 1e6);
  EXPECT_EQ(gpu, 0.0);
}

}  // namespace
}  // namespace vennelcore::pools
