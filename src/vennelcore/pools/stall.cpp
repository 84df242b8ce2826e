// The stall probes: load samples of a pool's process tree, and the test on them.
#include <algorithm>

#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/pool_support.h"

namespace vennelcore::pools {

using detail::cfg;

std::pair<double, double> mppool::get_cpu_gpu_percent(bool check_gpu) const {
  TreeProbe probe;
  if (p) probe.pids = p->processes().value_or(std::vector<long>{});
  probe.with_children = true;
  probe.interval = cfg().get_double("cpu_percent_check_period_stalled");
  probe.marks = {ProcessMark{.mark = cfg().get_string("pool_mark"), .type = "front", .relmark_count = 2},
                 ProcessMark{.mark = cfg().get_string("acquire_mark"), .type = "front", .relmark_count = 1}};
  const double cpu = probe.pids.empty() ? 0.0 : process_hooks().cpu_percent(probe);
  const double gpu = check_gpu && !probe.pids.empty() ? process_hooks().gpu_percent(probe) : 0.0;
  return {cpu, gpu};
}

bool mppool::is_stalling(const std::vector<double>& cpu, const std::vector<double>& gpu) const {
  const auto n =
      static_cast<std::size_t>(std::max<std::int64_t>(1, cfg().get_int("cpu_gpu_stall_max_count")));
  if (cpu.size() < n || gpu.size() < n) return false;
  const double cpu_max = *std::max_element(cpu.end() - static_cast<std::ptrdiff_t>(n), cpu.end());
  const double gpu_max = *std::max_element(gpu.end() - static_cast<std::ptrdiff_t>(n), gpu.end());
  const double cpu_limit = cfg().get_double("stalled_pool_cpu_percent_threshold_kill");
  const double gpu_limit = cfg().get_double("stalled_pool_gpu_percent_threshold_kill");
  // The experiment's GPU count is asked afresh for each alternative: the
  // count may change between the two questions.
  const GpuHooks& g = gpu_hooks();
  if (g.get_num_gpus_per_experiment() != 0 && gpu_max < gpu_limit && cpu_max < cpu_limit) return true;
  return g.get_num_gpus_per_experiment() == 0 && cpu_max < cpu_limit;
}

}  // namespace vennelcore::pools
