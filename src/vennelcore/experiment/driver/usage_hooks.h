#pragma once
// Usage statistics of experiments: the hits an experiment reports (its
// preview, summary, scores and outcome). The engine has no statistics
// service of its own: every hook is empty until a provider installs one, and
// a hook that fails never fails the experiment (the driver logs it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vennelcore::experiment {

struct UsageHooks {
  std::function<void(const std::string&msg)> track_preview{}, track_summary{};
  std::function<void(std::int64_t iter_num, const std::string& score_f_name,
                     std::optional<double> valid_score, std::optional<double> test_score)>
      track_score{};
  std::function<void(std::int64_t start_time_millis)> track_aborted{}, track_stopped{}, track_success{};
  std::function<void(const std::string& failure, std::int64_t start_time_millis)> track_failed{};
};

void set_usage_hooks(UsageHooks hooks);
const UsageHooks& usage_hooks();

}  // namespace vennelcore::experiment
