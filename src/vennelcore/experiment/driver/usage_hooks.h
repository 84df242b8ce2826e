#pragma once
// Usage statistics of experiments: the hits an experiment reports (its
// preview, summary, scores and outcome). The engine has no statistics
// service of its own: every hook is empty until a provider installs one, and
// a hook that fails never fails the experiment (the driver logs it).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {

// An experiment's start as the usage statistics report it.
struct UsageStart {
  bool classification = false;
  std::int64_t num_dropped_cols = 0;
  std::optional<bool> disable_gpus{};
  std::int64_t accuracy = 5, time = 5, interpretability = 5;
};

// The error that ended an experiment: its kind, its text and its traceback.
struct UsageFailure {
  std::string kind{}, message{}, traceback{};
};

struct UsageHooks {
  // Reports the start; gives the start time in milliseconds since the epoch.
  std::function<std::int64_t(const UsageStart&)> track_start{};
  std::function<void(const std::string&msg)> track_preview{}, track_summary{};
  std::function<void(std::int64_t iter_num, const std::string& score_f_name,
                     std::optional<double> valid_score, std::optional<double> test_score)>
      track_score{};
  std::function<void(std::int64_t start_time_millis)> track_aborted{}, track_stopped{}, track_success{};
  std::function<void(const UsageFailure& failure, std::int64_t start_time_millis)> track_failed{};
  // Points the process's tracker at a logger (the experiment's caller's, or
  // the server logger) and gives it a sending queue of this process.
  std::function<void(const std::shared_ptr<logging::Logger>& logger)> reinit{};
};

void set_usage_hooks(UsageHooks hooks);
const UsageHooks& usage_hooks();

}  // namespace vennelcore::experiment
