// The booster fits' shared steps: names as values, the strict-GPU setting
// and the fault injections.
#include "vennelcore/models/xgboost/fit_steps.h"

#include <chrono>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/guards.h"

namespace vennelcore::models {

namespace {

// An unset key reads as 0.0, which the callers below take as off: no warning is logged, and a
// stall built on it lasts 4.0 * 0 = 0 seconds.
double fault_setting(std::string_view key) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : 0.0;
}

double fault_probability(const char* warning, std::string_view key) {
  const double p = fault_setting(key);
  if (p > 0) logging::loggerwarning(nullptr, pyformat(warning, Value(key), Value(p)));
  return p;
}

}  // namespace

Value names_list(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

bool strict_gpu_non_overlap() {
  const auto& cfg = config::config();
  return cfg.contains("strict_gpu_non_overlap") && cfg.get("strict_gpu_non_overlap").truthy();
}

void inject_fit_faults(const char* warning, std::string_view segfault_setting, std::int64_t reduce_count) {
  // Each number is drawn before its setting is read, so a disabled fault still takes its draw and
  // the later ones keep their place in the sequence. The comparison is strict: a probability of
  // 0.25 fires on a draw of 0.2, not on 0.25.
  const double u1 = core::fault_injection_draw(reduce_count);
  // A reference of 60 sleeps 240 seconds.
  if (fault_probability(warning, "prob_stall_fitmodel") > u1)
    std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * fault_setting("stalled_time_ref")));
  const double u2 = core::fault_injection_draw(reduce_count);
  if (fault_probability(warning, "prob_stall_kill_fitmodel") > u2)
    std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * fault_setting("stalled_time_kill_ref")));
  // The crash comes last because it ends the process, and a stall placed after it could not run.
  const double u3 = core::fault_injection_draw(reduce_count);
  if (fault_probability(warning, segfault_setting) > u3) pools::segfault();
}

}  // namespace vennelcore::models
