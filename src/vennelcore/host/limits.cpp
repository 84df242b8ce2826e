#include "vennelcore/host/limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"

namespace vennelcore::host {

std::optional<std::int64_t> explicit_thread_count(const Value& m) {
  if (!m.is_number()) return std::nullopt;
  std::int64_t n = 0;
  if (m.is_integral()) {
    n = m.as_int();
  } else {
    // Beyond the range of a count, a real saturates instead of wrapping.
    const double d = std::trunc(m.as_double());
    if (!(d >= 1)) return std::nullopt;
    n = d >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(d);
  }
  if (n >= 1) return n;
  return std::nullopt;
}

int max_threads(const ThreadInputs& in) {
  const int ceiling = std::max(1, in.logical);
  if (const auto n = explicit_thread_count(in.max_cores))
    return static_cast<int>(std::min<std::int64_t>(*n, ceiling));
  const long base = in.max_cores_by_physical ? in.physical_cores.value_or(in.logical) : in.logical;
  long t = std::min<long>(in.logical, base);
  t = std::min(in.max_cores_limit, t);
  return static_cast<int>(std::max(1L, t - 1));
}

int max_threads_sensitive(const ThreadInputs& in) {
  const int ceiling = std::max(1, in.logical);
  if (const auto n = explicit_thread_count(in.max_cores))
    return static_cast<int>(std::min<std::int64_t>(*n, ceiling));
  // Physical cores alone: the logical count takes no part.
  const long t = std::min<long>(in.max_cores_limit, in.physical_cores.value_or(in.logical));
  return static_cast<int>(std::max(1L, t - 1));
}

ThreadInputs live_thread_inputs() {
  const auto& cfg = config::config();
  return {.max_cores = cfg.get("max_cores"),
          .max_cores_by_physical = cfg.get("max_cores_by_physical").truthy(),
          .max_cores_limit = static_cast<long>(cfg.get_int("max_cores_limit")),
          // Before start-up (a library user, a unit test) the core count is unknown.
          .physical_cores = config::initialized() ? config::load_time().physical_cores_count : std::nullopt,
          .logical = usable_cpu_count()};
}

namespace {
// The count of `in`, with the warning when an explicit count was capped.
int warned(int count, const ThreadInputs& in) {
  if (const auto n = explicit_thread_count(in.max_cores); n && *n > count) cap_max_cores(*n);
  return count;
}
}  // namespace

int max_threads() {
  const ThreadInputs in = live_thread_inputs();
  return warned(max_threads(in), in);
}
int max_threads_sensitive() {
  const ThreadInputs in = live_thread_inputs();
  return warned(max_threads_sensitive(in), in);
}

int max_workers(bool disable_gpus, int gpus_per_experiment, int gpus_per_model, int sockets) {
  long w = 0;
  if (!disable_gpus && gpus_per_model > 0) {
    w = static_cast<long>(std::trunc(static_cast<double>(gpus_per_experiment) / gpus_per_model));
  } else {
    w = sockets;
  }
  return static_cast<int>(std::max(1L, w));
}

int cpu_sockets() {
  return config::load_time().cpu_sockets_value;
}

int get_max_workers(bool disable_gpus) {
  const int g = gpu::get_num_gpus_per_model();
  if (!disable_gpus && g > 0) return max_workers(false, gpu::get_num_gpus_per_experiment(), g, cpu_sockets());
  return max_workers(true, 0, 0, cpu_sockets());
}

int get_tasks_per_tuning_batch(bool disable_gpus) {
  return get_max_workers(disable_gpus);
}

}  // namespace vennelcore::host
