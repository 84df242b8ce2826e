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
