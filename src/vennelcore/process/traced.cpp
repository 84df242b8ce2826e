/*
 * Runs a task body between a set-up and a clean-up. traced_func reads the protection level out of
 * the keyword map, opens a funnel or a report, sends the begin event, and calls the body either
 * directly or through the retry loop of unit_pool_run. An error is held as an exception pointer
 * until the clean-up is over, and only then thrown on. The body works on the same keyword map, so
 * what it changes there shows in the end event. rerun_after_worker_death covers the case the loop
 * cannot: a process that died and left nothing to catch. The installed runner and the diagnostics
 * directory are process-wide state.
 */
#include "vennelcore/process/traced.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/stack_files.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {

namespace {

// Guards both the runner and the diagnostics directory below; they are read and replaced only
// under it.
std::mutex g_runner_mutex;
OnetaskRunner g_runner;
std::string g_diagnostics_dir;

// Hands out a copy, so the lock is not held while a task runs and a runner installed meanwhile
// does not disturb a run under way.
OnetaskRunner current_runner() {
  std::lock_guard lock(g_runner_mutex);
  return g_runner;
}

const Value* find(const ValueMap& m, const char* key) {
  return m.find(Value(key));
}

bool has(const ValueMap& m, const char* key) {
  return m.contains(Value(key));
}

// Gives a copy of the entry, so the result stays valid when the map is changed later, unlike the
// pointer from find.
Value get_or(const ValueMap& m, const char* key, Value fallback) {
  const Value* v = find(m, key);
  return v ? *v : std::move(fallback);
}

// A broken pool's warning, with the whole trace.
void warn_broken_pool(std::string_view format, std::int64_t count, const std::string& e_text,
                      const std::string& ex, bool as_exception) {
  const std::string text = pyformat(format, std::to_string(count), e_text, ex);
  if (as_exception) {
    logging::printflush_exception(text);
  } else {
    logging::printflush_warning(text);
  }
}

// Runs one tracing step; a failure is printed and does not reach the task.
template <class F>
void tracing_step(const std::string& task, const char* step, F&& f) {
  // Absorbs std::exception only; anything else thrown by a step passes through.
  try {
    f();
  } catch (const std::exception& e) {
    logging::printflush_warning(pyformat(messages::kTracingFailed, task, step, e.what()));
  }
}

// The keyword map without the two entries trace_helper takes by name.
ValueMap trace_args(const ValueMap& kwargs) {
  // Goes by text keys alone: an entry whose key is not a string is kept.
  ValueMap rest;
  for (const auto& [key, value] : kwargs) {
    if (key.is_string() && (key.as_string() == "task" || key.as_string() == "experiment_id")) continue;
    rest.set(key, value);
  }
  return rest;
}

// Picks the GPU for a protected run. Under "experiment" locking with a non-empty `worker_pids`
// dict, it is the entry under this process's own pid; otherwise it is the `gpu_id` of `param`, and
// a map without `param` gives KeyError.
Value gpu_for_unit_pool(const ValueMap& kwargs) {
  const auto& cfg = config::config();
  const Value* worker_pids = find(kwargs, "worker_pids");
  if (cfg.get_string("gpu_locking_type") == "experiment" && worker_pids && worker_pids->is_dict() &&
      !worker_pids->empty()) {
    return worker_pids->get(Value(static_cast<long>(::getpid())));
  }
  const Value* param = find(kwargs, "param");
  if (param == nullptr) throw KeyError("param");
  return param->get(Value("gpu_id"));
}

// Repeats the run until it succeeds or its failures pass `reduce_count_max`. With a maximum of 2
// and a run that leaves the count alone, the attempts see 0, 1 and 2; the third failure makes the
// count 3, which is above 2, and its error is thrown on. The counts and levels set here stay in
// the caller's map.
Value unit_pool_run(const TracedCallable& func, const Value::List& args, ValueMap& kwargs, const Value& level,
                    bool uses_gpu) {
  // The run counts its own attempts: whatever count the call brought, the
  // first attempt sees 0.
  kwargs.set(Value("reduce_count"), Value(0));
  // The outer level moves to `superproc_type`, while `proc_type` drops to no protection. A
  // traced_func call given this map still funnels its output but does not enter the protected
  // branch again, and it marks its title as a subprocess run.
  kwargs.set(Value("superproc_type"), level);
  kwargs.set(Value("proc_type"), Value(kSubprocessNoProtection));
  // Chosen once, outside the try: each attempt gets the same GPU, and a missing `param` ends the
  // call without a retry.
  const Value::List gpu_id_list{gpu_for_unit_pool(kwargs)};
  const OnetaskRunner runner = current_runner();
  for (;;) {
    OnetaskRunOptions options{.gpu_id_list = gpu_id_list,
                              .large = true,
                              .use_gpus = uses_gpu,
                              .stalled_time_ref = get_or(kwargs, "stalled_time_ref", Value())};
    logging::print_debug(pyformat(messages::kGpuIdList, py_str(Value::list(gpu_id_list))));
    try {
      // With no runner installed the body is called right here, under the same retry loop.
      return runner ? runner(func, args, kwargs, options) : func.fn(args, kwargs);
    } catch (const std::exception& e) {
      const std::string ex = logging::current_exception_text();
      // Read back from the map after the failure, since the run may have raised the count itself:
      // if it comes back as 2, the next attempt sees 3.
      const std::int64_t count = get_or(kwargs, "reduce_count", Value(0)).as_int() + 1;
      kwargs.set(Value("reduce_count"), Value(count));
      const std::string e_text = exception_text(std::current_exception());
      warn_broken_pool(messages::kBrokenPoolRetry, count, e_text, ex, false);
      // The last failure writes both warnings, the retry one and then the limit one, before the
      // error goes on unchanged.
      if (count > config::config().get_int("reduce_count_max")) {
        warn_broken_pool(messages::kBrokenPoolLimit, count, e_text, ex, true);
        throw;
      }
    }
  }
}

}  // namespace

// Needs the map as it was given to traced_func, with `proc_type` still in it, because traced_func
// erases that entry from its own copy. A map without a text `proc_type` counts as unprotected.
std::optional<ValueMap> rerun_after_worker_death(const ValueMap& kwargs, const std::string& e_text,
                                                 const std::string& ex) {
  const Value* level = find(kwargs, "proc_type");
  if (level == nullptr || !level->is_string() || level->as_string() != kSubprocessFailProtection ||
      !config::config().get_bool("use_unit_pool_protection"))
    return std::nullopt;
  const Value* last = find(kwargs, "reduce_count");
  // A missing or non-integer count reads as 0, so the first rerun carries 1. With a maximum of 3,
  // a last count of 2 gives a rerun with 3, and a last count of 3 gives nullopt.
  const std::int64_t count = (last != nullptr && last->is_int() ? last->as_int() : 0) + 1;
  if (count > config::config().get_int("reduce_count_max")) {
    warn_broken_pool(messages::kBrokenPoolLimit, count, e_text, ex, false);
    return std::nullopt;
  }
  warn_broken_pool(messages::kBrokenPoolRetry, count, e_text, ex, false);
  // The rerun works on a copy; the caller's map keeps its old count.
  ValueMap rerun = kwargs;
  rerun.set(Value("reduce_count"), Value(count));
  return rerun;
}

void set_onetask_runner(OnetaskRunner runner) {
  std::lock_guard lock(g_runner_mutex);
  g_runner = std::move(runner);
}

void set_diagnostics_dir(std::string dir) {
  std::lock_guard lock(g_runner_mutex);
  g_diagnostics_dir = std::move(dir);
}

std::string diagnostics_dir() {
  std::lock_guard lock(g_runner_mutex);
  return g_diagnostics_dir;
}

// Once the load-time values exist, the path is fixed by them; before that, the current
// `data_directory` setting is used.
std::string temporary_files_path() {
  if (config::initialized()) return config::load_time().temporary_files_path;
  return config::config().get_string("data_directory");
}

Value traced_func(const TracedCallable& func, Value::List args, ValueMap kwargs) {
  // Set-up: a failure here reaches the caller at once.
  const Value* description = find(kwargs, "description");
  const std::string name = description && description->is_string() ? description->as_string() : func.name;
  // The name takes two forms: underscores for the file names and the title, blanks for reports and
  // trace events. "fit_model task" becomes "fit_model_task" in `fname` and "fit model task" in
  // `tname`.
  std::string fname = name;
  std::replace(fname.begin(), fname.end(), ' ', '_');
  std::string tname = name;
  std::replace(tname.begin(), tname.end(), '_', ' ');
  const bool uses_gpu = get_or(kwargs, "uses_gpu", Value(false)).truthy();
  const Value* level_value = find(kwargs, "proc_type");
  const std::string level = level_value && level_value->is_string() ? level_value->as_string() : kNormal;
  const Value* tmp_value = find(kwargs, "tmp_dir");
  std::string tmp_dir = tmp_value && tmp_value->is_string() ? tmp_value->as_string() : temporary_files_path();
  // A diagnostics directory wins even over a `tmp_dir` the caller passed.
  if (const std::string diagnostics = diagnostics_dir(); !diagnostics.empty()) tmp_dir = diagnostics;

  std::string proctitle = system::get_proctitle();
  system::set_proctitle(proctitle + fname + std::string(messages::kMarkBegin));
  const int parentverbose = config::config().get_int("debug_tvnmodel_level") >= 2 ? 2 : 0;
  int subprocessverbose = 1;
  // An entry that is present but false leaves the funnel at its usual verbosity. It is erased so
  // that neither the body nor the trace events see it.
  if (const Value* quiet = find(kwargs, "QUIETFUNNEL")) {
    subprocessverbose = quiet->truthy() ? 0 : 1;
    kwargs.erase(Value("QUIETFUNNEL"));
  }
  const bool funnelled = level == kSubprocessNoProtection || level == kSubprocessFailProtection;
  logging::FunnelStart funnel;
  double starttime = 0;
  if (funnelled) {
    funnel = logging::startfunnel(tmp_dir, fname, subprocessverbose);
    starttime = funnel.t;
  } else {
    starttime = logging::startreport(tname, parentverbose);
  }
  // Keeps the level as the caller gave it, for unit_pool_run and for putting it back into the map
  // after a protected branch.
  const std::optional<Value> proc_type_orig =
      level_value ? std::optional<Value>(*level_value) : std::optional<Value>();
  // From here on the body and the begin event see no `proc_type`, unless unit_pool_run sets its
  // own.
  kwargs.erase(Value("proc_type"));
  const std::string flag = level == kSubprocessFailProtection ? "True" : "False";
  auto mark = [&](const std::string& m) { system::set_proctitle(proctitle + fname + m); };
  // Becomes true only when "do_rundriver" fails; the "finally" and "end" marks are then left out.
  bool hit_exception = false;
  bool disabled = true;
  std::shared_ptr<logging::TaskHandle> task;
  Value result;
  std::exception_ptr pending;

  try {
    mark(std::string(messages::kMarkBeginF));
    // Both `task` and `experiment_id` must be present, since the trace calls below read them with
    // at(). If this line is not reached, `disabled` stays true and no end event is sent.
    disabled = !has(kwargs, "task") || !has(kwargs, "experiment_id") || env_value_switch("DISABLETRACE");
    if (!disabled) {
      task = task_of(kwargs.at(Value("task")));
      // An entry that holds no handle leaves `task` null, which turns off the begin and the end
      // event alike.
      if (task) {
        tracing_step(func.name, "begin trace", [&] {
          trace_helper(tname, true, task, kwargs.at(Value("experiment_id")), trace_args(kwargs));
        });
      }
    }
    if (has(kwargs, "superproc_type")) {
      mark(std::string(messages::kMarkRunningSubprot));
    } else if (proc_type_orig && level != kNormal) {
      mark(pyformat(messages::kMarkRunningProt, flag));
    } else {
      mark(std::string(messages::kMarkRunning));
    }
    const auto& cfg = config::config();
    if (level == kSubprocessFailProtection && cfg.get_bool("use_unit_pool_protection")) {
      // A protected task names its size; without one it fails as any task does.
      const Value* trigger = find(kwargs, "trigger_size");
      if (trigger == nullptr) throw KeyError("trigger_size");
      if (!trigger->is_number())
        throw TypeError(pyformat(messages::kTriggerSizeCompare, trigger->type_name()));
      // A size of exactly 1 is not large: it runs in place, with no retries, unless
      // `always_use_unit_pool_protection` is set. A size of 2 goes to unit_pool_run.
      const bool large = trigger->as_double() > 1.0;
      if (large || cfg.get_bool("always_use_unit_pool_protection")) {
        result = unit_pool_run(func, args, kwargs, *proc_type_orig, uses_gpu);
      } else {
        result = func.fn(args, kwargs);
      }
      // unit_pool_run leaves its lowered level in the map; putting the original back lets the end
      // event show the level the task was called with.
      kwargs.set(Value("proc_type"), *proc_type_orig);
    } else {
      result = func.fn(args, kwargs);
    }
  } catch (const std::exception&) {
    pending = std::current_exception();
    tracing_step(func.name, "exception mark", [&] { mark(pyformat(messages::kMarkException, flag)); });
    if (func.name != "do_rundriver") {
      // Must come before the funnel is ended below, because find_exception is handed the funnel's
      // files and handles. For a task that is not funnelled these are the defaults of FunnelStart.
      tracing_step(func.name, "stack file", [&] {
        proctitle = system::get_proctitle();
        system::set_proctitle(proctitle + std::string(messages::kMarkBeginFindException));
        find_exception(tmp_dir, exception_text(pending),
                       {.file_stdout = funnel.file_stdout,
                        .file_stderr = funnel.file_stderr,
                        .fh_stdout = funnel.fh_stdout,
                        .fh_stderr = funnel.fh_stderr});
      });
      // The task's error leaves as a plain one raised from it.
      pending = std::make_exception_ptr(plain_exception_of(pending));
    } else {
      hit_exception = true;
    }
  } catch (...) {
    // An exit request or an interruption: clean up, then let it go on.
    pending = std::current_exception();
  }

  // Clean-up: whatever fails here is printed; the task's outcome stands.
  if (!hit_exception)
    tracing_step(func.name, "finally mark", [&] { mark(pyformat(messages::kMarkFinally, flag)); });
  // Closes what the set-up opened, chosen by the same `funnelled` flag, so a funnel is never ended
  // as a report or the other way round.
  tracing_step(func.name, "funnel end", [&] {
    if (funnelled) {
      logging::endfunnel(funnel.pipes, fname, starttime, subprocessverbose);
    } else {
      logging::endreport(tname, starttime, parentverbose);
    }
  });
  if (!disabled && task) {
    tracing_step(func.name, "end trace", [&] {
      // The body may have finished the task through its handle; no end event is sent to a task
      // that is already done.
      if (!task->is_done())
        trace_helper(tname, false, task, kwargs.at(Value("experiment_id")), trace_args(kwargs));
    });
  }
  if (!hit_exception) tracing_step(func.name, "end mark", [&] { mark(pyformat(messages::kMarkEnd, flag)); });
  tracing_step(func.name, "title", [&] { system::set_proctitle(proctitle); });
  // Comes last, so the funnel or report, the end event and the title are dealt with before the
  // error leaves.
  if (pending) std::rethrow_exception(pending);
  return result;
}

}  // namespace vennelcore::process
