#pragma once
// The thread budget of one task. A task (a pooled task, a model fit, a
// feature union run) enters one scope; the scope sets the thread count of
// framekit, of OpenBLAS and the process-wide value the model libraries read
// (`current_thread_budget`, XGBoost's nthread) and puts all three back on
// leaving, however the scope ends.
//
//   pools::ThreadBudget budget(max_workers);   // one of max_workers siblings
//   fit_model(..., budget.threads());
//
// Budgets nest: a scope divides the budget in force (its parent's), never
// the whole machine's, so N workers of a pool that itself runs beside M
// others get max_threads / (M x N) each. A pool hands each of its W workers
// max(1, N / W) of the budget N in force where the pool starts: a worker
// process enters that share for its whole life (`ThreadShare`, carried in
// its bootstrap), a thread of the in-process thread executor takes it as its
// own thread's budget (`PoolThreadShare`). A task therefore runs under its
// worker's share already and must not divide by its pool's size again.
//
// A thread of a thread executor shares the process with its siblings: its
// scopes change only its own thread's budget, never framekit's, OpenBLAS's
// or the process-wide value, which its siblings read at the same time.
#include <cstdint>

namespace vennelcore::pools {

// The budget in force in this process: the innermost scope's count, else the
// smaller of the engine's thread allowance (host::max_threads) and
// framekit's thread count.
int current_thread_budget();

// The count of a task that runs beside `siblings - 1` others under `parent`
// threads: max(1, parent / siblings), raised to `floor` but never above
// `parent` (a floor must not let N siblings use N x floor threads of a
// smaller budget). `siblings` below 1 counts as 1.
int thread_share(int parent, std::int64_t siblings, int floor = 1);

// An exact count, as a worker receives it from its owner.
struct ThreadShare {
  int count = 1;
};

// The share of each of `workers` workers of a pool started under the budget
// in force: max(1, budget / workers).
int pool_worker_share(std::int64_t workers);

// Marks the calling thread, for the scope's life, as a worker thread of a
// thread executor whose budget is `share.count` (at least 1).
class PoolThreadShare {
 public:
  explicit PoolThreadShare(ThreadShare share);
  ~PoolThreadShare();
  PoolThreadShare(const PoolThreadShare&) = delete;
  PoolThreadShare& operator=(const PoolThreadShare&) = delete;

 private:
  int saved_budget_ = 0;
  bool saved_pool_thread_ = false;
};

class ThreadBudget {
 public:
  // One of `siblings` tasks under the budget in force.
  explicit ThreadBudget(std::int64_t siblings = 1, int floor = 1);
  // Exactly `share.count` threads (at least 1).
  explicit ThreadBudget(ThreadShare share);
  ~ThreadBudget();
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  int threads() const { return threads_; }

 private:
  void enter();

  int threads_ = 1;
  int saved_thread_budget_ = 0;
  int saved_budget_ = 0;
  int saved_framekit_ = 0;
  int saved_blas_ = -1;
  // OpenBLAS was not in the process at entry: the count was left for it.
  bool blas_deferred_ = false;
  // A scope on a thread executor's worker thread sets only that thread's
  // budget.
  bool process_wide_ = true;
};

}  // namespace vennelcore::pools
