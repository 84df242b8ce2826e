// The in-process pool is a sandbox with the worker pool's results: the
// same caller code gives the same values on both, and a task leaves the
// caller's process as it found it.
#include <gtest/gtest.h>

#include <xxhash.h>

#include "framekit/base/thread_pool.h"
#include "pool_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/task_seeds.h"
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

// A task's seed is the pool's description hash run on through the
// generator's key and position and the count drawn, read at the draw: the
// seeds a run gives its tasks do not change from one build to another.
TEST_F(DummypoolTest, TaskSeedsHashTheGeneratorStateAndTheCount) {
  const auto streamed = [](std::uint64_t base, std::uint64_t drawn) {
    const core::ProcessRngState state = core::process_rng().snapshot();
    XXH3_state_t* h = XXH3_createState();
    XXH3_64bits_reset_withSeed(h, base);
    XXH3_64bits_update(h, state.numpy.key.data(), sizeof(state.numpy.key));
    XXH3_64bits_update(h, &state.numpy.pos, sizeof(state.numpy.pos));
    XXH3_64bits_update(h, &drawn, sizeof(drawn));
    const std::uint64_t v = XXH3_64bits_digest(h);
    XXH3_freeState(h);
    return static_cast<std::uint32_t>(v ^ (v >> 32));
  };
  const std::uint64_t base = task_seed_base("stage");
  for (const std::int64_t seed : {0, 1234}) {
    core::process_rng().seed(seed);
    TaskSeeds seeds("stage");
    EXPECT_EQ(seeds.next(), streamed(base, 0));
    const std::uint32_t second = seeds.next();
    EXPECT_EQ(second, streamed(base, 1));
    core::process_rng().numpy().random_sample();  // the position moves on
    EXPECT_EQ(task_seed(base, 1), streamed(base, 1));
    EXPECT_NE(task_seed(base, 1), second);
  }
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
}

}  // namespace
}  // namespace vennelcore::pools
