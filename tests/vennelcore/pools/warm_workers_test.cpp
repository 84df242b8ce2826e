// Warm workers: a pool that is done parks its idle workers and the next pool
// takes them, under its own title, thread share, settings and environment,
// with nothing of an earlier task's process-wide state; a worker that ended
// while parked, ran its share of tasks or stayed idle too long is never
// handed out; parked workers end with the engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pool_test_util.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/warm_workers.h"

namespace vennelcore::pools {
namespace {

using testing::gone_within;
using testing::PoolTest;
using testing::process_exists;
using testing::resident_kb;

class WarmWorkersTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    set("pool_warm_workers", Value(8));
    set("pool_warm_worker_max_tasks", Value(100));
    set("pool_warm_worker_idle_seconds", Value(60.0));
  }

  std::unique_ptr<Executor> executor(int workers, std::string title, int share = 0) {
    ProcessExecutorOptions o;
    o.max_workers = workers;
    o.bootstrap = bootstrap_of_current_process();
    o.bootstrap.proctitle = std::move(title);
    o.bootstrap.diagnostics_dir = dir_.string();
    o.bootstrap.thread_share = share;
    return make_process_executor(std::move(o));
  }

  // Runs `task` on a fresh one-worker executor, shuts it down (parking the
  // worker) and returns the task's value.
  Value run_and_park(const std::string& task, const std::string& title, int share = 0) {
    auto ex = executor(1, title, share);
    const Value v = ex->submit(task, Value::tuple(), Value::dict(), 1)->result(30.0);
    ex->shutdown(true);
    return v;
  }
};

TEST_F(WarmWorkersTest, NextPoolTakesTheParkedWorkerUnderItsOwnTitleShareAndEnvironment) {
  const Value first = run_and_park("state_seen", "vennel-warm-first", 3);
  ASSERT_EQ(WarmWorkers::instance().idle_count(), 1u);
  // Parked, it no longer shows its last pool's title.
  const long parked = first.get("pid").as_int();
  bool retitled = false;
  for (int i = 0; i < 200 && !retitled; ++i) {
    std::ifstream cmdline("/proc/" + std::to_string(parked) + "/cmdline");
    std::string title;
    std::getline(cmdline, title, '\0');
    retitled = title == "vennel-parked-worker";
    if (!retitled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(retitled);
  ::setenv("VZ_WARM_HANDOVER", "second", 1);
  auto ex = executor(1, "vennel-warm-second", 2);
  const Value second = ex->submit("state_seen", Value::tuple(), Value::dict(), 1)->result(30.0);
  EXPECT_EQ(WarmWorkers::instance().idle_count(), 0u);
  const Value env =
      ex->submit("env_value", Value::tuple(), Value::dict({{"name", "VZ_WARM_HANDOVER"}}), 1)->result(30.0);
  ::unsetenv("VZ_WARM_HANDOVER");
  EXPECT_EQ(second.get("pid").as_int(), first.get("pid").as_int());
  EXPECT_EQ(first.get("title").as_string(), "vennel-warm-first");
  EXPECT_EQ(second.get("title").as_string(), "vennel-warm-second");
  EXPECT_EQ(first.get("budget").as_int(), 3);
  EXPECT_EQ(second.get("budget").as_int(), 2);
  EXPECT_EQ(env.as_string(), "second");
}

TEST_F(WarmWorkersTest, StateATaskLeftBehindIsNotSeenByTheNextPoolsTask) {
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_NE(cwd, "/");
  const Value pid = run_and_park("leave_state", "vennel-warm-leave", 4);
  auto ex = executor(1, "vennel-warm-next", 4);
  const Value seen = ex->submit("state_seen", Value::tuple(), Value::dict(), 1)->result(30.0);
  EXPECT_EQ(seen.get("pid").as_int(), pid.as_int());
  EXPECT_TRUE(seen.get("env").is_null());
  EXPECT_FALSE(seen.get("debug_print").truthy());
  EXPECT_EQ(seen.get("cwd").as_string(), cwd);
  EXPECT_EQ(seen.get("budget").as_int(), 4);
}

TEST_F(WarmWorkersTest, SettingsATaskChangedInPlaceAreFreshForEveryNextPool) {
  // The same worker, pool after pool: each finds the list as its owner has it.
  std::int64_t pid = 0;
  for (int pool = 0; pool < 3; ++pool) {
    const Value seen = run_and_park("grow_setting_in_place", "vennel-warm-in-place");
    if (pool == 0) pid = seen.get("pid").as_int();
    EXPECT_EQ(seen.get("pid").as_int(), pid) << pool;
    EXPECT_EQ(seen.get("found").as_int(), 0) << pool;
  }
}

TEST_F(WarmWorkersTest, PoolsStartedAfterTheOwnersSettingsChangedRunUnderTheNewOnes) {
  const auto debug_print_seen = [] {
    Value out = Value::list();
    auto pool = small_job_pool(
        {.max_workers = 1,
         .processor = Processor{.name = "append", .fn = [](Value acc, const Value& r) { acc.append(r); }}});
    pool->submit({.function = "state_seen", .justcount = true});
    pool->submit_tryget({.function = "state_seen", .out = out});
    pool->finish();
    return out.at(0).get("debug_print").truthy();
  };
  EXPECT_FALSE(debug_print_seen());
  set("debug_print", Value(true));
  EXPECT_TRUE(debug_print_seen());
  EXPECT_TRUE(debug_print_seen());
  set("debug_print", Value(false));
  EXPECT_FALSE(debug_print_seen());
}

TEST_F(WarmWorkersTest, AWorkerThatEndedWhileParkedIsNeverHandedOut) {
  const long pid = run_and_park("state_seen", "vennel-warm-dead").get("pid").as_int();
  ASSERT_EQ(WarmWorkers::instance().idle_pids(), std::vector<long>{pid});
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Ended but not yet reaped, and stopped: neither is taken.
  auto ex = executor(1, "vennel-warm-after");
  const Value seen = ex->submit("state_seen", Value::tuple(), Value::dict(), 1)->result(30.0);
  EXPECT_NE(seen.get("pid").as_int(), pid);
  EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
  ex->shutdown(true);

  const long stopped = WarmWorkers::instance().idle_pids().at(0);
  ::kill(static_cast<pid_t>(stopped), SIGSTOP);
  set("pool_warm_worker_idle_seconds", Value(0.5));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  auto later = executor(1, "vennel-warm-later");
  EXPECT_NE(later->submit("state_seen", Value::tuple(), Value::dict(), 1)->result(30.0).get("pid").as_int(),
            stopped);
  EXPECT_TRUE(gone_within(stopped, std::chrono::seconds(5)));
}

TEST_F(WarmWorkersTest, AParkedWorkerThatEndsIsReapedWhileNoPoolTakesWorkers) {
  // The owner may be busy in a long step of its own: a parked worker that
  // ends (killed, or at the end of its idle time) leaves no zombie meanwhile.
  const long pid = run_and_park("state_seen", "vennel-warm-reaped").get("pid").as_int();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
  EXPECT_EQ(WarmWorkers::instance().idle_count(), 0u);

  set("pool_warm_worker_idle_seconds", Value(0.3));
  const long idle = run_and_park("state_seen", "vennel-warm-idle").get("pid").as_int();
  EXPECT_TRUE(gone_within(idle, std::chrono::seconds(5)));
  EXPECT_EQ(WarmWorkers::instance().idle_count(), 0u);
}

TEST_F(WarmWorkersTest, TasksReuseTheHeapTheyFreedUntilTheParkedWorkerHasIdledAWhile) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizers bring allocators of their own, which the C library's heap
  // settings do not reach.
  GTEST_SKIP() << "heap settings do not apply under a sanitizer's allocator";
#endif
  auto ex = executor(1, "vennel-warm-heap");
  const Value used = ex->submit("heap_reuse", Value::tuple(), Value::dict({{"mib", 24}}), 1)->result(30.0);
  ex->shutdown(true);
  // The second block lies where the first was: next to no fresh pages.
  EXPECT_LT(used.get("fresh").as_int(), used.get("pages").as_int() / 10) << core::py_str(used);
  // Parked, the worker keeps the freed block for a moment and then hands it back.
  const long pid = used.get("pid").as_int();
  std::int64_t rss = resident_kb(pid);
  for (int i = 0; i < 300 && rss > used.get("rss_kb").as_int() - 16 * 1024; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rss = resident_kb(pid);
  }
  EXPECT_LE(rss, used.get("rss_kb").as_int() - 16 * 1024) << core::py_str(used);
  // Trimmed, it still waits for and serves the next pool.
  auto next = executor(1, "vennel-warm-heap-next");
  EXPECT_EQ(next->submit("state_seen", Value::tuple(), Value::dict(), 1)->result(30.0).get("pid").as_int(), pid);
}

TEST_F(WarmWorkersTest, LimitsEndWorkersRatherThanParkThem) {
  struct Row {
    const char* what;
    std::int64_t max_idle;
    std::int64_t max_tasks;
  };
  const Row rows[] = {
      {.what = "warm workers off", .max_idle = 0, .max_tasks = 100},
      {.what = "its share of tasks run", .max_idle = 8, .max_tasks = 1},
  };
  for (const Row& r : rows) {
    set("pool_warm_workers", Value(r.max_idle));
    set("pool_warm_worker_max_tasks", Value(r.max_tasks));
    const long pid = run_and_park("state_seen", "vennel-warm-limits").get("pid").as_int();
    EXPECT_EQ(WarmWorkers::instance().idle_count(), 0u) << r.what;
    EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << r.what;
  }
}

TEST_F(WarmWorkersTest, FinishedPoolLeavesItsWorkersParkedAndEndingTheEngineEndsThem) {
  Value out = Value::list();
  auto pool = small_job_pool(
      {.max_workers = 2,
       .processor = Processor{.name = "append", .fn = [](Value acc, const Value& r) { acc.append(r); }}});
  for (int i = 0; i < 4; ++i) pool->submit({.function = "state_seen", .justcount = true});
  for (int i = 0; i < 4; ++i) pool->submit_tryget({.function = "state_seen", .out = out});
  pool->finish();
  EXPECT_EQ(out.size(), 4u);
  const std::vector<long> parked = WarmWorkers::instance().idle_pids();
  ASSERT_EQ(parked.size(), 2u);
  for (long pid : parked) EXPECT_TRUE(process_exists(pid)) << pid;
  pool.reset();
  EXPECT_EQ(WarmWorkers::instance().idle_count(), 2u);

  WarmWorkers::instance().end_all();
  EXPECT_EQ(WarmWorkers::instance().idle_count(), 0u);
  for (long pid : parked) EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5))) << pid;
}

}  // namespace
}  // namespace vennelcore::pools
