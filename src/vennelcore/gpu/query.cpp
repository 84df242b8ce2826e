/*
 * Runs named GPU queries either in the calling process or through an installed runner that uses a
 * child process, and turns library failures into an empty value. A query's flags travel as keyword
 * arguments: the safe entry points pack them, run_gpu_task picks the place, and the task body
 * unpacks them and asks the backend. The installed runner is shared state behind a mutex. It has
 * to be set before a query that needs a child, since without it the task runs in the caller.
 */
#include "vennelcore/gpu/query.h"

#include <mutex>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/by_pid.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/host/gpu_checks.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::gpu {

using core::pyformat;

namespace {

struct FlagName {
  const char* name;
  bool GpuQueryFlags::*member;
};
// Both conversions walk this one table, so a flag without a row here is lost on the way to a task,
// with no error.
constexpr FlagName kFlags[] = {
    {.name = "return_memory", .member = &GpuQueryFlags::return_memory},
    {.name = "return_name", .member = &GpuQueryFlags::return_name},
    {.name = "return_usage", .member = &GpuQueryFlags::return_usage},
    {.name = "return_free_memory", .member = &GpuQueryFlags::return_free_memory},
    {.name = "return_capability", .member = &GpuQueryFlags::return_capability},
    {.name = "return_memory_by_pid", .member = &GpuQueryFlags::return_memory_by_pid},
    {.name = "return_usage_by_pid", .member = &GpuQueryFlags::return_usage_by_pid},
    {.name = "verbose", .member = &GpuQueryFlags::verbose},
};

// Function-local statics are built on first use, so a runner can be installed during static
// initialisation without depending on the order of source files.
std::mutex& runner_mutex() {
  static std::mutex m;
  return m;
}
OnetaskRunner& runner_slot() {
  static OnetaskRunner r;
  return r;
}

// A server's query runs under the server's fork title, put back afterwards.
Value under_server_title(const std::function<Value()>& query) {
  const std::string before = system::get_proctitle();
  system::set_proctitle(config::config().get_string("server_fork_proctitle"));
  try {
    Value v = query();
    system::set_proctitle(before);
    return v;
  } catch (...) {
    // The title belongs to the whole process, so a failed query has to put it back too before the
    // exception goes on.
    system::set_proctitle(before);
    throw;
  }
}

// In a child the keyword "server" asks for the server's title; it never
// reaches the library.
Value wrapper_task(const ValueMap& kwargs) {
  const GpuQueryFlags flags = flags_from_kwargs(kwargs);
  const Value* server = kwargs.find(Value("server"));
  if (server != nullptr && server->truthy()) {
    return under_server_title([&] { return get_gpu_info_c_wrapper(flags); });
  }
  return get_gpu_info_c_wrapper(flags);
}
Value memory_by_pid_task(const ValueMap&) {
  return gpu_memory_by_pid_subprocesss();
}
Value usage_by_pid_task(const ValueMap&) {
  return gpu_usage_by_pid_subprocess();
}

std::string query_error_text(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->py_str();
  return e.what();
}

}  // namespace

// Only flags that are on are written: return_name and verbose give two entries, both true. On the
// way back an absent keyword leaves its field at the default.
ValueMap flags_to_kwargs(const GpuQueryFlags& flags) {
  ValueMap m;
  for (const auto& f : kFlags)
    if (flags.*f.member) m.set(Value(f.name), Value(true));
  return m;
}

GpuQueryFlags flags_from_kwargs(const ValueMap& kwargs) {
  GpuQueryFlags flags;
  for (const auto& f : kFlags) {
    if (const Value* v = kwargs.find(Value(f.name))) flags.*f.member = v->truthy();
  }
  return flags;
}

const std::vector<GpuTask>& gpu_tasks() {
  static const std::vector<GpuTask> tasks = {
      {.name = "get_gpu_info_c_wrapper", .fn = &wrapper_task},
      {.name = "gpu_memory_by_pid_subprocesss", .fn = &memory_by_pid_task},
      {.name = "gpu_usage_by_pid_subprocess", .fn = &usage_by_pid_task},
      {.name = "check_gpu_persistence_subprocess", .fn = &host::check_gpu_persistence_task},
  };
  return tasks;
}

void set_onetask_runner(OnetaskRunner runner) {
  std::lock_guard lock(runner_mutex());
  runner_slot() = std::move(runner);
}

OnetaskRunner onetask_runner() {
  std::lock_guard lock(runner_mutex());
  return runner_slot();
}

Value run_gpu_task(const std::string& name, const ValueMap& kwargs, bool server) {
  // The runner is copied under the mutex and called without it, so a long child run does not block
  // set_onetask_runner.
  const OnetaskRunner runner = onetask_runner();
  // On this path the name lookup and the server title are left to the runner; the loop below does
  // both itself for a task in the calling process.
  if (runner && gpu_backend()->query_in_child()) return runner(name, kwargs, server);
  for (const auto& t : gpu_tasks()) {
    if (name != t.name) continue;
    if (!server) return t.fn(kwargs);
    return under_server_title([&] { return t.fn(kwargs); });
  }
  throw ValueError("Unknown GPU task " + name);
}

// Catching here ends a library failure inside the process that asked, so run_gpu_task hands back
// an empty value for it rather than an exception.
Value get_gpu_info_c_wrapper(const GpuQueryFlags& flags) {
  try {
    return gpu_backend()->get_gpu_info_c(flags);
  } catch (const std::exception& e) {
    logging::print_debug(pyformat(messages::kWrapperException, query_error_text(e)));
    return Value();
  }
}

// The wrapper has already turned a library failure into an empty value, so what is caught here
// comes from the run around it, such as a runner that throws.
Value get_gpu_info_c_safe(const GpuQueryFlags& flags, bool server) {
  try {
    return run_gpu_task("get_gpu_info_c_wrapper", flags_to_kwargs(flags), server);
  } catch (const std::exception& e) {
    logging::print_debug(pyformat(messages::kSafeException, query_error_text(e)));
    throw;
  }
}

Value get_gpu_info_c_safe_simple(const GpuQueryFlags& flags) {
  try {
    return run_gpu_task("get_gpu_info_c_wrapper", flags_to_kwargs(flags));
  } catch (const std::exception& e) {
    logging::printflush_debug(pyformat(messages::kSafeSimpleException, query_error_text(e)));
    return Value();
  }
}

}  // namespace vennelcore::gpu
