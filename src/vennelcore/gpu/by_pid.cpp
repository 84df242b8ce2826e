/*
 * Reduces the library's per-process answers to one dict of pid to figure, in two layers. The
 * worker functions ask the library and hand its answer to `sum_by_pid`, which merges the GPUs one
 * after another. The outer functions start those workers through `run_gpu_task` by name, so a
 * renamed worker needs its string changed too. Failures differ by figure: the memory side gives
 * null silently, the usage side prints a line first.
 */
#include "vennelcore/gpu/by_pid.h"

#include <iostream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/console.h"

namespace vennelcore::gpu {

namespace {

std::string error_text(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->py_str();
  return e.what();
}

// Two integers add as integers, so byte counts stay exact; if either side is not an integer the
// sum is a double.
Value add(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return Value(a.as_int() + b.as_int());
  return Value(a.as_double() + b.as_double());
}

void by_pid_print_line(const std::string& text) {
  system::write_all(1, text + "\n");
}

}  // namespace

// Counts [2, 1], pid rows [[10, 11], [10]] and figure rows [[100, 50], [30]] give {10: 130, 11:
// 50}. The counts only set how many GPUs are walked; their values are not read.
Value sum_by_pid(const Value& r, Value& merged) {
  if (!r.is_sequence() || r.size() != 4) throw ValueError("GPU query by process did not give 4 values");
  merged = Value::dict();
  const Value& counts = r.at(1);
  const Value& pids = r.at(2);
  const Value& figures = r.at(3);
  if (!counts.is_sequence()) throw TypeError("GPU process counts have no length");
  for (std::size_t g = 0; g < counts.size(); ++g) {
    const auto gi = static_cast<std::int64_t>(g);
    if (!pids.is_sequence() || !figures.is_sequence() || g >= pids.size() || g >= figures.size())
      throw IndexError("GPU position " + std::to_string(g) + " has no rows");
    const Value& prow = pids.at(gi);
    const Value& frow = figures.at(gi);
    if (!prow.is_sequence() || !frow.is_sequence()) throw TypeError("GPU rows are not sequences");
    Value gpu = Value::dict();
    const std::size_t n = std::min(prow.size(), frow.size());
    for (std::size_t k = 0; k < n; ++k) {
      const Value& pid = prow.at(static_cast<std::int64_t>(k));
      if (pid.as_int() > 0) gpu.set(pid, frow.at(static_cast<std::int64_t>(k)));
    }
    // The sums go into a copy that replaces `merged` only once the whole GPU is in, so a throw
    // halfway leaves no half-added GPU in the caller's dict.
    Value next = merged.deep_copy();
    for (const auto& [pid, fig] : gpu.as_dict()) {
      const Value* old = next.as_dict().find(pid);
      next.set(pid, old ? add(*old, fig) : fig);
    }
    merged = next;
  }
  return merged;
}

Value gpu_memory_by_pid_subprocesss() {
  Value r = get_gpu_info_c_wrapper({.return_memory_by_pid = true});
  if (r.is_null()) {
    logging::print_debug(std::string(messages::kMemoryByPidFailure));
    // An answer for zero GPUs in the expected four-element shape, which `sum_by_pid` turns into an
    // empty dict.
    r = Value::list({Value(0), Value::list(), Value::list(), Value::list()});
  }
  Value merged;
  return sum_by_pid(r, merged);
}

Value gpu_usage_by_pid_subprocess() {
  // Declared outside the try so that the handler can return the GPUs merged before the failure.
  Value merged = Value::dict();
  try {
    const Value r = get_gpu_info_c_wrapper({.return_usage_by_pid = true});
    return sum_by_pid(r, merged);
  } catch (const std::exception& e) {
    by_pid_print_line(core::pyformat(messages::kUsageByPidFailure, error_text(e)));
    return merged;
  }
}

Value gpu_memory_by_pid() {
  try {
    return run_gpu_task("gpu_memory_by_pid_subprocesss", {});
  } catch (...) {
    return Value();
  }
}

Value gpu_usage_by_pid() {
  try {
    return run_gpu_task("gpu_usage_by_pid_subprocess", {});
  } catch (const std::exception& e) {
    by_pid_print_line(core::pyformat(messages::kUsageByPidError, error_text(e)));
    return Value();
  }
}

}  // namespace vennelcore::gpu
