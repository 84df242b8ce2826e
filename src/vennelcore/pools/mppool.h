#pragma once
// The engine's task pool. A step that runs work in parallel or in a
// crash-prone library builds one pool, counts its tasks, submits them and
// finishes the pool:
//
//   auto pool = pools::small_job_pool({.logger = logger, .processor = collect});
//   for (const auto& t : tasks) pool->submit_tryget({.function = "fit_one", .justcount = true, .kwargs = t});
//   for (const auto& t : tasks) pool->submit_tryget({.function = "fit_one", .out = out, .args = ..., .kwargs
//   = t}); pool->finish();
//
// The pool starts its executor at the first real submission, sized from its
// task count, the host's limits and its settings, warms the workers up under
// a marked process title, throttles submission while the host is short of
// CPU, memory or processes, collects results with bounded waits (handing
// each to the pool's processor with the caller's accumulator), watches a
// waiting caller for a pool whose workers went idle without delivering,
// diagnoses a broken pool or a failed task, and ends its workers.
//
// Tasks are named (task_registry.h): a worker finds the same code by name.
// Everything runs in the thread that owns the pool; the pool takes no lock.
// A pool that goes out of scope ends whatever workers it still has.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/executor.h"

namespace vennelcore::pools {

// What a pool calls with the caller's accumulator and each result. The
// accumulator is passed as a Value copy, which shares the caller's
// container. `name` is shown in failure reports.
struct Processor {
  std::string name{};
  std::function<void(Value out, const Value& result)> fn;
  explicit operator bool() const { return static_cast<bool>(fn); }
};

// The constructor's arguments, with their defaults. Defaults marked "at
// load" are the settings' values when the engine started.
struct PoolArgs {
  logging::LoggerArg logger{};
  std::optional<std::int64_t> max_workers{};
  Processor processor{};
  std::optional<double> sleeptouse{};  // none: `small_pool_sleeptouse` at load
  std::optional<double> timeout{};
  double overloadcore_factor = 1;
  std::optional<std::int64_t> num_tasks{};
  std::optional<std::string> description{};  // none: the function that builds the pool
  bool shutdown = true;
  bool terminate = false;
  bool kill = false;
  std::optional<std::vector<std::int64_t>> gpu_id_list{};
  bool use_gpus = false;
  bool check_gpu_stall = true;
  std::optional<std::string> experiment_id{};
  bool start_pool = true;
  bool set_worker_pids = false;
  bool shutdown_wait = false;
  bool threading = false;
  std::optional<double> stalled_time_ref{};  // none: `stalled_time_ref` at load
  std::optional<std::string> proctitle{};
  std::int64_t max_workers_tf = 0;
};

// One submission. `function` names a registered task; `args` is a list or
// a tuple, `kwargs` a dict (the caller's own: submission writes entries
// into it).
struct SubmitArgs {
  logging::LoggerArg logger{};
  std::string function{};
  Value out{};
  bool justcount = false;
  Value args = Value::tuple();
  Value kwargs = Value::dict();
  std::optional<std::string> proctitle{};
  std::optional<std::string> proctitle_sub{};
  bool is_tf = false;
};

struct WatchState;

// How a collection call ended.
enum class CollectOutcome { Done, TimedOut };

class mppool {
 public:
  explicit mppool(PoolArgs args, std::source_location where = std::source_location::current());
  // A pool that reports itself as `pool_type` (the job pools' classes).
  mppool(PoolArgs args, std::string pool_type, std::source_location where = std::source_location::current());
  virtual ~mppool();
  mppool(const mppool&) = delete;
  mppool& operator=(const mppool&) = delete;

  // The worker count to use: `max_workers` capped by `num_tasks` (stored),
  // at least 1 (returned).
  std::int64_t get_max_workers();

  // The first call starts the pool: the resource wait, then, when tasks are
  // counted by then, the executor and the warm-up. Later calls start nothing,
  // so a first call made before any task is counted leaves the pool without
  // an executor. Every call ends with the title `proctitle` (the title at
  // entry when none).
  void initpool(std::optional<std::string> proctitle = std::nullopt,
                std::optional<std::string> proctitle_sub = std::nullopt);

  void release_gpus();

  // Collects results of `future` (shortened in place); `trying` 1 makes one
  // pass (more while the backlog is full), any other value waits for all.
  CollectOutcome try_get_internal(int trying, std::int64_t max_workers, FutureList& future, const Value& out,
                                  const Processor& processor, std::optional<double> sleeptouse = std::nullopt,
                                  std::optional<double> timeout = std::nullopt,
                                  double overloadcore_factor = 1);

  // Gives the pools of `side_by_side` a moment without waiting, so that
  // their workers that ended a task get their next one.
  void move_beside_along();

  bool is_stalling(const std::vector<double>& cpu_percent, const std::vector<double>& gpu_percent) const;
  std::pair<double, double> get_cpu_gpu_percent(bool check_gpu_stall = true) const;

  void submit_dummy(const logging::LoggerArg& logger, const std::string& function, const Value& args,
                    const Value& kwargs, std::optional<std::string> proctitle = std::nullopt,
                    std::optional<std::string> proctitle_sub = std::nullopt);
  void submit_resource_wait(std::optional<std::int64_t> workers = std::nullopt, bool stall = false);
  void submit_simple(const logging::LoggerArg& logger, const std::string& function, const Value& args,
                     const Value& kwargs);

  virtual void submit(SubmitArgs a);
  virtual void submit_tryget(SubmitArgs a);

  virtual void shutdown();
  void self_shutdown();
  virtual void shutdown_nonblock(bool wait = false);
  void self_shutdown_nonblock(bool wait = false);

  virtual void finish(std::optional<Value> out = std::nullopt,
                      std::optional<double> sleeptouse = std::nullopt,
                      std::optional<double> timeout = std::nullopt);
  void self_finish(std::optional<Value> out = std::nullopt, std::optional<double> sleeptouse = std::nullopt,
                   std::optional<double> timeout = std::nullopt);

  void kill_stragglers(std::optional<std::vector<long>> pids = std::nullopt);
  virtual void shutdown_and_cleanup(std::optional<bool> shutdown = std::nullopt,
                                    std::optional<bool> terminate = std::nullopt,
                                    std::optional<bool> kill = std::nullopt);
  void self_shutdown_and_cleanup(std::optional<bool> shutdown = std::nullopt,
                                 std::optional<bool> terminate = std::nullopt,
                                 std::optional<bool> kill = std::nullopt);
  mppool& pick_update_pool(bool is_tf = false);
  std::int64_t count_all_tasks() const;

  // The pool's class as reports show it ("mppool", "small_job_pool", ...).
  const std::string& pool_type() const { return pool_type_; }
  // The directory of this pool's own where workers leave crash reports and
  // the broken-pool report is written; empty until the pool starts.
  const std::string& diagnostics_dir() const { return diagnostics_dir_; }

  // Fields (public, as the pool's users read and change them).
  std::unique_ptr<Executor> p{};
  std::string description{};
  logging::LoggerArg logger{};
  std::optional<std::int64_t> max_workers{};
  Processor processor{};
  double sleeptouse = 0;
  std::optional<double> timeout{};
  double overloadcore_factor = 1;
  FutureList future{};
  std::int64_t num_tasks = 0;
  std::int64_t num_tasks_init = 0;
  int didinitpool = 0;
  std::int64_t num_submit = 0;
  // Which try of a one-task call this pool's task is (its own pool per try).
  std::int64_t task_attempt = 0;
  Value out{};
  std::string tmp_dir{};
  bool do_shutdown = true;
  bool do_terminate = false;
  bool do_kill = false;
  std::optional<std::vector<std::int64_t>> gpu_id_list{};
  std::optional<std::string> experiment_id{};
  bool start_pool = true;
  std::optional<std::vector<long>> worker_pids{};
  bool shutdown_wait = false;
  bool threading = false;
  bool use_gpus = false;
  double stalled_time_ref = 0;
  bool check_gpu_stall = true;
  std::string proctitle{};
  std::string parent_proctitle{};
  bool did_one_submit = false;
  std::vector<long> pids{};
  bool set_worker_pids = false;
  std::int64_t max_workers_tf = 0;
  std::vector<std::unique_ptr<mppool>> p_tf{};
  // Pools whose tasks run beside this pool's: an executor hands its queued
  // tasks to idle workers only while it is waited on, so this pool's waits
  // move theirs along too (else finishing pools one after another leaves a
  // later pool's queue standing until its turn). Not owned; the owner of
  // the pools keeps them alive while this pool is waited on.
  std::vector<mppool*> side_by_side{};
  // Set by `large_job_pool` (the experiment's GPUs at construction).
  std::int64_t total_gpus = 0;
  // True for the in-process pool.
  bool is_dummy = false;

 protected:
  // A pool of this pool's own kind and class, for a TensorFlow twin.
  virtual std::unique_ptr<mppool> make_twin(PoolArgs args) const;
  // The seed of the next task: the same sequence for the same caller code,
  // in a worker and in the in-process pool alike.
  std::uint32_t next_task_seed();
  PoolArgs twin_args() const;

 private:
  void start_executor();
  void watchdog_run(WatchState& w);
  [[noreturn]] void on_broken_pool(const std::exception& e, const Processor& processor);
  [[noreturn]] void on_task_failure(const std::exception& e);
  void cleanup_self_only();
  std::vector<long> not_parked(std::vector<long> ids) const;

  std::string pool_type_{};
  std::string diagnostics_dir_{};
  std::uint64_t seed_base_ = 0;
  std::uint64_t seeds_drawn_ = 0;
};

// Replaces a set "task" entry of `kwargs` by its clone; returns `kwargs`.
Value sanitize_fork_kwargs(Value kwargs);

// Queues one of a batch of tasks (counted before) on `pool` without
// collecting results in between: collecting after every submission
// (`submit_tryget`) waits on the running tasks before the next can start, so
// that one or two workers would run the batch one after another. Results are
// taken by the pool's `finish`. The pool's task count is logged at the
// first submission, as `submit_tryget` does. A task bound for a TensorFlow
// twin pool goes through `submit_tryget` (a twin holds that one task).
void submit_queued(mppool& pool, SubmitArgs a);

// The pool's GPU hand-over, worker i to GPU i mod n (exposed for tests).
void hand_over_gpus(mppool& target, Value& kwargs);

}  // namespace vennelcore::pools
