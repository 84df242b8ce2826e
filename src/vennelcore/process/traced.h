#pragma once
// The tracing wrapper of engine tasks.
//
//   Value r = traced_func(fit_model_task, {Value(frame_path)}, kwargs);
//
// Around one task it marks the process title with the task's stage, funnels
// the task's standard output and error into files (protection levels
// "SUBPROCESS_NO_PROTECTION" and "SUBPROCESS_FAIL_PROTECTION") or prints a
// run report ("NORMAL"), sends begin and end trace events through the task
// handle of the keyword map, and, for "SUBPROCESS_FAIL_PROTECTION" on a large
// task, re-runs the task in a fresh one-task subprocess with a growing
// `reduce_count`. A task that fails leaves a stack file in its `tmp_dir`
// and reaches the caller as a plain `Exception` with the task's text and
// the task's error as its cause (plain_exception_of); the experiment
// driver's own error goes on unchanged, with no stack file. Tracing never fails a
// task: a failure of the title, funnel, report or trace steps is printed and
// the task's result or error stands.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::process {

// A task as the tracing wrapper runs it: a name (the default description,
// and how the experiment driver "do_rundriver" is recognised) and a body
// taking the positional arguments and the keyword map.
struct TracedCallable {
  std::string name{};
  std::function<Value(const Value::List& args, ValueMap& kwargs)> fn{};
};

// The keyword map's own reading of the protection level.
inline constexpr const char* kNormal = "NORMAL";
inline constexpr const char* kSubprocessNoProtection = "SUBPROCESS_NO_PROTECTION";
inline constexpr const char* kSubprocessFailProtection = "SUBPROCESS_FAIL_PROTECTION";

// Runs `func` traced. `kwargs` is this call's own copy.
Value traced_func(const TracedCallable& func, Value::List args, ValueMap kwargs);

// The one-task subprocess run of a large protected task, installed by the
// pools at start-up. Changes the run makes to `kwargs` (its retries raise
// "reduce_count") must come back in it.
struct OnetaskRunOptions {
  Value::List gpu_id_list{};
  bool large = true;
  bool use_gpus = false;
  Value stalled_time_ref{};
};
using OnetaskRunner = std::function<Value(const TracedCallable& func, const Value::List& args,
                                          ValueMap& kwargs, const OnetaskRunOptions& options)>;
// nullptr restores the default, which runs the task in this process once.
void set_onetask_runner(OnetaskRunner runner);

// A task that traced_func ran in a pool worker whose process died under it
// (a crash in a native library, an injected fault): under fail protection
// the task is run again, as a protected run in a one-task subprocess is,
// with `reduce_count` one higher than its last run had, so that the task
// knows it follows a failure. Gives the keyword map of that rerun, or
// nullopt when the task is not protected or the count would pass
// `reduce_count_max`. `e_text` says how the worker ended, `ex` is what it
// left (its crash report). Writes the same warnings as a failed protected
// run.
std::optional<ValueMap> rerun_after_worker_death(const ValueMap& kwargs, const std::string& e_text,
                                                 const std::string& ex);

// The directory temporary files and experiment directories lie under: the
// data directory as it stood at start-up.
std::string temporary_files_path();

// A worker's private diagnostics directory (set by the pool's worker at
// start): when set, traced tasks funnel their output and write their stack
// files there instead of their `tmp_dir`, where the pool's broken-pool scan
// looks. Empty: none.
void set_diagnostics_dir(std::string dir);
std::string diagnostics_dir();

}  // namespace vennelcore::process
