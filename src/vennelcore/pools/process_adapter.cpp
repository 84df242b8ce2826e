/*
 * Connects the pools to the process-control module in both directions. Calls from the pools go
 * through a table of hooks that repack their arguments into that module's request types; calls
 * back from it go through run_onetask, which starts a one-task subprocess. The registered
 * "traced_func" task joins the two: it looks up the task it wraps by name and hands it to
 * process::traced_func as a callable. Changes to keyword maps are copied back at each crossing, so
 * that what a run alters reaches its caller.
 */
#include "vennelcore/pools/process_adapter.h"

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/gpu_adapter.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/process/broken_pool.h"
#include "vennelcore/process/cpu_percent.h"
#include "vennelcore/process/limits.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/process/stack_dumps.h"
#include "vennelcore/process/stack_files.h"
#include "vennelcore/process/traced.h"

namespace vennelcore::pools {

namespace {

process::TracedCallable traced_callable_of(const std::string& name) {
  const TaskFn fn = find_task(name);
  // The name is resolved before the callable is built, so an unknown task fails here and not in
  // the middle of a traced run.
  if (fn == nullptr) throw KeyError(std::string(name));
  return process::TracedCallable{.name = name, .fn = [fn](const Value::List& args, ValueMap& kwargs) {
                                   Value kw = Value::dict(kwargs);
                                   Value result = fn(TaskCall{.args = Value::tuple(args), .kwargs = kw});
                                   // Reads the map back after the call, so the caller sees what it
                                   // holds by then. If the task throws, this step is skipped.
                                   kwargs = kw.as_dict();
                                   return result;
                                 }};
}

// args[0] names the wrapped task; the rest are its arguments.
Value traced_func_task(const TaskCall& call) {
  const Value::List& all = call.args.as_sequence();
  if (all.empty() || !all.front().is_string()) throw TypeError(std::string(messages::kTracedNeedsTaskName));
  // With arguments ("fit_one", 3, 4) the wrapped task is "fit_one" and it receives (3, 4).
  const Value::List args(all.begin() + 1, all.end());
  return process::traced_func(traced_callable_of(all.front().as_string()), args, call.kwargs.as_dict());
}

constexpr TaskEntry kProcessTasks[] = {
    VZ_TASK("traced_func", traced_func_task),
};

Value run_onetask(const process::TracedCallable& f, const Value::List& args, ValueMap& kwargs,
                  const process::OnetaskRunOptions& o) {
  Value kw = Value::dict(kwargs);
  OnetaskArgs a{
      .func = f.name, .args = Value::tuple(args), .kwargs = kw, .large = o.large, .use_gpus = o.use_gpus};
  // An empty list leaves the option unset instead of passing on a list with no GPUs in it.
  if (!o.gpu_id_list.empty()) {
    std::vector<std::int64_t> ids;
    for (const Value& v : o.gpu_id_list) ids.push_back(v.as_int());
    a.gpu_id_list = std::move(ids);
  }
  // A reference that is not a number, such as none, leaves the field at its default.
  if (o.stalled_time_ref.is_number()) a.stalled_time_ref = o.stalled_time_ref.as_double();
  Value result = call_subprocess_onetask(std::move(a));
  // The retries' raised `reduce_count` reaches the caller's map.
  kwargs = kw.as_dict();
  return result;
}

}  // namespace

void install_process_hooks() {
  ProcessHooks h;
  h.cpu_percent = [](const TreeProbe& t) {
    process::CpuPercentRequest r;
    r.pids = t.pids;
    r.with_children = t.with_children;
    r.interval = t.interval;
    std::vector<long long> rel;
    for (const ProcessMark& m : t.marks) {
      r.marks.push_back(process::TitleMark{.text = m.mark, .type = m.type});
      // Kept in step with r.marks: entry i is the count for mark i. The stall probe's two marks,
      // with counts 2 and 1, give {2, 1}.
      rel.push_back(m.relmark_count);
    }
    r.relmark_count = std::move(rel);
    return process::get_cpu_percent(r);
  };
  h.dump_stacks = [](const std::vector<long>& pids, bool with_children, const logging::LoggerArg& logger) {
    process::dump_stacks(
        process::DumpRequest{.pids = pids, .with_children = with_children, .logger = logger});
  };
  h.dump_gdbs = [](const std::vector<long>& pids, bool with_children, const logging::LoggerArg& logger) {
    process::dump_gdbs(process::DumpRequest{.pids = pids, .with_children = with_children, .logger = logger});
  };
  h.find_exception_if_broken_process_pool = [](const std::string& dir, const std::function<void()>& on_oom) {
    return process::find_exception_if_broken_process_pool(
        process::BrokenPoolScan{.tmp_dir = dir, .on_gpu_out_of_memory = on_oom});
  };
  // A protected traced task whose worker died runs again with a raised
  // `reduce_count` (the fit then goes to the CPU, the assembly keeps fewer
  // features) rather than failing the whole pool.
  h.rerun_after_death = [](const std::string& task, const Value& kwargs, const std::string& e_text,
                           const std::string& report) -> std::optional<Value> {
    // Other tasks get no second run from this hook, because the changed keywords are made for the
    // traced wrapper only. An empty result means no rerun.
    if (task != "traced_func" || !kwargs.is_dict()) return std::nullopt;
    std::optional<ValueMap> rerun = process::rerun_after_worker_death(kwargs.as_dict(), e_text, report);
    if (!rerun) return std::nullopt;
    return Value::dict(std::move(*rerun));
  };
  h.locked_write = [](const std::string& path, const std::string& text) {
    process::locked_write(path, text);
  };
  h.get_nproc_limit = [] {
    const auto [soft, hard] = process::get_nproc_limit();
    return std::pair<std::int64_t, std::int64_t>{soft, hard};
  };
  // Counting keeps the pools' own reading (a process name that contains the
  // text); it signals nothing.
  set_process_hooks(std::move(h));
  // The registry keeps views of the names and not copies; these come from string literals, so they
  // stay valid. Installing twice is harmless here, since a row already present is skipped.
  register_tasks(kProcessTasks);
  process::set_onetask_runner(run_onetask);
  install_gpu_hooks();
  // Outside a worker there is no bootstrap record, and an empty directory name is passed over, so
  // in both cases the process-control setting stays as it was.
  if (const Bootstrap* b = current_worker(); b != nullptr && !b->diagnostics_dir.empty()) {
    process::set_diagnostics_dir(b->diagnostics_dir);
  }
}

}  // namespace vennelcore::pools
