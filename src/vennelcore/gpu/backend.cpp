#include "vennelcore/gpu/backend.h"

#include <mutex>
#include <utility>

namespace vennelcore::gpu {

GpuMemory GpuBackend::memory() const {
  GpuMemory m;
  for (const auto& d : devices()) {
    m.total += d.memory_total;
    m.used += d.memory_used;
  }
  m.free = m.total - m.used;
  return m;
}

Value GpuBackend::get_gpu_info_c(const GpuQueryFlags& f) const {
  const std::vector<GpuDevice> devs = devices();
  Value out = Value::list({Value(static_cast<std::int64_t>(devs.size()))});
  auto column = [&](auto pick) {
    Value col = Value::list();
    for (const auto& d : devs) col.append(pick(d));
    out.append(col);
  };
  if (f.return_memory_by_pid || f.return_usage_by_pid) {
    column([](const GpuDevice& d) { return Value(static_cast<std::int64_t>(d.processes.size())); });
    column([](const GpuDevice& d) {
      Value row = Value::list();
      for (const auto& p : d.processes) row.append(Value(static_cast<std::int64_t>(p.pid)));
      return row;
    });
    const bool memory = f.return_memory_by_pid;
    column([memory](const GpuDevice& d) {
      Value row = Value::list();
      for (const auto& p : d.processes) row.append(memory ? Value(p.memory) : Value(p.usage));
      return row;
    });
    return out;
  }
  if (f.return_capability) {
    column([](const GpuDevice& d) { return Value(static_cast<std::int64_t>(d.capability_major)); });
    column([](const GpuDevice& d) { return Value(static_cast<std::int64_t>(d.capability_minor)); });
    return out;
  }
  if (f.return_memory) column([](const GpuDevice& d) { return Value(d.memory_total); });
  if (f.return_free_memory) {
    column([](const GpuDevice& d) { return Value(d.memory_total - d.memory_used); });
    return out;
  }
  if (f.return_name) column([](const GpuDevice& d) { return Value(d.name); });
  if (f.return_usage) column([](const GpuDevice& d) { return Value(d.utilization); });
  if (f.verbose && !f.return_memory && !f.return_name && !f.return_usage) {
    for (const auto& d : devs) {
      out.append(Value("GPU " + std::to_string(d.id) + ": " + d.name + " " + std::to_string(d.memory_total) +
                       " bytes"));
    }
  }
  return out;
}

namespace {
std::mutex& backend_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const GpuBackend>& backend_slot() {
  static std::shared_ptr<const GpuBackend> b = std::make_shared<NullGpuBackend>();
  return b;
}
}  // namespace

std::shared_ptr<const GpuBackend> gpu_backend() {
  std::lock_guard lock(backend_mutex());
  return backend_slot();
}

void set_gpu_backend(std::shared_ptr<const GpuBackend> backend) {
  std::lock_guard lock(backend_mutex());
  backend_slot() = backend ? std::move(backend) : std::make_shared<NullGpuBackend>();
}

}  // namespace vennelcore::gpu
