// The in-process pool runs each task at once in the caller's process: what
// a task changes in the process (generators, settings, title, threads)
// stays changed for the caller and for the tasks after it.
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

// The caller's state at the start of each test, put back at its end.
class DummypoolStateTest : public DummypoolTest {
 protected:
  void SetUp() override {
    DummypoolTest::SetUp();
    rng_ = core::process_rng().snapshot();
    title_ = system::get_proctitle();
    threads_ = framekit::get_nthreads();
  }
  void TearDown() override {
    core::process_rng().restore(rng_);
    system::set_proctitle(title_);
    framekit::set_nthreads(threads_);
    DummypoolTest::TearDown();
  }

 private:
  core::ProcessRngState rng_;
  std::string title_;
  int threads_ = 0;
};

TEST_F(DummypoolStateTest, WhatATaskChangesInTheProcessStaysChangedForTheCaller) {
  core::process_rng().seed(99);
  const auto rng_before = core::process_rng().snapshot();
  system::set_proctitle("vennel-caller");
  framekit::set_nthreads(3);
  dummypool pool({.max_workers = 1, .processor = appender(), .num_tasks = 1});
  Value out = Value::list();
  Value shared = Value::list();
  pool.submit({.function = "draw_and_mutate", .out = out, .kwargs = Value::dict({{"args_list", shared}})});
  EXPECT_EQ(out.size(), 1u);
  EXPECT_NE(core::process_rng().snapshot(), rng_before);
  EXPECT_TRUE(config::config().get_bool("debug_print"));
  EXPECT_EQ(system::get_proctitle(), "mutated-by-task");
  EXPECT_EQ(framekit::get_nthreads(), 1);
  // Arguments crossed as copies, as they cross to a worker.
  EXPECT_EQ(shared.size(), 0u);
}

TEST_F(DummypoolStateTest, EachTaskStartsFromWhatTheTaskBeforeItLeft) {
  // On workers every task starts from the caller's own generator; in the
  // caller's process the second task starts from the first one's, so the
  // same caller code draws otherwise from its second task on.
  core::process_rng().seed(1234);
  mppool real({.max_workers = 1, .processor = appender(), .sleeptouse = 0.01, .description = "stage"});
  const Value from_workers = run_stage(real);
  core::process_rng().seed(1234);
  dummypool inline_pool(
      {.max_workers = 1, .processor = appender(), .sleeptouse = 0.01, .description = "stage"});
  const Value in_process = run_stage(inline_pool);
  EXPECT_EQ(core::py_repr(from_workers.at(0)), core::py_repr(in_process.at(0)));
  EXPECT_NE(core::py_repr(from_workers.at(1)), core::py_repr(in_process.at(1)));
  EXPECT_NE(core::py_repr(in_process.at(0)), core::py_repr(in_process.at(1)));
  // The same caller code on a fresh in-process pool from the same start
  // draws the same again.
  core::process_rng().seed(1234);
  dummypool again({.max_workers = 1, .processor = appender(), .description = "stage"});
  EXPECT_EQ(core::py_repr(run_stage(again)), core::py_repr(in_process));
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
