#pragma once
// Runs a batch of in-process calls on a thread pool made for the batch and
// hands back their results in submission order.
//
//   auto flags = pools::run_in_order<bool>(n_jobs, std::move(calls));
//
// The pool has min(n_jobs, calls) threads of the thread executor, each under
// its share of the thread budget in force; it is shut down, waiting for every
// thread, before the call returns, on success and on error alike. Every call
// runs to its end; afterwards the results are read in submission order and
// the first failing call in that order raises its own error (kind and
// message kept), whatever order the calls ended in. The process generators
// are left as the caller had them: a pooled call may seed them.
//
// `n_jobs` below 1 is a ValueError naming the setting (`setting`), raised
// before any call runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vennelcore::pools {

void run_calls_in_order(int n_jobs, std::vector<std::function<void()>> calls,
                        std::string_view setting = "n_jobs");

template <class T>
std::vector<T> run_in_order(int n_jobs, std::vector<std::function<T()>> calls,
                            std::string_view setting = "n_jobs") {
  std::vector<std::optional<T>> slots(calls.size());
  std::vector<std::function<void()>> wrapped;
  wrapped.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    wrapped.emplace_back([&slots, &calls, i] { slots[i].emplace(calls[i]()); });
  run_calls_in_order(n_jobs, std::move(wrapped), setting);
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// The name of the task the pool's threads run (one registered entry serves
// every batch).
inline constexpr std::string_view kOrderedThreadCall = "ordered_thread_call";

}  // namespace vennelcore::pools
