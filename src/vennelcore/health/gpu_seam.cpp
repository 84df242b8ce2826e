/*
 * Keeps the process-wide GPU query functions behind one mutex and runs them on request, answering
 * with an empty table while none is installed.
 */
#include "vennelcore/health/gpu_seam.h"

#include <mutex>

namespace vennelcore::health {

namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}

GpuHooks& hooks() {
  static GpuHooks h;
  return h;
}

}  // namespace

void set_gpu_hooks(GpuHooks h) {
  std::lock_guard lock(hooks_mutex());
  hooks() = std::move(h);
}

std::optional<std::map<long, double>> gpu_memory_by_pid() {
  GpuMemoryByPid fn;
  {
    // Just the copy is made under the lock; the query runs after its release, so a slow one does
    // not block other callers.
    std::lock_guard lock(hooks_mutex());
    fn = hooks().memory_by_pid;
  }
  if (!fn) return std::map<long, double>{};
  return fn();
}

std::optional<std::map<long, double>> gpu_usage_by_pid() {
  GpuUsageByPid fn;
  {
    std::lock_guard lock(hooks_mutex());
    fn = hooks().usage_by_pid;
  }
  if (!fn) return std::map<long, double>{};
  return fn();
}

}  // namespace vennelcore::health
