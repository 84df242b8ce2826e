#include "vennelcore/pools/throttle.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::pools {

using detail::cfg;

namespace {

double system_cpu_percent() {
  const std::vector<double> per_cpu = system::procfs::cpu_percent_per_cpu();
  if (per_cpu.empty()) return 0.0;
  double sum = 0;
  for (double v : per_cpu) sum += v;
  return sum / static_cast<double>(per_cpu.size());
}

std::string pair_text(const std::pair<std::int64_t, std::int64_t>& p) {
  // Appended in turn: GCC 12 at -O3 takes "(" + a temporary for an
  // overlapping copy (a false -Wrestrict).
  std::string out = "(";
  out += std::to_string(p.first);
  out += ", ";
  out += std::to_string(p.second);
  out += ')';
  return out;
}

// Bounds a resource wait: a host that stays short does not hold a
// submission forever.
struct WaitBudget {
  double start = detail::now_seconds();
  double limit = cfg().get_double("stall_subprocess_submission_max_wait");
  bool spent(std::string_view what) const {
    if (limit <= 0) return false;
    const double waited = detail::now_seconds() - start;
    if (waited < limit) return false;
    logging::printflush_pdebug(core::pyformat(messages::kResourceWaitGaveUp, waited, std::string(what)));
    return true;
  }
};

// True when `nforks` processes could neither restrict a pool of
// `max_workers` nor stall a submission of `workers` under `pct`: the two
// tests of the fork checks below, which only grow with the count, so that a
// bound that passes them spares counting the processes.
bool fork_limits_clear(std::int64_t nforks, std::int64_t max_workers, std::int64_t workers, double pct,
                       bool stall) {
  const auto nproc = process_hooks().get_nproc_limit();
  const auto allowed1 = static_cast<std::int64_t>(std::trunc(0.01 * pct * static_cast<double>(nproc.first)));
  const std::int64_t allowed2 = std::max(allowed1, cfg().get_int("base_fork_count"));
  const bool restricts = cfg().get_bool("restrict_workers_if_hit_limit") &&
                         nforks + max_workers + cfg().get_int("base_max_fork_depth") > allowed2;
  const bool stalls = stall && cfg().get_bool("stall_workers_if_hit_limit") && nforks + workers > allowed1;
  return !restricts && !stalls;
}

// An upper bound of the process counts the fork checks take, when the hooks
// give one cheaply.
std::optional<std::int64_t> process_count_bound() {
  return process_hooks().count_bound ? process_hooks().count_bound() : std::nullopt;
}

}  // namespace

namespace {

// The rule of `get_restricted_max_workers` given the count of processes
// (none: counted now).
RestrictedWorkers restricted_max_workers(const std::string& name, std::int64_t max_workers, bool restrict,
                                         std::optional<double> pct_arg, std::optional<std::int64_t> counted) {
  const double pct =
      pct_arg ? *pct_arg
              : (config::initialized()
                     ? config::load_time().stall_subprocess_submission_experiment_fork_threshold_pct
                     : -1.0);
  if (pct == -1) return RestrictedWorkers{max_workers, 0, {0, 0}, max_workers};
  RestrictedWorkers r;
  r.nforks = counted ? *counted : process_hooks().count_processes_named({name}).at(0);
  const std::int64_t nforks_max = r.nforks + max_workers + cfg().get_int("base_max_fork_depth");
  r.nproc = process_hooks().get_nproc_limit();
  r.nproc_allowed1 = static_cast<std::int64_t>(std::trunc(0.01 * pct * static_cast<double>(r.nproc.first)));
  const std::int64_t allowed2 = std::max(r.nproc_allowed1, cfg().get_int("base_fork_count"));
  r.max_workers = max_workers;
  if (restrict && cfg().get_bool("restrict_workers_if_hit_limit") && nforks_max > allowed2) {
    r.max_workers = std::min(max_workers, std::max<std::int64_t>(allowed2 - nforks_max, 1));
    logging::print_debug(core::pyformat(messages::kRestrictingWorkers, max_workers, r.max_workers));
  }
  return r;
}

}  // namespace

RestrictedWorkers get_restricted_max_workers(const std::string& name, std::int64_t max_workers, bool restrict,
                                             std::optional<double> pct_arg) {
  return restricted_max_workers(name, max_workers, restrict, pct_arg, std::nullopt);
}

bool is_vm_available_pct_total(double pct) {
  // The host's figures with the memory cgroup's limit applied: in a
  // container the limit, not the machine, is what runs out.
  try {
    return host::is_vm_available_pct_total(pct);
  } catch (const std::exception& e) {
    logging::printflush(logging::make_items(core::pyformat(messages::kCouldntGetVm, std::string(e.what()))),
                        "DEBUG");
    return false;
  }
}

void mppool::submit_resource_wait(std::optional<std::int64_t> workers, bool stall) {
  const WaitBudget budget;
  const double cpu_thr = cfg().get_double("stall_subprocess_submission_cpu_threshold_pct");
  if (cpu_thr < 100) {
    for (std::int64_t count = 0;
         system_cpu_percent() > cfg().get_double("stall_subprocess_submission_cpu_threshold_pct");) {
      if (budget.spent("cpu")) break;
      ++count;
      if (count % 300 == 0) logging::printflush_pdebug(core::pyformat(messages::kTooBusy, count));
      detail::pause(0.1);
    }
  }
  const double mem_thr = cfg().get_double("stall_subprocess_submission_mem_threshold_pct");
  if (mem_thr > 0) {
    for (std::int64_t count = 0;
         is_vm_available_pct_total(cfg().get_double("stall_subprocess_submission_mem_threshold_pct"));) {
      if (budget.spent("memory")) break;
      ++count;
      if (count % 300 == 0) logging::printflush_pdebug(core::pyformat(messages::kLowMemory, count));
      detail::pause(0.1);
    }
  }
  // Both process checks take their first count from one walk of the
  // process table; a check that waits counts afresh at each pass.
  const bool vaz_on = cfg().get_double("stall_subprocess_submission_vaz_fork_threshold_pct") != -1;
  const bool experiment_on =
      cfg().get_double("stall_subprocess_submission_experiment_fork_threshold_pct") != -1 && experiment_id;
  // A bound of the counts that clears both checks spares the walk of the
  // process table (once per submission otherwise): the outcome is the same.
  const std::optional<std::int64_t> bound = process_count_bound();
  std::optional<std::int64_t> first_counts[2];
  const bool both_clear =
      bound && vaz_on && experiment_on &&
      fork_limits_clear(*bound, max_workers.value_or(1), workers.value_or(1),
                        cfg().get_double("stall_subprocess_submission_vaz_fork_threshold_pct"), stall) &&
      fork_limits_clear(*bound, max_workers.value_or(1), workers.value_or(1),
                        cfg().get_double("stall_subprocess_submission_experiment_fork_threshold_pct"), stall);
  if (vaz_on && experiment_on && !both_clear) {
    const std::vector<std::int64_t> c = process_hooks().count_processes_named({"vennel-", *experiment_id});
    first_counts[0] = c.at(0);
    first_counts[1] = c.at(1);
  }
  bool waited = false;
  const auto fork_check = [&](std::string_view key, const std::string& name, std::string_view message,
                              std::optional<std::int64_t> counted) {
    for (std::int64_t count = 0;;) {
      const double thr = cfg().get_double(key);
      if (thr == -1) return;
      if (count == 0 && bound &&
          fork_limits_clear(*bound, max_workers.value_or(1), workers.value_or(1), thr, stall))
        return;
      const std::int64_t old = max_workers.value_or(1);
      const RestrictedWorkers r = restricted_max_workers(name, old, true, thr, counted);
      counted.reset();
      max_workers = r.max_workers;
      if (r.max_workers != old)
        logging::printflush_pdebug(core::pyformat(messages::kRestrictingWorkers, old, r.max_workers));
      if (stall && cfg().get_bool("stall_workers_if_hit_limit") &&
          r.nforks + workers.value_or(1) > r.nproc_allowed1) {
        if (budget.spent("processes")) return;
        waited = true;
        ++count;
        if (count % 50 == 0) {
          logging::printflush_pdebug(
              core::pyformat(message, r.nforks, pair_text(r.nproc), workers.value_or(1), count));
        }
        detail::pause(0.1);
        continue;
      }
      return;
    }
  };
  if (vaz_on) {
    fork_check("stall_subprocess_submission_vaz_fork_threshold_pct", "vennel-", messages::kLowVazForks,
               first_counts[0]);
  }
  // A count taken before the first check waited is stale by now.
  if (experiment_on) {
    fork_check("stall_subprocess_submission_experiment_fork_threshold_pct", *experiment_id,
               messages::kLowExperimentForks, waited ? std::nullopt : first_counts[1]);
  }
}

namespace {

std::int64_t restrict_both(std::int64_t max_workers) {
  const double vaz = cfg().get_double("stall_subprocess_submission_vaz_fork_threshold_pct");
  const double experiment = cfg().get_double("stall_subprocess_submission_experiment_fork_threshold_pct");
  // A bound of the count under which neither rule restricts spares the walk
  // of the process table (at every stage of every iteration otherwise): the
  // outcome is the same.
  const std::optional<std::int64_t> bound = process_count_bound();
  const auto clear = [&](double pct) {
    return pct == -1 || fork_limits_clear(*bound, max_workers, 1, pct, false);
  };
  if (bound && clear(vaz) && clear(experiment)) return max_workers;
  // Both rules count the same processes: one walk serves them.
  std::optional<std::int64_t> counted;
  if (vaz != -1 && experiment != -1) counted = process_hooks().count_processes_named({"vennel-"}).at(0);
  const std::int64_t a = restricted_max_workers("vennel-", max_workers, true, vaz, counted).max_workers;
  const std::int64_t b =
      restricted_max_workers("vennel-", max_workers, true, experiment, counted).max_workers;
  return std::min({max_workers, a, b});
}

}  // namespace

std::int64_t scale_max_workers(std::int64_t max_workers, double scale, bool forks) {
  const auto by_scale =
      static_cast<std::int64_t>(std::trunc(static_cast<double>(utils::max_threads()) / scale));
  const std::int64_t n = std::max<std::int64_t>(std::min(max_workers, by_scale), 1);
  return forks ? restrict_both(n) : n;
}

std::int64_t get_max_workers_tf(std::optional<std::int64_t> max_workers, bool can_use_gpu, bool features) {
  const GpuHooks& g = gpu_hooks();
  if (g.get_num_gpus_per_experiment() > 0 && g.get_num_gpus_per_model(std::string("tensorflow")) > 0 &&
      can_use_gpu) {
    const auto share = static_cast<std::int64_t>(
        std::floor(static_cast<double>(g.get_num_gpus_per_experiment()) /
                   static_cast<double>(g.get_num_gpus_per_model(std::string("tensorflow")))));
    return std::max<std::int64_t>(1, share);
  }
  const std::int64_t base_amount = features ? 2 : 8;
  const std::int64_t n =
      max_workers ? *max_workers : std::min<std::int64_t>(base_amount, utils::max_threads());
  return restrict_both(n);
}

double get_max_workers_tf_share(double max_workers, bool can_use_gpu) {
  const GpuHooks& g = gpu_hooks();
  if (g.get_num_gpus_per_experiment() > 0 && g.get_num_gpus_per_model(std::string("tensorflow")) > 0 &&
      can_use_gpu)
    return static_cast<double>(get_max_workers_tf(std::nullopt, can_use_gpu));
  const auto whole = static_cast<std::int64_t>(max_workers);
  const std::int64_t restricted = restrict_both(whole);
  return restricted < whole ? static_cast<double>(restricted) : max_workers;
}

}  // namespace vennelcore::pools
