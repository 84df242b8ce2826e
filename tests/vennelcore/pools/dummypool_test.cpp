// The in-process pool is a sandbox with the worker pool's results: the
// same caller code gives the same values on both, and a task leaves the
// caller's process as it found it.
#include <gtest/gtest.h>

#include "framekit/base/thread_pool.h"
#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {
namespace {

using testing::PoolTest;

class DummypoolTest : public PoolTest {};

// The caller code under test: count, submit, finish, as a stage does.
Value run_stage(mppool& pool) {
  Value out = Value::list();
  for (int i = 0; i < 3; ++i) pool.submit_tryget({.function = "draw_and_mutate", .justcount = true});
  for (int i = 0; i < 3; ++i) pool.submit_tryget({.function = "draw_and_mutate", .out = out});
  pool.finish();
  return out;
}

Processor appender() {
  return Processor{.name = "append_result", .fn = [](Value out, const Value& r) { out.append(r); }};
}

TEST_F(DummypoolTest, SameCallerCodeGivesTheSameResultsOnBothPools) {
  core::process_rng().seed(1234);
  mppool real({.max_workers = 1, .processor = appender(), .sleeptouse = 0.01, .description = "stage"});
  const std::string from_workers = core::py_repr(run_stage(real));
  core::process_rng().seed(1234);
  dummypool inline_pool(
      {.max_workers = 1, .processor = appender(), .sleeptouse = 0.01, .description = "stage"});
  const std::string in_process = core::py_repr(run_stage(inline_pool));
  EXPECT_EQ(from_workers, in_process);
  // Each task drew from a stream of its own.
  core::process_rng().seed(1234);
  dummypool again({.processor = appender(), .description = "stage"});
  const Value draws = run_stage(again);
  EXPECT_NE(core::py_repr(draws.at(0)), core::py_repr(draws.at(1)));
}

TEST_F(DummypoolTest, TaskLeavesTheCallersProcessAsItFoundIt) {
  core::process_rng().seed(99);
  const auto rng_before = core::process_rng().snapshot();
  system::set_proctitle("vennel-caller");
  framekit::set_nthreads(3);
  dummypool pool({.max_workers = 1, .processor = appender(), .num_tasks = 1});
  Value out = Value::list();
  Value shared = Value::list();
  pool.submit({.function = "draw_and_mutate", .out = out, .kwargs = Value::dict({{"args_list", shared}})});
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(core::process_rng().snapshot(), rng_before);
  EXPECT_FALSE(config::config().get_bool("debug_print"));
  EXPECT_EQ(system::get_proctitle(), "vennel-caller");
  EXPECT_EQ(framekit::get_nthreads(), 3);
  // Arguments crossed as copies, as they cross to a worker.
  EXPECT_EQ(shared.size(), 0u);
}

TEST_F(DummypoolTest, FailuresMatchTheWorkerPoolsAndCountingOnlyCounts) {
  dummypool pool({.processor = appender()});
  Value out = Value::list();
  pool.submit({.function = "flaky", .justcount = true});
  pool.submit({.function = "flaky", .justcount = true});
  EXPECT_EQ(pool.num_tasks, 2);
  EXPECT_EQ(out.size(), 0u);
  try {
    pool.submit({.function = "raise_kind",
                 .out = out,
                 .kwargs = Value::dict({{"kind", "KeyError"}, {"message", "k"}})});
    FAIL() << "no error";
  } catch (const KeyError& e) {
    EXPECT_EQ(e.py_str(), "'k'");
  }
  EXPECT_EQ(out.size(), 0u);
  EXPECT_THROW(pool.submit({.function = "echo", .args = Value()}), TypeError);
  EXPECT_THROW(pool.submit({.function = "no_such_task"}), KeyError);
  // Finishing and shutting down change nothing; the pool still runs tasks.
  pool.finish();
  pool.shutdown_and_cleanup();
  pool.submit({.function = "echo", .out = out});
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(pool.num_tasks, 2);
}

TEST_F(DummypoolTest, JobPoolsFollowTheChoiceMadeAtStartUp) {
  auto pool = small_job_pool({});
  EXPECT_FALSE(pool->is_dummy);
  EXPECT_EQ(pool->pool_type(), "small_job_pool");
  config::LoadTimeSnapshot snap = config::load_time();
  snap.use_dummy_pool = true;
  config::set_load_time(snap);
  auto inline_pool = large_job_pool({});
  EXPECT_TRUE(inline_pool->is_dummy);
  EXPECT_EQ(inline_pool->pool_type(), "large_job_pool");
  // Changing the setting later changes nothing: the choice is the start-up one.
  set("use_dummy_pool", Value(false));
  EXPECT_TRUE(all_task_job_pool({})->is_dummy);
  // So with the defaults read at start-up: a later setting reaches only a
  // pool that is given it.
  set("stalled_time_ref", Value(snap.stalled_time_ref + 77.0));
  EXPECT_NE(small_job_pool({})->stalled_time_ref, snap.stalled_time_ref + 77.0);
  EXPECT_EQ(small_job_pool({.stalled_time_ref = snap.stalled_time_ref + 77.0})->stalled_time_ref,
            snap.stalled_time_ref + 77.0);
}

}  // namespace
}  // namespace vennelcore::pools
