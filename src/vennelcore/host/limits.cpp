#include "vennelcore/host/limits.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/facts.h"

namespace vennelcore::host {

namespace {
std::optional<long> explicit_count(const Value& m) {
  if (!m.is_number()) return std::nullopt;
  const long n =
      m.is_integral() ? static_cast<long>(m.as_int()) : static_cast<long>(std::trunc(m.as_double()));
  if (n >= 1) return n;
  return std::nullopt;
}
}  // namespace

int max_threads(const ThreadInputs& in) {
  if (const auto n = explicit_count(in.max_cores)) return static_cast<int>(*n);
  const long base = in.max_cores_by_physical ? in.physical_cores.value_or(in.logical) : in.logical;
  long t = std::min<long>(in.logical, base);
  t = std::min(in.max_cores_limit, t);
  return static_cast<int>(std::max(1L, t - 1));
}

int max_threads_sensitive(const ThreadInputs& in) {
  if (const auto n = explicit_count(in.max_cores)) return static_cast<int>(*n);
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
          .logical = logical_cpu_count()};
}

int max_threads() {
  return max_threads(live_thread_inputs());
}
int max_threads_sensitive() {
  return max_threads_sensitive(live_thread_inputs());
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
