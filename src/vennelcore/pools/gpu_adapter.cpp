#include "vennelcore/pools/gpu_adapter.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/gpu/backend.h"
#include "vennelcore/gpu/by_pid.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/gpu/smi.h"
#include "vennelcore/health/gpu_seam.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/worker.h"

namespace vennelcore::pools {

namespace {

// One registry row per GPU task: the pools pass keyword arguments as a dict.
Value run_named(const char* name, const TaskCall& call) {
  for (const auto& t : gpu::gpu_tasks())
    if (std::string_view(t.name) == name)
      return t.fn(call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{});
  throw KeyError(std::string(name));
}
Value wrapper_task(const TaskCall& c) {
  return run_named("get_gpu_info_c_wrapper", c);
}
Value memory_task(const TaskCall& c) {
  return run_named("gpu_memory_by_pid_subprocesss", c);
}
Value usage_task(const TaskCall& c) {
  return run_named("gpu_usage_by_pid_subprocess", c);
}
Value persistence_task(const TaskCall& c) {
  return run_named("check_gpu_persistence_subprocess", c);
}

constexpr TaskEntry kGpuTasks[] = {
    VZ_TASK("get_gpu_info_c_wrapper", wrapper_task),
    VZ_TASK("gpu_memory_by_pid_subprocesss", memory_task),
    VZ_TASK("gpu_usage_by_pid_subprocess", usage_task),
    VZ_TASK("check_gpu_persistence_subprocess", persistence_task),
};

Value run_gpu_onetask(const std::string& name, const ValueMap& kwargs, bool server) {
  OnetaskArgs a{.func = name, .kwargs = Value::dict(kwargs), .trials_override = 1, .check_gpu_stall = false};
  // A server query's child takes the server's fork title while it asks.
  if (server) a.kwargs.set("server", true);
  return call_subprocess_onetask(std::move(a));
}

double gpu_percent(const TreeProbe& t) {
  const Value usage = gpu::gpu_usage_by_pid();
  if (!usage.is_dict()) return 0;
  std::vector<long> pids = t.pids;
  if (t.with_children)
    for (long p : t.pids) {
      const auto d = descendants_of(p);
      pids.insert(pids.end(), d.begin(), d.end());
    }
  double sum = 0;
  for (long p : pids)
    if (const Value* v = usage.as_dict().find(Value(p))) sum += v->as_double();
  return sum;
}

// A pid -> figure dict of the GPU layer as the health monitor takes it; none
// when the query failed (the GPU layer answers None).
std::optional<std::map<long, double>> pid_figures(const Value& answer) {
  if (!answer.is_dict()) return std::nullopt;
  std::map<long, double> out;
  for (const auto& [pid, figure] : answer.as_dict())
    out[static_cast<long>(pid.as_int())] = figure.as_double();
  return out;
}

// A worker's backend, found at its first question: most workers never ask
// about GPUs, and looking for the vendor library costs every worker's start
// a search of the loader's directories.
class DetectOnFirstUse final : public gpu::GpuBackend {
 public:
  std::string name() const override { return found().name(); }
  int visible_count() const override { return found().visible_count(); }
  std::vector<gpu::GpuDevice> devices() const override { return found().devices(); }
  bool query_in_child() const override { return found().query_in_child(); }

 private:
  const gpu::GpuBackend& found() const {
    std::call_once(once_, [this] { backend_ = gpu::detect_gpu_backend(); });
    return *backend_;
  }
  mutable std::once_flag once_;
  mutable std::shared_ptr<const gpu::GpuBackend> backend_;
};

}  // namespace

void install_gpu_hooks() {
  set_gpu_hooks(
      {.get_num_gpus_per_experiment = [] { return std::int64_t{gpu::get_num_gpus_per_experiment()}; },
       .get_num_gpus_per_model =
           [](const std::optional<std::string>& booster) {
             return std::int64_t{gpu::get_num_gpus_per_model(booster)};
           },
       .get_gpu_id = [] { return std::int64_t{gpu::get_gpu_id()}; },
       .release_gpus =
           [](const GpuReleaseRequest& r) {
             std::optional<std::vector<int>> ids;
             if (r.gpu_id_list) ids = std::vector<int>(r.gpu_id_list->begin(), r.gpu_id_list->end());
             gpu::release_gpus({.experiment_id = r.experiment_id, .gpu_id_list = ids, .pids = r.pids});
           }});
  ProcessHooks h = process_hooks();
  h.gpu_percent = gpu_percent;
  set_process_hooks(std::move(h));
  register_tasks(kGpuTasks);
  // A worker asks the GPUs of this host itself (its owner's back-end object
  // does not cross the process).
  if (current_worker() != nullptr) gpu::set_gpu_backend(std::make_shared<DetectOnFirstUse>());
  gpu::set_onetask_runner(run_gpu_onetask);
  health::set_gpu_hooks({.memory_by_pid = [] { return pid_figures(gpu::gpu_memory_by_pid()); },
                         .usage_by_pid = [] { return pid_figures(gpu::gpu_usage_by_pid()); }});
}

}  // namespace vennelcore::pools
