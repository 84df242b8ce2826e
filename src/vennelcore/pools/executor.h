#pragma once
// The executors a pool runs its tasks on: a process executor of worker
// processes started by the launcher, and a thread executor.
//
// A process executor starts all its workers at its first submission, keeps
// one task in flight per worker and the rest queued, oldest first. It has no
// thread of its own: waiting on any of its futures moves its work along
// (reads answers, hands queued tasks to idle workers, notices dead workers),
// so it is used from the thread that owns it. Once a worker process ends
// abruptly the executor is broken: its unfinished futures and every later
// submission fail with BrokenProcessPool, and its other workers are ended
// (unless the owner reruns the task the worker ran, see
// `rerun_after_death`).
// Destroying an executor that was shut down without waiting first runs what
// it still holds (queued and running tasks deliver); then, as for any
// executor, whatever workers are left are ended (no orphans).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"
#include "vennelcore/pools/bootstrap.h"

namespace vennelcore::logging {
class TaskHandle;
}

namespace vennelcore::pools {

struct ExecutorCore;

enum class FutureState { Pending, Running, Finished, Failed, Broken, Cancelled };

// The handle of one submitted task.
class TaskFuture {
 public:
  // Waits at most `timeout` seconds (none: without limit) and returns the
  // task's value; rethrows the task's own error as its kind; throws
  // BrokenProcessPool, CancelledError, or PoolTimeout when the wait ran out
  // (the task goes on).
  Value result(std::optional<double> timeout);
  // Waits as `result` does and says whether the task has ended, without
  // raising when the wait runs out (a waiting loop's cheap test).
  bool wait(std::optional<double> timeout);

  FutureState state() const { return state_.load(std::memory_order_acquire); }
  bool done() const {
    const FutureState s = state();
    return s != FutureState::Pending && s != FutureState::Running;
  }

  // Set by the executor (once; the outcome is published by the state).
  void finish(Value value);
  void fail(ErrorRecord error, FutureState state);
  void set_running() { state_.store(FutureState::Running, std::memory_order_release); }

  std::int64_t id = 0;
  std::string task{};
  Value args{};
  Value kwargs{};
  std::uint32_t seed = 0;
  std::int64_t attempt = 0;
  std::weak_ptr<ExecutorCore> core{};
  // The task handle of this process that the worker's calls on its stand-in
  // are answered from (owner_handle.h); none when the handle crossed whole.
  std::shared_ptr<logging::TaskHandle> handle{};

 private:
  std::atomic<FutureState> state_{FutureState::Pending};
  Value value_{};
  ErrorRecord error_{};
};

using FutureList = std::vector<std::shared_ptr<TaskFuture>>;

// Waits at most `seconds` for any of `futures` to end (a task done or
// failed, or its executor broken), moving their executor's work along
// meanwhile; returns at once when one has already ended or the list is
// empty. True when one has ended.
bool wait_any(const FutureList& futures, double seconds);

// Lets `seconds` pass whatever the tasks do, moving the work of the
// futures' executor along meanwhile (answers read, queued tasks handed to
// idle workers): a pause between waits that does not hold the pool up. A
// plain sleep when the list is empty or its executor is gone.
void pause_moving(const FutureList& futures, double seconds);

class Executor {
 public:
  virtual ~Executor() = default;
  // `attempt`: which try of a one-task call the task is (TaskCall).
  virtual std::shared_ptr<TaskFuture> submit(std::string task, Value args, Value kwargs, std::uint32_t seed,
                                             std::int64_t attempt) = 0;
  // A task that is no try of a one-task call.
  std::shared_ptr<TaskFuture> submit(std::string task, Value args, Value kwargs, std::uint32_t seed) {
    return submit(std::move(task), std::move(args), std::move(kwargs), seed, 0);
  }
  // Worker process ids in start order; nullopt once shut down, and for a
  // thread executor.
  virtual std::optional<std::vector<long>> processes() const = 0;
  // Workers handed to the engine's warm workers at shutdown (warm_workers.h):
  // no longer the executor's, never to be ended in its name.
  virtual std::vector<long> parked() const = 0;
  // Every worker started, by process id, with its state ("running", or how
  // it ended), as failure reports and debug dumps show it; None for an
  // executor without worker processes.
  virtual Value workers() const = 0;
  // Takes no further task. With `wait`: returns once every submitted task
  // has ended and the workers have exited. Without: returns at once; the
  // tasks submitted still run (a process executor's queued ones as its work
  // is moved along) and the workers exit once none is left.
  virtual void shutdown(bool wait) = 0;
  virtual bool broken() const = 0;
  // Reaps workers that have ended (waiting up to `grace` seconds for those
  // still there to end), so that ended workers leave no zombie behind. A
  // task whose worker was ended under it fails as BrokenProcessPool.
  virtual void reap_ended(double grace) = 0;
};

// Each worker of an executor of W workers runs under max(1, N / W) threads of
// the budget N in force where the executor is made (thread_budget.h), unless
// the caller sets the share itself.
struct ProcessExecutorOptions {
  int max_workers = 1;
  // Asked when a worker process dies while it runs a task, with the task,
  // the worker's process id and how it ended. A keyword map in the answer
  // runs the task again with that map, first in line, on a worker started
  // in the dead one's place, and the executor stays usable; nullopt (or no
  // function) breaks the executor as any abrupt end of a worker does.
  std::function<std::optional<Value>(const TaskFuture& task, long pid, const std::string& how_it_ended)>
      rerun_after_death{};
  // The bootstrap every worker gets (its index filled in per worker; its
  // thread share, when 0, from the budget in force).
  Bootstrap bootstrap{};
  // Published settings that stand for `bootstrap.settings` (then left
  // empty): executors started under the same settings share their encoding.
  std::shared_ptr<const config::Config> live_settings{};
  std::filesystem::path program{};
  // The threads runnable on the host now, the caller among them, read each
  // time the pool hands its live shares out (empty: the host's own count);
  // and the host's processors (0: its online ones). None from the reading:
  // the pool hands out its whole budget.
  std::function<std::optional<int>()> host_runnable{};
  int host_processors = 0;
};

std::unique_ptr<Executor> make_process_executor(ProcessExecutorOptions options);
// `thread_share` 0: each thread's share of the budget in force.
std::unique_ptr<Executor> make_thread_executor(int max_workers, int thread_share = 0);

}  // namespace vennelcore::pools
