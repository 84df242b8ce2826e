// The pool object: construction, start and warm-up, submission and dispatch.
#include "vennelcore/pools/mppool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/pools/row_block_thread.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/task_seeds.h"
#include "vennelcore/pools/worker_outputs.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/interrupts.h"

namespace vennelcore::pools {

using detail::cfg;
using detail::set_title;
using detail::title;

namespace {

// Takes a pointer to the member, so one helper serves any double of the snapshot. Before the
// configuration is loaded it gives 0 instead of reading it.
double load_time_or(double config::LoadTimeSnapshot::*field) {
  return config::initialized() ? config::load_time().*field : 0.0;
}

std::string pool_mark() {
  return cfg().get_string("pool_mark");
}

// Checked before anything else in submit_simple(), which later reads args as a sequence and kwargs
// as a dict without asking again.
void require_call_shape(const Value& args, const Value& kwargs) {
  if (!args.is_sequence())
    throw TypeError(fmt::format(fmt::runtime(messages::kArgsNotSequence), args.type_name()));
  if (!kwargs.is_dict())
    throw TypeError(fmt::format(fmt::runtime(messages::kKwargsNotMap), kwargs.type_name()));
}

std::size_t serialised_size(const Value& v) {
  return storage::dumps_obj(v).size();
}

// Where a worker of the pool whose diagnostics directory is `dir` leaves
// its crash report.
std::filesystem::path crash_report_path(const std::string& dir, long pid) {
  return std::filesystem::path(dir) / (std::to_string(pid) + ".stack");
}

// The executor's workers after a broken pool, for debugging: one line per
// worker, "pid : state" (a worker is one entry, not a text to walk through).
void dump_workers(const std::unique_ptr<Executor>& executor) {
  // A missing executor gives an empty value, which is not a dict and is printed as it is.
  const Value workers = executor ? executor->workers() : Value();
  if (!workers.is_dict()) {
    logging::print_debug(workers);
    return;
  }
  for (const auto& [pid, state] : workers.as_dict())
    logging::print_debug(core::pyformat("%s : %s", pid, state));
}

std::string read_or_empty(const std::filesystem::path& path) {
  try {
    // A worker killed outright may leave no report; a file that is missing or cannot be read
    // counts as empty text, so the rerun hook still gets its call.
    return storage::read_file_bytes(path.string());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// --- construction -----------------------------------------------------------

mppool::mppool(PoolArgs args, std::source_location where) : mppool(std::move(args), "mppool", where) {}

// Fills the pool from its arguments and starts nothing; the executor waits for initpool().
// Settings left out come from the loaded configuration, from the calling function's name for the
// description, or from the current process title.
mppool::mppool(PoolArgs args, std::string pool_type, std::source_location where)
    : pool_type_(std::move(pool_type)) {
  description = args.description ? *args.description : detail::function_name_of(where.function_name());
  logger = std::move(args.logger);
  max_workers = args.max_workers;
  processor = std::move(args.processor);
  sleeptouse =
      args.sleeptouse ? *args.sleeptouse : load_time_or(&config::LoadTimeSnapshot::small_pool_sleeptouse);
  timeout = args.timeout;
  overloadcore_factor = args.overloadcore_factor;
  if (args.num_tasks) {
    // The count has to be set before get_max_workers(), which caps by it: 8 workers for 3 tasks
    // become 3. A pool built without a count is capped in initpool() instead, once its tasks have
    // been counted.
    num_tasks = *args.num_tasks;
    max_workers = get_max_workers();
  } else {
    num_tasks = 0;
  }
  num_tasks_init = num_tasks;
  tmp_dir = config::initialized() ? config::load_time().temporary_files_path : std::string();
  do_shutdown = args.shutdown;
  do_terminate = args.terminate;
  do_kill = args.kill;
  gpu_id_list = std::move(args.gpu_id_list);
  experiment_id = std::move(args.experiment_id);
  start_pool = args.start_pool;
  shutdown_wait = args.shutdown_wait;
  threading = args.threading;
  use_gpus = args.use_gpus;
  const double ref = args.stalled_time_ref ? *args.stalled_time_ref
                                           : load_time_or(&config::LoadTimeSnapshot::stalled_time_ref);
  const double minimum = cfg().get_double("stalled_time_min");
  // The configured minimum is a floor: a reference of 30 with a minimum of 60 gives 60.
  stalled_time_ref = ref > minimum ? ref : minimum;
  check_gpu_stall = args.check_gpu_stall;
  if (args.proctitle) {
    proctitle = *args.proctitle;
    parent_proctitle = *args.proctitle;
  } else {
    proctitle = title();
    parent_proctitle = title();
  }
  set_worker_pids = args.set_worker_pids;
  max_workers_tf = args.max_workers_tf;
  // Derived from the description, so it has to come after the description is set.
  seed_base_ = task_seed_base(description);
}

// The order matters: executor first, then the twins, whose own destructors do the same, and only
// then are the output files gathered, when no worker of this pool can still be writing to them.
mppool::~mppool() {
  // The executor's own destructor ends whatever workers are left.
  p.reset();
  p_tf.clear();
  // The workers are gone: what they wrote joins the temporary directory.
  if (!diagnostics_dir_.empty()) gather_worker_outputs(diagnostics_dir_, tmp_dir);
}

// Stores the capped number in max_workers and returns at least 1. With no tasks the member becomes
// 0 while the result is 1, so callers that need a usable number take the result. Once a limit is
// set, further calls can lower it but not raise it.
std::int64_t mppool::get_max_workers() {
  if (max_workers) {
    max_workers = std::min(*max_workers, num_tasks);
  } else {
    max_workers = num_tasks;
  }
  return std::max<std::int64_t>(1, *max_workers);
}

// Each call moves the counter on by one, so a task's seed follows from the pool's description and
// the task's place in the submission order, not from the worker that runs it.
std::uint32_t mppool::next_task_seed() { return task_seed(seed_base_, seeds_drawn_++); }

// --- start ------------------------------------------------------------------

void mppool::initpool(std::optional<std::string> proctitle_arg, std::optional<std::string> proctitle_sub) {
  // Comes first, so a refused call leaves didinitpool and the title as they were.
  refuse_on_row_block_thread(pool_type_);
  const std::string pt = proctitle_arg ? *proctitle_arg : title();
  const std::string pts = proctitle_sub ? *proctitle_sub : title();
  if (didinitpool == 0) {
    // Only the first call starts anything, whatever it finds: a pool asked
    // to start before any task is counted never gets an executor.
    didinitpool = 1;
    // Called for its effect on max_workers, which is read on the next line and has to hold a value
    // by then.
    get_max_workers();
    // The wait for resources comes before any worker exists, while holding back still keeps the
    // load down.
    submit_resource_wait(*max_workers, false);
    if (num_tasks > 0) {
      set_title(parent_proctitle + std::string(messages::kTitleInitpool));
      if (logger.logger())
        logging::loggerdebug(logger, core::pyformat(messages::kWorkerPoolSize, *max_workers));
      if (!did_one_submit) set_title(pool_mark() + pts);
      start_executor();
      if (start_pool) {
        submit_dummy(logging::LoggerArg(), std::string(kDummyFunction), Value::tuple(), Value::dict(), pt,
                     pts);
        // release_gpus() uses these pids first; if the executor gives none, it falls back on the
        // experiment id.
        if (auto procs = p->processes()) pids = *procs;
      }
    }
  }
  set_title(pt);
}

void mppool::start_executor() {
  // An executor gets at least one worker, even when max_workers is empty or 0.
  const auto workers = static_cast<int>(std::max<std::int64_t>(1, max_workers.value_or(1)));
  // A thread pool has no worker processes, so it needs no bootstrap, crash-report directory or
  // rerun callback.
  if (threading) {
    p = make_thread_executor(workers);
    return;
  }
  // A directory of the pool's own for its workers' crash reports, so the
  // broken-pool scan reads and deletes nothing of anyone else's.
  if (diagnostics_dir_.empty() && !tmp_dir.empty()) {
    const std::string dir =
        (std::filesystem::path(tmp_dir) / (std::string(messages::kDiagnosticsPrefix) + logging::uuid4_text()))
            .string();
    std::error_code ec;
    std::filesystem::create_directories(tmp_dir, ec);
    // Mode 0700 keeps the reports to this user. mkdir's result alone decides: if it fails, for
    // instance because the parent could not be made, diagnostics_dir_ stays empty and the pool
    // runs without crash reports.
    if (::mkdir(dir.c_str(), 0700) == 0) diagnostics_dir_ = dir;
  }
  ProcessExecutorOptions options;
  options.max_workers = workers;
  options.bootstrap = bootstrap_of_current_process(options.live_settings);
  options.bootstrap.experiment_id = experiment_id;
  options.bootstrap.tmp_dir = tmp_dir;
  options.bootstrap.diagnostics_dir = diagnostics_dir_;
  // Called for a task whose worker died. A value returned is the task's result from a rerun;
  // nullopt means that the death was not dealt with here. The directory is captured by value, so
  // the callback does not reach back into the pool.
  options.rerun_after_death = [dir = diagnostics_dir_](const TaskFuture& f, long pid,
                                                       const std::string& how) -> std::optional<Value> {
    // The hook is looked up at each death, so one installed after the executor started is still
    // found.
    const auto hook = process_hooks().rerun_after_death;
    // Workers that die with an interrupted run are not replaced.
    if (!hook || system::interrupt_signal() != 0) return std::nullopt;
    const std::string e_text = std::string(messages::kPoolBrokenWhileRunning) + " " +
                               fmt::format(fmt::runtime(messages::kWorkerDiedUnder), pid, how);
    const std::filesystem::path report = dir.empty() ? std::filesystem::path() : crash_report_path(dir, pid);
    // The hook gets the task, its kwargs, the error text naming the worker, and the crash report,
    // which is empty when there is no directory or no readable file.
    std::optional<Value> rerun = hook(f.task, f.kwargs, e_text, report.empty() ? "" : read_or_empty(report));
    // A death that is dealt with leaves no report for a later broken-pool
    // scan to take for its own; otherwise the scan reads it.
    if (rerun && !report.empty()) {
      std::error_code ec;
      std::filesystem::remove(report, ec);
    }
    return rerun;
  };
  p = make_process_executor(std::move(options));
}

void mppool::submit_dummy(const logging::LoggerArg& log, const std::string& function, const Value& args,
                          const Value& kwargs, std::optional<std::string> proctitle_arg,
                          std::optional<std::string> proctitle_sub) {
  refuse_on_row_block_thread(pool_type_);
  const std::string pt = proctitle_arg ? *proctitle_arg : title();
  const std::string pts = proctitle_sub ? *proctitle_sub : title();
  set_title(pool_mark() + pts);
  try {
    FutureList warm;
    // One warm-up task is submitted for each worker the pool may have, so 4 workers get 4 tasks.
    const std::int64_t n = std::max<std::int64_t>(1, max_workers.value_or(1));
    // Warm-up tasks draw no task seed: the tasks' seeds do not depend on
    // whether the pool warmed up (or runs in process).
    for (std::int64_t i = 0; i < n; ++i) warm.push_back(p->submit(function, args, kwargs, 0, 0));
    // Set even when the executor reports no pids, as an empty list. hand_over_gpus() tests whether
    // this holds a value, so from here on it builds a pid map instead of choosing a GPU by
    // submission number.
    worker_pids = p->processes().value_or(std::vector<long>{});
    std::vector<Value> ids(worker_pids->begin(), worker_pids->end());
    logging::print_debug(core::pyformat(messages::kWorkerPidsLine, Value::list(ids)));
    // Waiting for each result makes a worker that cannot start show up here, as a broken pool,
    // rather than at the first real task.
    for (auto& f : warm) f->result(std::nullopt);
  } catch (const BrokenProcessPool& e) {
    logging::loggererror(log, std::string(messages::kBrokenPoolDummy));
    logging::printflush_pdebug(std::string(e.what()));
    dump_workers(p);
    throw;
  }
  set_title(pt);
}

// --- dispatch ---------------------------------------------------------------

void mppool::submit_simple(const logging::LoggerArg& log, const std::string& function, const Value& args,
                           const Value& kwargs) {
  require_call_shape(args, kwargs);
  // A warmed-up pool already has its workers and waits for one more task's resources. Otherwise
  // the wait is first for the full number of workers and then for the one task.
  if (start_pool) {
    submit_resource_wait(1, true);
  } else {
    submit_resource_wait(max_workers.value_or(1), false);
    submit_resource_wait(1, true);
  }
  try {
    // The size check serialises the whole payload once more, so it runs only when hard_asserts is
    // on.
    if (cfg().get_bool("hard_asserts")) {
      const Value payload = Value::tuple({Value(function), args, kwargs});
      // The limit applies to the function name, args and kwargs serialised together: 65535 bytes
      // pass and 65536 are refused. The sizes printed next show which argument is the large one.
      if (serialised_size(payload) > 65535) {
        const auto& items = args.as_sequence();
        // Plain lines on standard output, not tagged console lines.
        for (std::size_t i = 0; i < items.size(); ++i) {
          std::cout << core::pyformat(messages::kArgSize, static_cast<std::int64_t>(i),
                                      static_cast<std::int64_t>(serialised_size(items[i])))
                    << '\n';
        }
        std::cout.flush();
        Value::List lines;
        for (const auto& [k, v] : kwargs.as_dict()) {
          lines.emplace_back(core::pyformat(messages::kKwargSizes, core::py_str(k), core::py_str(v),
                                            static_cast<std::int64_t>(serialised_size(k)),
                                            static_cast<std::int64_t>(serialised_size(v))));
        }
        throw ValueError(core::pyformat(
            messages::kPayloadTooLarge, static_cast<std::int64_t>(serialised_size(Value(function))),
            static_cast<std::int64_t>(serialised_size(args)),
            static_cast<std::int64_t>(serialised_size(kwargs)), Value::list(lines)));
      }
    }
    // Checked in the submitting process, so an unknown name fails at the call rather than inside a
    // worker.
    if (find_task(function) == nullptr)
      throw KeyError(fmt::format(fmt::runtime(messages::kUnknownTask), function));
    // No executor exists when the first initpool() found no tasks, since later calls do not start
    // one.
    if (!p) throw AttributeError(std::string(messages::kNoExecutor));
    // The executor gets a new outer dict and tuple instead of the caller's own containers; the
    // values inside are not cloned here.
    Value copy = Value::dict(kwargs.as_dict());
    // The seed is drawn only once every check has passed, so a refused submission does not shift
    // the seeds of later tasks.
    future.push_back(
        p->submit(function, Value::tuple(args.as_sequence()), copy, next_task_seed(), task_attempt));
  } catch (const BrokenProcessPool& e) {
    logging::loggererror(log, std::string(messages::kBrokenPoolSimple));
    logging::printflush_pdebug(std::string(e.what()));
    dump_workers(p);
    throw;
  }
  // Reached only after a successful submission; from then on submit() and initpool() no longer put
  // the pool mark in the title.
  did_one_submit = true;
}

// Tells a task which GPU to use. With known worker pids it gets a map from pid to GPU, dealt out
// in turn: pids 100, 101, 102 over GPUs A and B give A, B, A. Without them, and with GPU locking
// set to "none", the GPU goes into the task's "param" instead.
void hand_over_gpus(mppool& target, Value& kwargs) {
  // The key is set even when there are no GPUs to hand over, so it is present for every task that
  // comes through here.
  kwargs.set("worker_pids", Value());
  if (!target.gpu_id_list) return;
  const auto& ids = *target.gpu_id_list;
  try {
    const auto n = static_cast<std::int64_t>(ids.size());
    if (target.worker_pids) {
      Value map = Value::dict();
      kwargs.set("worker_pids", map);
      for (std::size_t i = 0; i < target.worker_pids->size(); ++i) {
        if (n == 0) throw ZeroDivisionError(std::string(messages::kModuloByZero));
        map.set(Value((*target.worker_pids)[i]),
                Value(ids[static_cast<std::size_t>(static_cast<std::int64_t>(i) % n)]));
      }
    } else if (cfg().get_string("gpu_locking_type") == "none") {
      if (const Value* param = kwargs.find(Value("param"))) {
        if (n == 0) throw ZeroDivisionError(std::string(messages::kModuloByZero));
        Value pm = *param;
        // submit() raises num_submit after this call, so the first task takes index 0; with 2
        // GPUs, a num_submit of 5 takes index 1.
        pm.set("gpu_id", Value(ids[static_cast<std::size_t>(target.num_submit % n)]));
      }
    }
  } catch (const Exception&) {
    // A hand-over that cannot be made is left as far as it got.
  }
}

// Serves two passes: with justcount it only adds to the task count, and otherwise it starts the
// executor if needed and hands the task over. Counting first lets the pool size itself by the real
// number of tasks. The result is not collected here but stays in the target's `future`.
void mppool::submit(SubmitArgs a) {
  const std::string pt = a.proctitle ? *a.proctitle : title();
  const std::string pts = a.proctitle_sub ? *a.proctitle_sub : title();
  // Called once for each submission, because for a TensorFlow task it makes a new twin and may
  // finish the oldest. Everything below works on the pool it returns.
  mppool& target = pick_update_pool(a.is_tf);
  if (!a.kwargs.is_dict())
    throw TypeError(fmt::format(fmt::runtime(messages::kKwargsNotMap), a.kwargs.type_name()));
  const Value* tmp = a.kwargs.find(Value("tmp_dir"));
  // The task's own tmp_dir wins over the configured one. It is set before initpool(), which
  // creates the diagnostics directory under it.
  target.tmp_dir = tmp != nullptr && tmp->is_string()
                       ? tmp->as_string()
                       : (config::initialized() ? config::load_time().temporary_files_path : std::string());
  // The first experiment id found stays with the pool; later tasks do not replace it.
  if (!target.experiment_id) {
    const Value* e = a.kwargs.find(Value("experiment_id"));
    if (e != nullptr && e->is_string()) target.experiment_id = e->as_string();
  }
  // A value the caller gave is kept, and an empty kwargs stays empty, so a function without
  // keyword arguments is not handed one.
  if (!a.kwargs.contains(Value("uses_gpu")) && !a.kwargs.empty()) a.kwargs.set("uses_gpu", target.use_gpus);
  if (target.start_pool && target.set_worker_pids) hand_over_gpus(target, a.kwargs);
  if (a.justcount) {
    target.num_tasks += 1;
  } else {
    // A task for a pool that counted none would be lost: refuse it.
    if (target.num_tasks <= 0) {
      set_title(pt);
      throw ValueError(
          fmt::format(fmt::runtime(messages::kNoTasksCounted), target.description, target.num_tasks));
    }
    target.out = a.out;
    target.num_submit += 1;
    // The first real submission starts the executor here; later ones pass through without starting
    // another.
    target.initpool(pt, pts);
    if (!target.did_one_submit) set_title(pool_mark() + pts);
    target.submit_simple(a.logger, a.function, a.args, a.kwargs);
  }
  set_title(pt);
}

// Submits like submit() and then takes a turn at collecting, so results can come in between
// submissions instead of all in finish().
void mppool::submit_tryget(SubmitArgs a) {
  const std::string pt = a.proctitle ? *a.proctitle : title();
  const std::string pts = a.proctitle_sub ? *a.proctitle_sub : pt;
  mppool& target = pick_update_pool(a.is_tf);
  if (!a.kwargs.is_dict())
    throw TypeError(fmt::format(fmt::runtime(messages::kKwargsNotMap), a.kwargs.type_name()));
  const Value* tmp = a.kwargs.find(Value("tmp_dir"));
  tmp_dir = tmp != nullptr && tmp->is_string()
                ? tmp->as_string()
                : (config::initialized() ? config::load_time().temporary_files_path : std::string());
  if (a.justcount) {
    target.num_tasks += 1;
    set_title(pt);
    return;
  }
  // Stores the returned number, which is at least 1, so max_workers holds a value when it is read
  // for collecting below.
  target.max_workers = target.get_max_workers();
  if (target.num_tasks <= 0) {
    set_title(pt);
    throw ValueError(
        fmt::format(fmt::runtime(messages::kNoTasksCounted), target.description, target.num_tasks));
  }
  target.out = a.out;
  // Logged once for each batch, before its first task; self_finish() sets num_submit back to 0.
  if (target.num_submit == 0 && a.logger.logger()) {
    logging::loggerdebug(a.logger, core::pyformat(messages::kNumTasks, target.num_tasks));
  }
  target.initpool(pt, pts);
  if (!target.did_one_submit) set_title(pool_mark() + pts);
  sanitize_fork_kwargs(a.kwargs);
  const Value out_value = a.out;
  // The target is already picked, so is_tf is not passed on; submit() on a twin then works on that
  // twin itself.
  SubmitArgs inner{.logger = a.logger,
                   .function = a.function,
                   .out = a.out,
                   .justcount = false,
                   .args = a.args,
                   .kwargs = a.kwargs,
                   .proctitle = pt,
                   .proctitle_sub = pts};
  target.submit(std::move(inner));
  // The same collecting step as in self_finish(), but with 1 as its first argument where the
  // finish passes 0.
  target.try_get_internal(1, *target.max_workers, target.future, out_value, target.processor,
                          target.sleeptouse, target.timeout, target.overloadcore_factor);
  set_title(pt);
}

// Queues an ordinary task without collecting, which leaves its result for finish(). Counting calls
// and TensorFlow tasks go through submit_tryget().
void submit_queued(mppool& pool, SubmitArgs a) {
  if (a.justcount || a.is_tf) {
    pool.submit_tryget(std::move(a));
    return;
  }
  if (pool.num_submit == 0 && a.logger.logger())
    logging::loggerdebug(a.logger, core::pyformat(messages::kNumTasks, pool.num_tasks));
  // The task object is cloned before it is queued, since it may wait there while the caller goes
  // on using its own.
  a.kwargs = sanitize_fork_kwargs(a.kwargs);
  pool.submit(std::move(a));
}

// Replaces the object under "task" with a clone, so what is submitted does not share state with
// the caller's object. A missing or false task, or one that is not an object, is left alone, and
// so is one whose clone() returns null.
Value sanitize_fork_kwargs(Value kwargs) {
  if (!kwargs.is_dict()) return kwargs;
  const Value* task = kwargs.find(Value("task"));
  if (task == nullptr || !task->truthy() || !task->is_object()) return kwargs;
  if (auto clone = task->as_object()->clone()) kwargs.set("task", Value(std::move(clone)));
  return kwargs;
}

}  // namespace vennelcore::pools
