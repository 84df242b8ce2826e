#pragma once
// What the health monitor needs of the GPU inventory: the per-process GPU
// tables. The GPU layer installs its queries at start-up; until then there
// are no GPUs (both tables empty).

#include <functional>
#include <map>
#include <optional>

namespace vennelcore::health {

// pid -> GPU memory in bytes (summed over GPUs); none when the query failed.
using GpuMemoryByPid = std::function<std::optional<std::map<long, double>>()>;
// pid -> GPU utilisation in percent (summed over GPUs); none when the query failed.
using GpuUsageByPid = std::function<std::optional<std::map<long, double>>()>;

struct GpuHooks {
  GpuMemoryByPid memory_by_pid;
  GpuUsageByPid usage_by_pid;
};

// Replaces the hooks; an empty function keeps the default (no GPUs).
void set_gpu_hooks(GpuHooks hooks);
std::optional<std::map<long, double>> gpu_memory_by_pid();
std::optional<std::map<long, double>> gpu_usage_by_pid();

}  // namespace vennelcore::health
