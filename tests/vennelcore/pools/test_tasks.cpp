// Tasks the pool tests run in workers (and in the in-process pool).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "pool_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/live_shares.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/tname.h"

namespace vennelcore::pools::testing {

namespace {

const Value& kw(const TaskCall& c, const char* key) {
  return c.kwargs.get(Value(key));
}

// {"args": ..., "kwargs": ...}: what arrived.
Value echo(const TaskCall& c) {
  return Value::dict({{"args", c.args}, {"kwargs", c.kwargs}});
}

// Reports kwargs["steps"] progress records through the task handle, flushes,
// and returns what the handle says of an abort, with its text form (None:
// no handle arrived).
Value use_handle(const TaskCall& c) {
  const auto handle = std::dynamic_pointer_cast<logging::TaskHandle>(
      kw(c, "task").is_object() ? kw(c, "task").as_object() : nullptr);
  if (!handle) return Value();
  for (std::int64_t i = 0; i < kw(c, "steps").as_int(); ++i) handle->sync("exp", Value::dict({{"step", i}}));
  handle->flush();
  handle->flush_fast();
  return Value::dict({{"aborted", handle->is_aborted()}, {"repr", handle->repr()}});
}

// Raises kwargs["kind"] with kwargs["message"].
Value raise_kind(const TaskCall& c) {
  const std::string kind = kw(c, "kind").as_string();
  const std::string msg = kw(c, "message").as_string();
  ErrorRecord r;
  r.kind = kind;
  r.message = msg;
  if (kind == "ValueError") throw ValueError(msg);
  if (kind == "InvalidDataError") throw InvalidDataError(msg);
  if (kind == "KeyError") throw KeyError(msg);
  if (kind == "LumexError") throw LumexError(msg, std::string("try again"));
  if (kind == "std") throw std::out_of_range(msg);
  rethrow(r);
}

// Who ran the task: pid, parent, title, a setting, the load-time data directory.
Value whoami(const TaskCall& c) {
  Value d = Value::dict();
  d.set("pid", static_cast<std::int64_t>(::getpid()));
  d.set("ppid", static_cast<std::int64_t>(::getppid()));
  d.set("title", system::get_proctitle());
  if (const Value* key = c.kwargs.find(Value("setting")))
    d.set("setting", config::config().get(key->as_string()));
  d.set("temporary_files_path", config::load_time().temporary_files_path);
  d.set("framekit_strict", framekit::warnings_as_errors());
  d.set("framekit_logger", framekit::has_core_logger());
  d.set("working_column", utils::tname(""));
  return d;
}

Value sleep_for(const TaskCall& c) {
  std::this_thread::sleep_for(std::chrono::duration<double>(kw(c, "seconds").as_double()));
  return Value(static_cast<std::int64_t>(::getpid()));
}

Value spin_for(const TaskCall& c) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kw(c, "seconds").as_double());
  volatile std::uint64_t x = 0;
  while (std::chrono::steady_clock::now() < end) x = x + 1;
  return Value(static_cast<std::int64_t>(::getpid()));
}

Value crash(const TaskCall&) {
  segfault();
}

// Draws from the process generators, and changes what a task may change
// in its process.
Value draw_and_mutate(const TaskCall& c) {
  Value::List draws;
  for (int i = 0; i < 3; ++i) draws.emplace_back(core::process_rng().numpy().random_sample());
  draws.emplace_back(static_cast<std::int64_t>(core::process_rng().python().randint(0, 1000)));
  config::config().set("debug_print", true);
  system::set_proctitle("mutated-by-task");
  framekit::set_nthreads(1);
  if (const Value* v = c.kwargs.find(Value("args_list"))) {
    Value l = *v;
    l.append(Value("changed"));
  }
  return Value::list(std::move(draws));
}

// Fails until kwargs["reduce_count"] reaches kwargs["succeed_at"].
Value flaky(const TaskCall& c) {
  const std::int64_t rc = kw(c, "reduce_count").as_int();
  if (rc < kw(c, "succeed_at").as_int()) throw RuntimeError("not yet at " + std::to_string(rc));
  return Value(rc);
}

// Ends its worker as a crash in a native library would, unless it runs as
// the rerun of a failed run (kwargs["reduce_count"] above 0); then returns
// that count and its pid.
Value crash_first_run(const TaskCall& c) {
  const Value* rc = c.kwargs.find(Value("reduce_count"));
  if (rc == nullptr || rc->as_int() == 0) segfault();
  return Value::tuple({*rc, static_cast<std::int64_t>(::getpid())});
}

// A fault injected at random: the task's fault draw, returned, unless it is
// kwargs["crash_at"]; then the worker crashes (kwargs["segfault"]) or the
// task fails.
Value crash_at_draw(const TaskCall& c) {
  const double u = core::fault_injection_draw(0);
  const Value* at = c.kwargs.find(Value("crash_at"));
  if (at != nullptr && at->as_double() == u) {
    if (c.kwargs.find(Value("segfault")) != nullptr) segfault();
    throw RuntimeError("injected");
  }
  return Value(u);
}

// Starts a pool of its own with one sleeping worker and returns that
// worker's pid, leaving it running.
Value nested_pool(const TaskCall& c) {
  static std::unique_ptr<mppool> keep;
  keep = small_job_pool({.max_workers = 1, .num_tasks = 1});
  keep->submit({.function = "sleep_for", .kwargs = Value::dict({{"seconds", kw(c, "seconds")}})});
  return Value(keep->pids.empty() ? std::int64_t{-1} : static_cast<std::int64_t>(keep->pids.front()));
}

// Runs `use_handle` on a one-worker executor of its own, with the handle this
// task got: a worker's worker reaches the first owner's handle.
Value use_handle_nested(const TaskCall& c) {
  ProcessExecutorOptions o;
  o.bootstrap = bootstrap_of_current_process();
  auto ex = make_process_executor(std::move(o));
  return ex->submit("use_handle", Value::tuple({}), c.kwargs, 1)->result(30.0);
}

// A parallel sum over OpenMP threads (one when built without OpenMP).
Value omp_sum(const TaskCall& c) {
  const std::int64_t n = kw(c, "n").as_int();
  std::int64_t total = 0;
// libgomp is not instrumented for ThreadSanitizer, which would see its
// barriers as races.
#if !defined(__SANITIZE_THREAD__)
#pragma omp parallel for reduction(+ : total)
#endif
  for (std::int64_t i = 0; i < n; ++i) total += i;
  return Value(total);
}

// The budget the task runs under, before and inside a scope of its own,
// and the framekit count inside it; waits `seconds` inside the scope so that
// sibling tasks overlap.
Value thread_budget(const TaskCall& c) {
  const int before = current_thread_budget();
  int inside = 0, framekit_inside = 0;
  {
    const ThreadBudget scope(1);
    inside = current_thread_budget();
    framekit_inside = framekit::get_nthreads();
    std::this_thread::sleep_for(std::chrono::duration<double>(kw(c, "seconds").as_double()));
  }
  return Value::dict({{"before", before},
                      {"inside", inside},
                      {"after", current_thread_budget()},
                      {"framekit", framekit_inside}});
}

// The worker's live thread share, read every 10 ms for kwargs["seconds"]:
// the first and last reads and the largest (0: no table attached).
Value live_share_seen(const TaskCall& c) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kw(c, "seconds").as_double());
  const auto read = [] { return static_cast<std::int64_t>(live_thread_share().value_or(0)); };
  const std::int64_t first = read();
  std::int64_t most = first, last = first;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    last = read();
    most = std::max(most, last);
  }
  return Value::dict({{"first", first}, {"max", most}, {"last", last}});
}

// Inside a budget scope of its own: whether OpenBLAS was in the process
// before the task asked for it, and the count the library has once opened
// (-2: no OpenBLAS on this host).
Value blas_threads(const TaskCall&) {
  const ThreadBudget scope(1);
  const bool loaded_before = host::openblas_loaded();
  int threads = -2;
  try {
    threads = host::get_num_threads();
  } catch (const std::exception&) {
  }
  return Value::dict({{"loaded_before", loaded_before}, {"threads", threads}});
}

// The CPU count framekit's default thread count starts from in the worker.
Value framekit_cpus(const TaskCall&) {
  return Value(static_cast<std::int64_t>(framekit::cpu_count()));
}

// The worker's value of the environment variable kwargs["name"], none when unset.
Value env_value(const TaskCall& c) {
  const char* v = std::getenv(kw(c, "name").as_string().c_str());
  return v == nullptr ? Value::none() : Value(std::string(v));
}

// Leaves process-wide state behind: an environment variable, a setting,
// the working directory, framekit's thread count and the budget in force.
Value leave_state(const TaskCall&) {
  ::setenv("VZ_LEFT_BEHIND", "1", 1);
  config::config().set("debug_print", true);
  if (::chdir("/") != 0) throw RuntimeError("chdir");
  framekit::set_nthreads(1);
  static std::unique_ptr<ThreadBudget> never_left;
  never_left = std::make_unique<ThreadBudget>(ThreadShare{1});
  return Value(static_cast<std::int64_t>(::getpid()));
}

// Changes a list of the settings in place, through the value a read gave,
// without publishing; returns the list's length as found and the pid.
Value grow_setting_in_place(const TaskCall&) {
  Value list = config::config().get("te_bin_list");
  const auto found = static_cast<std::int64_t>(list.size());
  list.append(Value(7));
  return Value::dict({{"pid", static_cast<std::int64_t>(::getpid())}, {"found", found}});
}

// What a task finds of that state.
Value state_seen(const TaskCall&) {
  const char* left = std::getenv("VZ_LEFT_BEHIND");
  std::error_code ec;
  return Value::dict({{"pid", static_cast<std::int64_t>(::getpid())},
                      {"env", left == nullptr ? Value::none() : Value(std::string(left))},
                      {"debug_print", config::config().get("debug_print")},
                      {"cwd", std::filesystem::current_path(ec).string()},
                      {"title", system::get_proctitle()},
                      {"budget", current_thread_budget()}});
}

// Frees a block of kwargs["mib"] MiB it touched and takes one of the same
// size again: the pages the second block faulted in fresh, and the
// worker's resident memory at the end (the freed block included).
Value heap_reuse(const TaskCall& c) {
  const std::size_t size = static_cast<std::size_t>(kw(c, "mib").as_int()) << 20;
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto touch = [&](char* p) {
    for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(page)) p[i] = static_cast<char>(i);
  };
  const auto faults = [] {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<std::int64_t>(u.ru_minflt);
  };
  char* first = static_cast<char*>(std::malloc(size));
  touch(first);
  std::free(first);
  const std::int64_t before = faults();
  char* second = static_cast<char*>(std::malloc(size));
  touch(second);
  const std::int64_t fresh = faults() - before;
  std::free(second);
  return Value::dict({{"pages", static_cast<std::int64_t>(size / static_cast<std::size_t>(page))},
                      {"fresh", fresh},
                      {"rss_kb", resident_kb(::getpid())},
                      {"pid", static_cast<std::int64_t>(::getpid())}});
}

// The model-library flags the worker holds without probing (none when it has none).
Value modelkit_flags_seen(const TaskCall&) {
  const auto flags = utils::known_modelkit_flags();
  return flags ? utils::modelkit_flags_to_value(*flags) : Value();
}

// A library probe asked in a worker: how often this worker's own loader ran
// for it.
Value network_probe_loads_here(const TaskCall&) {
  int loads = 0;
  utils::set_network_library_loader([&loads] {
    ++loads;
    throw RuntimeError("loaded in the worker that asked");
  });
  (void)utils::get_have_tensorflow("modelkit");
  utils::set_network_library_loader(nullptr);
  return Value(static_cast<std::int64_t>(loads));
}

Value big_result(const TaskCall& c) {
  return Value(std::string(static_cast<std::size_t>(kw(c, "size").as_int()), 'x'));
}

// Makes the file kwargs["path"].
Value touch(const TaskCall& c) {
  std::ofstream(kw(c, "path").as_string()) << "here";
  return Value(true);
}

// Whether the file kwargs["path"] appeared within kwargs["seconds"].
Value await_file(const TaskCall& c) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kw(c, "seconds").as_double());
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(kw(c, "path").as_string())) return Value(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Value(false);
}

constexpr TaskEntry kTestTasks[] = {
    VZ_TASK("touch", touch),
    VZ_TASK("await_file", await_file),
    VZ_TASK("echo", echo),
    VZ_TASK("use_handle", use_handle),
    VZ_TASK("use_handle_nested", use_handle_nested),
    VZ_TASK("raise_kind", raise_kind),
    VZ_TASK("whoami", whoami),
    VZ_TASK("sleep_for", sleep_for),
    VZ_TASK("spin_for", spin_for),
    VZ_TASK("crash", crash),
    VZ_TASK("crash_first_run", crash_first_run),
    VZ_TASK("crash_at_draw", crash_at_draw),
    VZ_TASK("draw_and_mutate", draw_and_mutate),
    VZ_TASK("flaky", flaky),
    VZ_TASK("nested_pool", nested_pool),
    VZ_TASK("big_result", big_result),
    VZ_TASK("modelkit_flags_seen", modelkit_flags_seen),
    VZ_TASK("network_probe_loads_here", network_probe_loads_here),
    VZ_TASK("omp_sum", omp_sum),
    VZ_TASK("thread_budget", thread_budget),
    VZ_TASK("live_share_seen", live_share_seen),
    VZ_TASK("blas_threads", blas_threads),
    VZ_TASK("env_value", env_value),
    VZ_TASK("framekit_cpus", framekit_cpus),
    VZ_TASK("leave_state", leave_state),
    VZ_TASK("state_seen", state_seen),
    VZ_TASK("grow_setting_in_place", grow_setting_in_place),
    VZ_TASK("heap_reuse", heap_reuse),
};

}  // namespace

void register_test_tasks() {
  register_tasks(kTestTasks);
}

}  // namespace vennelcore::pools::testing
