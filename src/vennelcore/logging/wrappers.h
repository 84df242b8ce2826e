#pragma once
// Running a function under the fork process title, or with its standard
// output and error funnelled into files and handed back:
//   auto [n, out, err] = wrap_funnel_func(tmp_dir, query_gpus);

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::logging {

namespace detail {
// Prints an error's text and a line end on standard output, as the wrappers
// do before letting the error go on.
void print_error_line(const std::exception& e);

template <class R>
using OrNone = std::conditional_t<std::is_void_v<R>, std::nullptr_t, R>;
}  // namespace detail

// Calls `func(args...)` under the title `server_fork_proctitle` and sets the
// previous title back on every way out.
template <class F, class... Args>
decltype(auto) wrap_fork_func(F&& func, Args&&... args) {
  const std::string proctitle = system::get_proctitle();
  system::set_proctitle(logging_settings()->server_fork_proctitle);
  struct Restore {
    const std::string& title;
    ~Restore() { system::set_proctitle(title); }
  } restore{proctitle};
  try {
    return std::invoke(std::forward<F>(func), std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    detail::print_error_line(e);
    throw;
  }
}

// Calls `func(args...)` while descriptors 1 and 2 are funnelled into files in
// `tmp_dir`; returns (result, stdout text, stderr text), the result None
// (nullptr) for a void function. An error of `func` is printed into the
// capture, the funnel ended, and the error goes on unchanged: what was
// captured is dropped.
template <class F, class... Args>
auto wrap_funnel_func(const std::filesystem::path& tmp_dir, F&& func, Args&&... args) {
  using R = std::invoke_result_t<F, Args...>;
  using Val = detail::OrNone<R>;
  PipeFunnel pipes = startfunnel_pipe(tmp_dir);
  Val val{};
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<F>(func), std::forward<Args>(args)...);
    } else {
      val = std::invoke(std::forward<F>(func), std::forward<Args>(args)...);
    }
  } catch (const std::exception& e) {
    detail::print_error_line(e);
    endfunnel_pipe(pipes);
    throw;
  } catch (...) {
    endfunnel_pipe(pipes);
    throw;
  }
  auto [out, err] = endfunnel_pipe(pipes);
  return std::tuple<Val, std::string, std::string>(std::move(val), std::move(out), std::move(err));
}

}  // namespace vennelcore::logging
