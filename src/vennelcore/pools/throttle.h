#pragma once
// Host limits that hold pools back: the process-count restriction, the
// memory test, and the worker-count rules the engine's stages size their
// pools with.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vennelcore::pools {

struct RestrictedWorkers {
  std::int64_t max_workers = 1;
  std::int64_t nforks = 0;
  std::pair<std::int64_t, std::int64_t> nproc{0, 0};
  std::int64_t nproc_allowed1 = 0;
};

// Counts the processes whose title contains `name`, adds `max_workers` and
// the setting `base_max_fork_depth`, and when that is over `pct` percent of
// the soft process limit (at least `base_fork_count`) and restriction is
// allowed, lowers the count to 1. `pct` none: the setting
// `stall_subprocess_submission_experiment_fork_threshold_pct` at load; -1
// turns the check off.
RestrictedWorkers get_restricted_max_workers(const std::string& name = "vennel-",
                                             std::int64_t max_workers = 1, bool restrict = true,
                                             std::optional<double> pct = std::nullopt);

// True when available memory is at most `pct` percent of the total.
bool is_vm_available_pct_total(double pct);

// The caller's CPU worker count capped by max_threads() / scale, at least 1,
// then restricted by both fork-threshold settings when the workers are
// processes to start (`forks`).
std::int64_t scale_max_workers(std::int64_t max_workers, double scale, bool forks = true);

// Workers for TensorFlow tasks: one per share of the experiment's GPUs, else
// `max_workers` (none: min(2 or 8, max_threads())) restricted as above.
std::int64_t get_max_workers_tf(std::optional<std::int64_t> max_workers, bool can_use_gpu = true,
                                bool features = false);
// The same for a count that need not be whole (a share of the host's
// threads): the GPU share as above, else `max_workers` itself unless the
// fork-threshold settings restrict its whole part further.
double get_max_workers_tf_share(double max_workers, bool can_use_gpu = true);

}  // namespace vennelcore::pools
