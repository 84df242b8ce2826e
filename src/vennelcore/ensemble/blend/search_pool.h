#pragma once
// Runs a list of tasks on up to `n_jobs` threads of a pool that lives for the
// call, and hands back their results in submission order, whatever order
// they finish in. Every task runs to its end; then the first failure in
// submission order is rethrown unchanged. Each worker thread runs under a
// thread budget of one, so the libraries a task calls do not multiply the
// pool's threads.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::ensemble {

template <class R>
std::vector<R> run_in_submission_order(std::int64_t n_jobs, const std::vector<std::function<R()>>& tasks) {
  if (n_jobs < 1) raise<ValueError>(messages::kExThreads, n_jobs);
  std::vector<std::optional<R>> results(tasks.size());
  std::vector<std::exception_ptr> errors(tasks.size());
  std::atomic<std::size_t> next{0};
  {
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(n_jobs), tasks.size());
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        const pools::PoolThreadShare share(pools::ThreadShare{1});
        for (std::size_t i = next++; i < tasks.size(); i = next++) {
          try {
            results[i].emplace(tasks[i]());
          } catch (...) {
            errors[i] = std::current_exception();
          }
        }
      });
    }
  }  // joins every thread
  std::vector<R> out;
  out.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (errors[i]) std::rethrow_exception(errors[i]);
    out.push_back(std::move(*results[i]));
  }
  return out;
}

}  // namespace vennelcore::ensemble
