#pragma once
// Keeping the rows of an imbalanced binary training set within a row
// budget: every minority row stays, and the majority rows are taken evenly
// from ten bands of a quick nested experiment's predicted probability.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::models {

struct NestedSamplingArgs {
  std::string experiment_id;
  framekit::Frame train_data;
  std::string target;
  framekit::Frame test_data;  // without the target column
  std::int64_t seed = 0;
  Value accuracy;  // the setting ensemble_accuracy_switch
  std::int64_t max_rows = 0;
  logging::LoggerArg logger;
  // The calling experiment's context, for the nested run's logger.
  const system::RundriverRuntimeContext* context = nullptr;
};

// What the quick nested experiment gives back: the probability of the
// second class for each nested training row (holdout) and each evaluation
// row, and the temporary directory it made (removed when sampling ends).
struct NestedSamplingRun {
  std::vector<double> train_scores;
  std::vector<double> test_scores;
  std::optional<std::string> tmp_dir;
};

// The simple experiment API installs the runner of the nested experiment
// (classification, scorer "AUC", time 0, interpretability 5, no benchmarks,
// distribution-shift check off; its prediction files removed by the runner).
// Without one, sampling falls back.
using NestedSamplingRunner = std::function<NestedSamplingRun(const NestedSamplingArgs&)>;
void set_nested_sampling_runner(NestedSamplingRunner runner);

// The kept row positions (minority first, then the band picks, then the
// top-up), or no value when it falls back ("Falling back to regular
// sampling: %s"). The nested experiment seeds the process generators, and
// the draws after it continue from the state it left them in.
std::optional<std::vector<std::int64_t>> quantile_imbalanced_sampling_recipe(
    const system::RundriverRuntimeContext& context, const framekit::Frame& train_dt, std::int64_t max_rows,
    std::int64_t seed, const std::string& target, const logging::LoggerArg& logger,
    const std::vector<std::int64_t>& minority, const std::vector<std::int64_t>& majority);

}  // namespace vennelcore::models
