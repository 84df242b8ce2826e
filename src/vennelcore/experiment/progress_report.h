#pragma once
// The progress record of one search iteration: logged, and sent to the
// server through the task as {"type": "rundriver", "data": record}.

#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver_hooks.h"
#include "vennelcore/experiment/early_stopping.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

class RundriverTask;

struct ProgressInput {
  std::string experiment_id;
  std::string score_f_name;
  bool maximize = false;
  std::int64_t iter_num = 0, iterations = 0;
  std::int64_t total_num_models_trained = 0, total_num_models_to_train = 0, total_num_features_created = 0;
  const IterationRecord* best = nullptr;
  const ScoreHistory* best_scores = nullptr;
  const std::vector<std::string>* best_types = nullptr;
};

// The fraction of the planned models trained, at most 1; 0 while nothing is planned.
double progress_fraction(std::int64_t trained, std::int64_t to_train);

// Logs the iteration and sends its record; returns the record (a map).
Value report_progress_rundriver(RundriverTask& task, const logging::LoggerArg& logger,
                                const ProgressInput& in);

}  // namespace vennelcore::experiment
