#include "vennelcore/pools/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "framekit/base/thread_pool.h"
#include "vennelcore/core/value.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/host/openblas.h"

namespace vennelcore::pools {

namespace {

// 0: no scope is open.
std::atomic<int> g_budget{0};
// The calling thread's own budget (0: none; the process-wide one holds), and
// whether the thread is a worker of a thread executor.
thread_local int t_budget = 0;
thread_local bool t_pool_thread = false;

}  // namespace

int current_thread_budget() {
  if (t_budget > 0) return t_budget;
  const int b = g_budget.load();
  if (b > 0) return b;
  return std::max(1, std::min(host::max_threads(), framekit::get_nthreads()));
}

int pool_worker_share(std::int64_t workers) {
  return thread_share(current_thread_budget(), workers);
}

PoolThreadShare::PoolThreadShare(ThreadShare share)
    : saved_budget_(t_budget), saved_pool_thread_(t_pool_thread) {
  t_budget = std::max(1, share.count);
  t_pool_thread = true;
}

PoolThreadShare::~PoolThreadShare() {
  t_budget = saved_budget_;
  t_pool_thread = saved_pool_thread_;
}

int thread_share(int parent, std::int64_t siblings, int floor) {
  parent = std::max(1, parent);
  const std::int64_t n = std::max<std::int64_t>(1, siblings);
  const int share = static_cast<int>(std::max<std::int64_t>(1, parent / n));
  return std::max(share, std::min(floor, parent));
}

ThreadBudget::ThreadBudget(std::int64_t siblings, int floor)
    : threads_(thread_share(current_thread_budget(), siblings, floor)) {
  enter();
}

ThreadBudget::ThreadBudget(ThreadShare share) : threads_(std::max(1, share.count)) {
  enter();
}

void ThreadBudget::enter() {
  saved_thread_budget_ = t_budget;
  t_budget = threads_;
  process_wide_ = !t_pool_thread;
  if (!process_wide_) return;
  saved_budget_ = g_budget.exchange(threads_);
  saved_framekit_ = framekit::get_nthreads();
  framekit::set_nthreads(threads_);
  // A library not in the process yet gets the count when it is opened:
  // opening it only to set a count would start its threads in every
  // worker, whether its tasks use it or not.
  const int pending = host::pending_num_threads();
  if (host::defer_num_threads(threads_)) {
    blas_deferred_ = true;
    saved_blas_ = pending;
    return;
  }
  try {
    const host::OpenBlas& blas = host::openblas();
    if (blas.has_get_num_threads()) {
      saved_blas_ = blas.get_num_threads();
      blas.set_num_threads(Value(threads_));
    }
  } catch (const std::exception&) {
    // No OpenBLAS in reach: nothing of it to budget.
  }
}

ThreadBudget::~ThreadBudget() {
  t_budget = saved_thread_budget_;
  if (!process_wide_) return;
  g_budget.store(saved_budget_);
  framekit::set_nthreads(saved_framekit_);
  if (blas_deferred_ && host::defer_num_threads(saved_blas_)) return;
  if (saved_blas_ > 0) {
    try {
      host::openblas().set_num_threads(Value(saved_blas_));
    } catch (...) {
      // A count that cannot be put back leaves the library as the task left it.
    }
  }
}

}  // namespace vennelcore::pools
