#pragma once
// What the knobs make of an experiment before it runs, from the shapes of its
// data alone: its settings as the run applies them, the splits each
// individual trains on, the models each phase trains and the model families
// of the search. The preview's text and its runtime estimate both read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/search/knobs.h"
#include "vennelcore/evolution/search/model_count.h"
#include "vennelcore/evolution/search/preview.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

struct PreviewPlan {
  KnobParameters settings;                // after the run's own plan
  std::int64_t num_validation_splits = 1;  // models each individual trains
  ModelCountEstimate counts;              // every phase, "Backend tuning" included
  std::vector<std::string> boosters;      // the search's families, as the models name them
  std::int64_t num_final_models = 1;
};

// `train_shape` as the data has it (before the row cap); `sys_gpu` the GPUs
// one experiment may use. Logs the model-count estimate through `logger`.
PreviewPlan preview_plan(const logging::LoggerArg& logger, Shape train_shape, std::optional<Shape> valid_shape,
                         std::int64_t target_nclasses, bool is_time_series, bool enable_gpus, int accuracy,
                         int time_tolerance, int interpretability, std::int64_t sys_gpu,
                         const PreviewSources& sources);

}  // namespace vennelcore::evolution
