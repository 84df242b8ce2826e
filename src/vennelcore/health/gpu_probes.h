#pragma once
// GPU memory and GPU load of process trees, from the per-process GPU tables
// (gpu_seam.h). A process whose title carries given marks often enough
// counts 1000000 percent, so a pool that holds one is never taken for idle.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::health {

inline constexpr double kGpuMarkValue = 1000000;

// GPU memory in bytes of `pid` (none: this process) and its descendants; 0
// when nothing is found. Never fails.
std::int64_t get_gpu_mem(std::optional<long> pid = std::nullopt);

struct GpuPercentRequest {
  std::optional<long> pid{};
  std::optional<std::vector<long>> pids{};
  // The worker ids of a running pool; wins over `pid` and `pids`.
  std::optional<std::vector<long>> worker_pids{};
  bool with_children = false;
  // Marks: texts, types ("front" / "anywhere") and thresholds, position by position.
  std::optional<std::vector<std::string>> mark_high_on_proctitle{};
  std::vector<std::string> mark_type{};
  std::optional<std::vector<std::int64_t>> mark_count{};
  std::optional<std::vector<std::int64_t>> relmark_count{};
};

// pid -> GPU percent (or the mark value), filled into `into` when given.
std::map<long, double> get_gpu_percent_dict(const GpuPercentRequest& request,
                                            std::map<long, double>* into = nullptr);
double get_gpu_percent(const GpuPercentRequest& request, std::map<long, double>* into = nullptr);

}  // namespace vennelcore::health
