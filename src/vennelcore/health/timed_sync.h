#pragma once
// Timing and marking of the calls by which a worker synchronises with the
// server:
//
//   auto r = wrap_sync([&] { return task.sync(records); });
//
// While `ping_check_server_health` is on, a call puts `task_sync_mark` and a
// random key of `task_sync_key_length` characters in front of the process
// title (the server-health check finds calls that outlast its period by
// them), and a slow call hands an "end" line to print_debug or, with
// `hard_asserts`, fails. Calls that overlap in one process share one mark:
// the title goes back to what it was before the first of them when the last
// one ends. A call that ends with monitoring switched off meanwhile runs no
// end step: the title keeps its mark.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vennelcore::health {

// One marked call: set up by `begin_sync`, finished by `end_sync`.
struct SyncMark {
  bool marked = false;
  double start = 0;
  std::string marked_title;
};
SyncMark begin_sync();
// Restores the title and runs the duration checks; throws the time-limit failure.
void end_sync(const SyncMark& mark, const std::string& argument);
void print_call_error(const std::exception& e);

template <class F>
decltype(auto) wrap_sync_func(const std::string& argument, F&& func) {
  const SyncMark mark = begin_sync();
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    try {
      func();
    } catch (const std::exception& e) {
      print_call_error(e);
      end_sync(mark, argument);
      throw;
    } catch (...) {
      end_sync(mark, argument);
      throw;
    }
    end_sync(mark, argument);
  } else {
    std::optional<R> result;
    try {
      result.emplace(func());
    } catch (const std::exception& e) {
      print_call_error(e);
      end_sync(mark, argument);
      throw;
    } catch (...) {
      end_sync(mark, argument);
      throw;
    }
    end_sync(mark, argument);
    return R(std::move(*result));
  }
}

template <class F>
decltype(auto) wrap_sync(F&& func) {
  return wrap_sync_func("sync", std::forward<F>(func));
}
template <class F>
decltype(auto) wrap_commit(F&& func) {
  return wrap_sync_func("commit", std::forward<F>(func));
}

}  // namespace vennelcore::health
