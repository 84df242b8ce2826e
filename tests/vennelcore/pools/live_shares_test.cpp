#include "vennelcore/pools/live_shares.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/pool_test_util.h"
#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::pools {
namespace {

TEST(LiveShares, RunningWorkersSplitThePoolAndNeverGoBelowTheirFixedShare) {
  struct Case {
    const char* name;
    std::vector<bool> running;
    int pool_threads;
    int fixed;
    std::vector<int> shares;
    int room = std::numeric_limits<int>::max();
  };
  const Case cases[] = {
      {.name = "all run, 4 over 3", .running = {true, true, true}, .pool_threads = 4, .fixed = 1,
       .shares = {2, 1, 1}},
      {.name = "one done", .running = {true, false, true}, .pool_threads = 4, .fixed = 1, .shares = {2, 1, 2}},
      {.name = "one left", .running = {false, false, true}, .pool_threads = 4, .fixed = 1, .shares = {1, 1, 4}},
      {.name = "none run", .running = {false, false}, .pool_threads = 4, .fixed = 2, .shares = {2, 2}},
      {.name = "fewer threads than workers", .running = {true, true, true}, .pool_threads = 2, .fixed = 1,
       .shares = {1, 1, 1}},
      {.name = "7 over 2", .running = {true, true}, .pool_threads = 7, .fixed = 3, .shares = {4, 3}},
      {.name = "7, one left", .running = {false, true}, .pool_threads = 7, .fixed = 3, .shares = {3, 7}},
      {.name = "host room for 3", .running = {true, true, false}, .pool_threads = 4, .fixed = 1,
       .shares = {2, 1, 1}, .room = 3},
      {.name = "no host room", .running = {false, false, true}, .pool_threads = 4, .fixed = 1,
       .shares = {1, 1, 1}, .room = 0},
      {.name = "room past the pool", .running = {false, true}, .pool_threads = 4, .fixed = 2,
       .shares = {2, 4}, .room = 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(live_shares(c.running, c.pool_threads, c.fixed, c.room), c.shares) << c.name;
}

TEST(LiveShares, TheHostsRoomIsItsProcessorsLessOtherWorksRunnableThreads) {
  struct Case {
    const char* name;
    int own_threads;
    std::optional<int> runnable;
    std::optional<int> room;
  };
  const Case cases[] = {
      {.name = "quiet host", .own_threads = 3, .runnable = 4, .room = 15},
      {.name = "own threads not all running", .own_threads = 4, .runnable = 2, .room = 15},
      {.name = "other work on 10", .own_threads = 2, .runnable = 13, .room = 5},
      {.name = "oversubscribed", .own_threads = 2, .runnable = 23, .room = 0},
      {.name = "no count", .own_threads = 2, .runnable = std::nullopt, .room = std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host_room(c.own_threads, c.runnable, 15), c.room) << c.name;
}

class LiveSharesTest : public testing::PoolTest {};

TEST_F(LiveSharesTest, AWorkerReadsWhatTheOwnerWritesAndTheFileGoesWithTheTable) {
  const std::filesystem::path path = dir_ / "shares";
  {
    auto table = LiveShareTable::create(path, 2, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get(0), 3);
    EXPECT_EQ(LiveShareTable::create(path, 2, 3), nullptr);  // one owner per file
    attach_live_share(table->path(), 1);
    EXPECT_EQ(live_thread_share(), 3);
    table->set(1, 5);
    EXPECT_EQ(live_thread_share(), 5);
    table->set(1, 0);  // a count is at least one thread
    EXPECT_EQ(live_thread_share(), 1);
    attach_live_share(table->path(), 2);  // past the table: none
    EXPECT_EQ(live_thread_share(), std::nullopt);
    // A worker of two threads whose task splits them between two parts:
    // each part keeps its one.
    const ThreadBudget worker(ThreadShare{2});
    attach_live_share(table->path(), 0, 2);
    EXPECT_EQ(live_thread_share(), 3);
    {
      const ThreadBudget part(2);
      EXPECT_EQ(live_thread_share(), std::nullopt);
    }
    EXPECT_EQ(live_thread_share(), 3);
    std::optional<int> on_another_thread = 0;
    std::thread([&] { on_another_thread = live_thread_share(); }).join();
    EXPECT_EQ(on_another_thread, std::nullopt);
    detach_live_share();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  attach_live_share(path.string(), 0);
  EXPECT_EQ(live_thread_share(), std::nullopt);
}

// A pool of three workers under four threads runs them at two, one and one;
// a short task's threads grow to two at most, once the other short one is
// done, and when both are, the long one's worker holds all four.
// A pool of one worker, or one whose caller fixed the workers' share, keeps
// no table.
TEST_F(LiveSharesTest, APoolHandsAFinishedWorkersThreadsToTheOnesStillRunning) {
  framekit::set_nthreads(4);
  set("max_cores", Value(4));
  const ThreadBudget owner(ThreadShare{4});
  auto tables = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      n += e.path().filename().string().starts_with("thread_shares_") ? 1 : 0;
    return n;
  };
  // On a quiet host of eight processors (the caller the one thread running
  // beside the pool's own), and on one whose other work keeps 30 threads
  // runnable: there every worker keeps its fixed one.
  for (const int runnable : {1, 30}) {
    {
      ProcessExecutorOptions o = pool_options(3);
      o.host_runnable = [runnable] { return std::optional<int>(runnable); };
      o.host_processors = 8;
      auto ex = make_process_executor(std::move(o));
      FutureList fs;
      for (const double seconds : {2.0, 0.3, 0.3})
        fs.push_back(ex->submit("live_share_seen", Value::tuple(), Value::dict({{"seconds", seconds}}), 1));
      EXPECT_EQ(tables(), 1);
      const Value long_task = fs[0]->result(60.0);
      EXPECT_EQ(long_task.get("last").as_int(), runnable == 1 ? 4 : 1) << runnable;
      EXPECT_EQ(long_task.get("max").as_int(), runnable == 1 ? 4 : 1) << runnable;
      for (std::size_t i = 1; i < fs.size(); ++i) {
        const Value short_task = fs[i]->result(60.0);
        EXPECT_GE(short_task.get("first").as_int(), 1) << i;
        EXPECT_LE(short_task.get("max").as_int(), runnable == 1 ? 2 : 1) << i;
      }
      ex->shutdown(true);
    }
    EXPECT_EQ(tables(), 0) << runnable;
  }
  for (const int fixed : {0, 1}) {
    ProcessExecutorOptions o = pool_options(fixed > 0 ? 2 : 1);
    o.bootstrap.thread_share = fixed;
    auto ex = make_process_executor(std::move(o));
    auto f = ex->submit("live_share_seen", Value::tuple(), Value::dict({{"seconds", 0.0}}), 1);
    EXPECT_EQ(f->result(60.0).get("last").as_int(), 0) << fixed;
    EXPECT_EQ(tables(), 0) << fixed;
    ex->shutdown(true);
  }
}

}  // namespace
}  // namespace vennelcore::pools
