#include "vennelcore/pools/thread_budget.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "framekit/base/thread_pool.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/pool_test_util.h"

namespace vennelcore::pools {
namespace {

TEST(ThreadShare, DividesTheParentAndCapsTheFloor) {
  struct Case {
    int parent;
    std::int64_t siblings;
    int floor;
    int share;
  };
  const Case cases[] = {
      {.parent = 8, .siblings = 3, .floor = 1, .share = 2},
      {.parent = 8, .siblings = 3, .floor = 4, .share = 4},
      {.parent = 1, .siblings = 4, .floor = 1, .share = 1},
      {.parent = 16, .siblings = 1, .floor = 1, .share = 16},
      {.parent = 4, .siblings = 2, .floor = 6, .share = 4},
      {.parent = 6, .siblings = 0, .floor = 1, .share = 6},
      {.parent = 12, .siblings = 100, .floor = 1, .share = 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thread_share(c.parent, c.siblings, c.floor), c.share)
        << c.parent << "/" << c.siblings << " floor " << c.floor;
}

class ThreadBudgetTest : public testing::PoolTest {};

TEST_F(ThreadBudgetTest, NestedScopesDivideTheirParentAndRestoreOnLeaving) {
  framekit::set_nthreads(12);
  set("max_cores", Value(12));
  // max_cores sets framekit's count too, held to the CPUs this process may run on.
  const int framekit_before = framekit::get_nthreads();
  const int before = current_thread_budget();
  const int blas_before = host::get_num_threads();
  {
    ThreadBudget outer(3);
    EXPECT_EQ(outer.threads(), std::max(1, before / 3));
    EXPECT_EQ(current_thread_budget(), outer.threads());
    EXPECT_EQ(framekit::get_nthreads(), outer.threads());
    if (blas_before > 0) {
      EXPECT_EQ(host::get_num_threads(), outer.threads());
    }
    {
      ThreadBudget inner(2);
      EXPECT_EQ(inner.threads(), std::max(1, outer.threads() / 2));
      EXPECT_EQ(framekit::get_nthreads(), inner.threads());
    }
    EXPECT_EQ(current_thread_budget(), outer.threads());
    EXPECT_EQ(framekit::get_nthreads(), outer.threads());
    try {
      ThreadBudget exact(ThreadShare{1});
      EXPECT_EQ(current_thread_budget(), 1);
      throw std::runtime_error("leaves by an error");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current_thread_budget(), outer.threads());
  }
  EXPECT_EQ(current_thread_budget(), before);
  EXPECT_EQ(framekit::get_nthreads(), framekit_before);
  if (blas_before > 0) {
    EXPECT_EQ(host::get_num_threads(), blas_before);
  }
}

// A pool of W workers under a budget of N hands each worker max(1, N / W):
// worker processes for their whole life, threads of the thread executor as
// their own thread's budget, which a task's scope inside such a thread keeps
// to that thread (framekit, the owner's budget and the siblings unchanged).
TEST_F(ThreadBudgetTest, EachPoolWorkerRunsUnderItsShareOfTheBudget) {
  framekit::set_nthreads(12);
  set("max_cores", Value(12));
  struct Case {
    int budget;
    int workers;
    int share;
  };
  const Case cases[] = {
      {.budget = 12, .workers = 3, .share = 4},
      {.budget = 7, .workers = 2, .share = 3},
      {.budget = 3, .workers = 5, .share = 1},
  };
  for (const Case& c : cases) {
    const ThreadBudget owner(ThreadShare{c.budget});
    for (const bool threads : {false, true}) {
      std::unique_ptr<Executor> ex;
      if (threads) {
        ex = make_thread_executor(c.workers);
      } else {
        ex = make_process_executor(pool_options(c.workers));
      }
      FutureList fs;
      for (int i = 0; i < c.workers; ++i)
        fs.push_back(ex->submit("thread_budget", Value::tuple(), Value::dict({{"seconds", 0.2}}), 1));
      for (const auto& f : fs) {
        const Value r = f->result(60.0);
        const std::string where = std::to_string(c.budget) + "/" + std::to_string(c.workers) +
                                  (threads ? " threads" : " processes");
        EXPECT_EQ(r.get("before").as_int(), c.share) << where;
        EXPECT_EQ(r.get("inside").as_int(), c.share) << where;
        EXPECT_EQ(r.get("after").as_int(), c.share) << where;
        // A worker process owns its framekit; threads share the owner's.
        EXPECT_EQ(r.get("framekit").as_int(), threads ? c.budget : c.share) << where;
      }
      ex->shutdown(true);
      EXPECT_EQ(current_thread_budget(), c.budget);
      EXPECT_EQ(framekit::get_nthreads(), c.budget);
    }
  }
}

// Sets the affinity mask of every thread of this process, as `taskset -p`
// does (the threads that start workers included).
void set_process_mask(const cpu_set_t& mask) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ::sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof mask, &mask);
}

// A worker of a process pinned to one CPU counts one CPU for framekit's
// default thread count, not the host's processors.
TEST_F(ThreadBudgetTest, AWorkerOfAProcessOnOneCpuCountsOneCpu) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  set_process_mask(one);
  Value got;
  {
    auto ex = make_process_executor(pool_options(1));
    got = ex->submit("framekit_cpus", Value::tuple(), Value::dict(), 1)->result(60.0);
    ex->shutdown(true);
  }
  set_process_mask(all);
  EXPECT_EQ(got, Value(1));
}

// A worker opens OpenBLAS only when a task asks for it, and the library
// then runs under the worker's share.
TEST_F(ThreadBudgetTest, WorkersOpenOpenBlasOnDemandUnderTheirShare) {
  set("max_cores", Value(12));
  const ThreadBudget owner(ThreadShare{12});
  auto ex = make_process_executor(pool_options(3));
  const Value r = ex->submit("blas_threads", Value::tuple(), Value::dict(), 1)->result(60.0);
  EXPECT_FALSE(r.get("loaded_before").as_bool());
  // -2: no OpenBLAS on this host.
  if (r.get("threads").as_int() != -2) {
    EXPECT_EQ(r.get("threads").as_int(), 4);
  }
  ex->shutdown(true);
}

// OpenMP teams of workers that share the cores spin only briefly when idle,
// unless the user set the policy. The owner's two variables are set for each
// case and put back afterwards (a test program started without a policy has
// given itself the short spin at start-up).
TEST_F(ThreadBudgetTest, WorkersSpinTheirOpenMpThreadsBrieflyUnlessTheUserChose) {
  const char* const names[] = {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};
  std::optional<std::string> saved[2];
  for (int i = 0; i < 2; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  const auto put = [&](int i, const char* value) {
    if (value)
      ::setenv(names[i], value, 1);
    else
      ::unsetenv(names[i]);
  };
  struct Case {
    const char* user;  // the owner's OMP_WAIT_POLICY (and no spin count)
    Value policy, spin;  // what the worker sees
  };
  const Case cases[] = {
      {.user = nullptr, .policy = Value::none(), .spin = Value("1000")},
      {.user = "passive", .policy = Value("passive"), .spin = Value::none()},
  };
  for (const Case& c : cases) {
    put(0, c.user);
    put(1, nullptr);
    auto ex = make_process_executor(pool_options(1));
    const auto seen = [&](const char* name) {
      return ex->submit("env_value", Value::tuple(), Value::dict({{"name", name}}), 1)->result(60.0);
    };
    EXPECT_EQ(seen("OMP_WAIT_POLICY"), c.policy) << (c.user ? c.user : "-");
    EXPECT_EQ(seen("GOMP_SPINCOUNT"), c.spin) << (c.user ? c.user : "-");
    ex->shutdown(true);
  }
  for (int i = 0; i < 2; ++i) put(i, saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
}  // namespace vennelcore::pools
