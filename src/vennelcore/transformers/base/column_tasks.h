#pragma once
// One task per column on a pool of `n_jobs` threads that lives for one call.
// With one thread the tasks run in order on the calling thread. Every task
// runs to its end before anything is returned; when tasks fail, the error of
// the lowest failing column is raised, so callers write results only after
// every column has succeeded.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

// The pool refuses fewer than one thread. Callers whose pool opens before
// they read their columns check this first.
inline void check_pool_size(int n_jobs) {
  if (n_jobs < 1) throw ValueError(std::string(kPoolSize));
}

template <class R, class F>
std::vector<R> run_column_tasks(size_t ncols, int n_jobs, F&& task) {
  check_pool_size(n_jobs);
  std::vector<std::optional<R>> results(ncols);
  std::vector<std::exception_ptr> errors(ncols);
  auto run = [&](size_t c) {
    try {
      results[c].emplace(task(c));
    } catch (...) {
      errors[c] = std::current_exception();
    }
  };
  if (n_jobs == 1) {
    for (size_t c = 0; c < ncols; ++c) run(c);
  } else {
    std::atomic<size_t> next{0};
    {
      std::vector<std::jthread> pool;
      const size_t nthreads = std::min<size_t>(static_cast<size_t>(n_jobs), std::max<size_t>(ncols, 1));
      for (size_t t = 0; t < nthreads; ++t)
        pool.emplace_back([&] {
          for (size_t c = next++; c < ncols; c = next++) run(c);
        });
    }
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  std::vector<R> out;
  out.reserve(ncols);
  for (std::optional<R>& r : results) out.push_back(std::move(*r));
  return out;
}

}  // namespace vennelcore::transformers
