// Worker counts: the process-count restriction, the stage sizing rules, the
// job pools' sizes and GPU lists, and the bounded resource wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "pool_test_util.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/throttle.h"

namespace vennelcore::pools {
namespace {

using testing::PoolTest;

class SizingTest : public PoolTest {
 protected:
  void TearDown() override {
    set_process_hooks(fallback_process_hooks());
    set_gpu_hooks(fallback_gpu_hooks());
    PoolTest::TearDown();
  }
  // A host with `count` engine processes and a soft process limit of `soft`.
  void host(std::int64_t count, std::int64_t soft) {
    ProcessHooks h;
    h.count_processes_named = [count](const std::vector<std::string>& texts) {
      return std::vector<std::int64_t>(texts.size(), count);
    };
    h.get_nproc_limit = [soft] { return std::pair<std::int64_t, std::int64_t>{soft, soft * 2}; };
    set_process_hooks(h);
  }
  // A host whose process-count bound is `bound` and which holds `count`
  // engine processes, soft limit 1000; the result counts the walks of the
  // process table.
  std::shared_ptr<int> counted_host(std::int64_t bound, std::int64_t count) {
    auto walks = std::make_shared<int>(0);
    ProcessHooks h;
    h.count_processes_named = [count, walks](const std::vector<std::string>& texts) {
      ++*walks;
      return std::vector<std::int64_t>(texts.size(), count);
    };
    h.count_bound = [bound] { return std::optional<std::int64_t>(bound); };
    h.get_nproc_limit = [] { return std::pair<std::int64_t, std::int64_t>{1000, 2000}; };
    set_process_hooks(h);
    return walks;
  }
  // The threads a `max_cores` of `n` gives: no more than the CPUs this
  // process may run on (an affinity mask or a CPU quota may hold it to
  // fewer than the host has).
  static std::int64_t cores(std::int64_t n) { return std::min<std::int64_t>(n, host::usable_cpu_count()); }
};

TEST_F(SizingTest, ProcessCountRestriction) {
  set("base_fork_count", Value(100));
  set("base_max_fork_depth", Value(30));
  struct Row {
    std::int64_t count, soft;
    double pct;
    std::int64_t asked, workers, allowed;
  };
  const Row rows[] = {
      {.count = 750, .soft = 1000, .pct = 80, .asked = 8, .workers = 8, .allowed = 800},  // 788 is not over
                                                                                          // 800
      {.count = 770, .soft = 1000, .pct = 80, .asked = 8, .workers = 1, .allowed = 800},  // 808 is: down to 1
      {.count = 10, .soft = 1001, .pct = 80, .asked = 4, .workers = 4, .allowed = 800},   // 800.8 cut to 800
      {.count = 970, .soft = 1000, .pct = 80, .asked = 0, .workers = 0, .allowed = 800},  // never above the
                                                                                          // ask
  };
  for (const Row& r : rows) {
    host(r.count, r.soft);
    const RestrictedWorkers got = get_restricted_max_workers("vennel-", r.asked, true, r.pct);
    EXPECT_EQ(got.max_workers, r.workers) << r.count;
    EXPECT_EQ(got.nforks, r.count);
    EXPECT_EQ(got.nproc_allowed1, r.allowed);
    EXPECT_EQ(got.nproc.first, r.soft);
  }
  // The floor of `base_fork_count` decides, while the reported share is the plain one.
  set("base_fork_count", Value(600));
  host(100, 1000);
  const RestrictedWorkers floor = get_restricted_max_workers("vennel-", 8, true, 50);
  EXPECT_EQ(floor.max_workers, 8);
  EXPECT_EQ(floor.nproc_allowed1, 500);
  // Off, or not allowed to lower.
  const RestrictedWorkers off = get_restricted_max_workers("vennel-", 8, true, -1);
  EXPECT_EQ(off.max_workers, 8);
  EXPECT_EQ(off.nforks, 0);
  host(5000, 1000);
  EXPECT_EQ(get_restricted_max_workers("vennel-", 8, false, 80).max_workers, 8);
  set("restrict_workers_if_hit_limit", Value(false));
  EXPECT_EQ(get_restricted_max_workers("vennel-", 8, true, 80).max_workers, 8);
}

// Workers are counted by their titles' first words, beyond the kernel's
// 15-byte short names too, and one walk counts several texts.
TEST_F(SizingTest, EngineProcessesAreCountedByTitle) {
  mppool pool({.max_workers = 2, .num_tasks = 2, .proctitle = "vennel-count"});
  const std::vector<std::string> texts{"@vennel-count-probe", "-probe", "vennel-nothing-zz"};
  const auto count = [&texts] { return fallback_process_hooks().count_processes_named(texts); };
  const std::vector<std::int64_t> before = count();
  testing::PoolTest::set("pool_mark", Value("@"));
  pool.submit({.function = "echo", .proctitle_sub = "vennel-count-probe"});
  const std::vector<std::int64_t> after = count();
  EXPECT_EQ(after.at(0), before.at(0) + 2);
  EXPECT_EQ(after.at(1), before.at(1) + 2);
  EXPECT_EQ(after.at(2), 0);
  pool.finish();
}

// A name is the short command name, or, when that may have been cut at 15
// bytes, the first word of the command line that it begins.
TEST(ProcessName, ShortNameOrTheWordItBegins) {
  struct Row {
    std::string_view comm, cmdline, name;
  };
  using namespace std::string_view_literals;
  for (const Row& r : {
           Row{.comm = "sleep", .cmdline = "sleep\0vennel-x\0"sv, .name = "sleep"},
           Row{.comm = "@vennel-exp-fit",
           .cmdline = "@vennel-exp-fit_model\0\0\0"sv,
           .name = "@vennel-exp-fit_model"},
           Row{.comm = "vennel-exp-stag",
           .cmdline = "vennel-exp-stage_getresult: 3/8 (2 5) [] []"sv,
           .name = "vennel-exp-stage_getresult:"},
           Row{.comm = "python3.11-mana",
           .cmdline = "/usr/bin/python3.11-manage\0run\0"sv,
           .name = "python3.11-manage"},
           Row{.comm = "some-long-daemo", .cmdline = "/opt/bin/other\0"sv, .name = "some-long-daemo"},
           Row{.comm = "kworker/u60:4-kvfree_rcu", .cmdline = ""sv, .name = "kworker/u60:4-kvfree_rcu"},
       }) {
    EXPECT_EQ(process_name(r.comm, r.cmdline), r.name) << r.comm;
  }
}

TEST_F(SizingTest, StageSizingRules) {
  set("stall_subprocess_submission_vaz_fork_threshold_pct", Value(-1.0));
  set("stall_subprocess_submission_experiment_fork_threshold_pct", Value(-1.0));
  struct Row {
    std::int64_t threads, max_workers;
    double scale;
  };
  // The threads divided by the scale, truncated, within 1 and the asked workers.
  for (const Row& r :
       {Row{.threads = 16, .max_workers = 10, .scale = 3}, Row{.threads = 2, .max_workers = 10, .scale = 4},
        Row{.threads = 16, .max_workers = 4, .scale = 1}}) {
    set("max_cores", Value(r.threads));
    const auto by_scale = static_cast<std::int64_t>(static_cast<double>(cores(r.threads)) / r.scale);
    EXPECT_EQ(scale_max_workers(r.max_workers, r.scale),
              std::min(r.max_workers, std::max<std::int64_t>(1, by_scale)))
        << r.threads << "/" << r.scale;
  }
  set("max_cores", Value(16));
  EXPECT_EQ(get_max_workers_tf(std::nullopt), std::min<std::int64_t>(8, cores(16)));
  EXPECT_EQ(get_max_workers_tf(std::nullopt, true, true), std::min<std::int64_t>(2, cores(16)));
  EXPECT_EQ(get_max_workers_tf(20), 20);
  set("max_cores", Value(1));
  EXPECT_EQ(get_max_workers_tf(std::nullopt), 1);
  GpuHooks g;
  g.get_num_gpus_per_experiment = [] { return std::int64_t{4}; };
  g.get_num_gpus_per_model = [](const std::optional<std::string>&) { return std::int64_t{1}; };
  set_gpu_hooks(g);
  EXPECT_EQ(get_max_workers_tf(20), 4);
  EXPECT_EQ(get_max_workers_tf(20, false), 20);
}

TEST_F(SizingTest, JobPoolSizes) {
  set("max_cores", Value(8));
  const std::int64_t threads = cores(8);
  struct Row {
    std::optional<std::int64_t> asked;
    bool limited;
    std::optional<std::int64_t> tasks;
    std::int64_t expect;
  };
  for (const Row& r :
       {Row{.asked = std::nullopt, .limited = true, .tasks = std::nullopt, .expect = threads},
        Row{.asked = 100, .limited = true, .tasks = std::nullopt, .expect = threads},
        Row{.asked = 0, .limited = true, .tasks = std::nullopt, .expect = 1},
        Row{.asked = 100, .limited = false, .tasks = std::nullopt, .expect = 100},
        Row{.asked = 8, .limited = true, .tasks = 3, .expect = std::min<std::int64_t>(3, threads)}}) {
    EXPECT_EQ(small_job_pool({.max_workers = r.asked, .num_tasks = r.tasks}, r.limited)->max_workers,
              r.expect);
  }
  auto cpu_large = large_job_pool({.use_gpus = false});
  EXPECT_EQ(cpu_large->max_workers, std::min<std::int64_t>(config::load_time().cpu_sockets_value, threads));
  EXPECT_EQ(cpu_large->gpu_id_list, std::vector<std::int64_t>{});
  EXPECT_TRUE(cpu_large->set_worker_pids);
  EXPECT_FALSE(small_job_pool({})->set_worker_pids);
  // Asked for no workers, the count stays 0 (the base starts one worker when
  // it runs), and a GPU pool's list, one entry per worker, is empty.
  EXPECT_EQ(large_job_pool({.max_workers = 0})->max_workers, 0);
  EXPECT_EQ(large_job_pool({.max_workers = 0, .num_tasks = 2})->max_workers, 1);
  {
    const auto saved = config::load_time();
    auto s = saved;
    s.ngpus_vis = 8;
    config::set_load_time(s);
    GpuHooks g = fallback_gpu_hooks();
    g.get_num_gpus_per_experiment = [] { return std::int64_t{4}; };
    g.get_num_gpus_per_model = [](const std::optional<std::string>&) { return std::int64_t{2}; };
    g.get_gpu_id = [] { return std::int64_t{6}; };
    set_gpu_hooks(g);
    auto gpu_none = large_job_pool({.max_workers = 0, .start_pool = false});
    EXPECT_EQ(gpu_none->max_workers, 0);
    EXPECT_EQ(gpu_none->gpu_id_list, std::vector<std::int64_t>{});
    set_gpu_hooks(fallback_gpu_hooks());
    config::set_load_time(saved);
  }
  EXPECT_EQ(large_job_pool({.max_workers = 100})->max_workers, threads);
  const std::vector<std::int64_t> given{3};
  EXPECT_EQ(large_job_pool({.gpu_id_list = given, .use_gpus = false})->gpu_id_list, given);
}

TEST_F(SizingTest, LargePoolGpuBlocks) {
  struct Row {
    std::int64_t first, per_model, total, visible, workers;
    std::vector<std::int64_t> expect;
  };
  const Row rows[] = {
      {.first = 0, .per_model = 2, .total = 4, .visible = 8, .workers = 2, .expect = {0, 2}},
      {.first = 6, .per_model = 1, .total = 4, .visible = 8, .workers = 4, .expect = {6, 7, 0, 1}},
      {.first = 5, .per_model = 2, .total = 3, .visible = 8, .workers = 1, .expect = {5}},
      {.first = 0, .per_model = 2, .total = 4, .visible = 8, .workers = 3, .expect = {0, 2, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(large_pool_gpu_ids(r.first, r.per_model, r.total, r.visible, r.workers), r.expect);
  }
}

TEST_F(SizingTest, ResourceWaitIsBoundedAndLowersTheWorkerCount) {
  // A host that never has room: the wait gives up after its limit.
  set("stall_subprocess_submission_cpu_threshold_pct", Value(-1.0));
  set("stall_subprocess_submission_max_wait", Value(0.3));
  mppool pool({.max_workers = 6});
  const auto start = std::chrono::steady_clock::now();
  pool.submit_resource_wait(1, true);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 5.0);
  // Near the process limit the pool's worker count drops, without a wait
  // for callers that do not stall.
  set("stall_subprocess_submission_cpu_threshold_pct", Value(100.0));
  host(5000, 1000);
  pool.submit_resource_wait(6, false);
  EXPECT_EQ(pool.max_workers, 1);
  // A per-task wait on a process count that never drops (the processes
  // counted are the pool's own idle workers, waiting for this very task)
  // gives up too.
  const auto again = std::chrono::steady_clock::now();
  pool.submit_resource_wait(1, true);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 5.0);
}

TEST_F(SizingTest, SubmissionCountsProcessesOnlyWhenTheirBoundComesNearTheLimit) {
  set("stall_subprocess_submission_max_wait", Value(0.3));
  struct Row {
    std::int64_t bound, count;
    int walks;
    std::int64_t workers;
  };
  // Soft limit 1000: 80 % (vennel-) and 70 % (the experiment) of it.
  const Row rows[] = {
      {.bound = 100, .count = 90, .walks = 0, .workers = 6},     // far below: no walk
      {.bound = 900, .count = 90, .walks = 1, .workers = 6},     // the bound is near, the count is not
      {.bound = 5000, .count = 5000, .walks = 1, .workers = 1},  // both over: restricted as before
  };
  for (const Row& r : rows) {
    const std::shared_ptr<int> walks = counted_host(r.bound, r.count);
    mppool pool({.max_workers = 6, .experiment_id = "sizingexp"});
    pool.submit_resource_wait(6, false);
    EXPECT_EQ(*walks, r.walks) << r.bound;
    EXPECT_EQ(pool.max_workers, r.workers) << r.bound;
  }
}

// The stages size their pools from the same two rules: a bound far from the
// limit settles them without a walk of the process table.
TEST_F(SizingTest, StageSizingCountsProcessesOnlyWhenTheirBoundComesNearTheLimit) {
  set("max_cores", Value(16));
  const std::int64_t eight = std::min<std::int64_t>(8, cores(16));
  struct Row {
    std::int64_t bound, count;
    int walks;
    std::int64_t workers;
  };
  // Soft limit 1000: 80 % and 70 % of it, less the projected workers.
  const Row rows[] = {
      {.bound = 100, .count = 90, .walks = 0, .workers = eight},
      {.bound = 900, .count = 90, .walks = 1, .workers = eight},
      {.bound = 5000, .count = 5000, .walks = 1, .workers = 1},
  };
  for (const Row& r : rows) {
    const std::shared_ptr<int> walks = counted_host(r.bound, r.count);
    EXPECT_EQ(get_max_workers_tf(std::nullopt), r.workers) << r.bound;
    EXPECT_EQ(*walks, r.walks) << r.bound;
    EXPECT_EQ(scale_max_workers(8, 1), r.workers) << r.bound;
  }
}

}  // namespace
}  // namespace vennelcore::pools
