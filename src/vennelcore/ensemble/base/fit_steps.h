#pragma once
// Steps of the stacked fit that run after every base-learner task has
// finished (in the calling process).

#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::ensemble {

// Reads every (fold, model) pair's ".imp" and ".feat" files (and, for a
// linear model, its coefficient and scaler files) into the record's
// `ensemble_varimp`, `full_feature_desc`, `original_features` and `glm`, and
// writes the coefficient tables to the working directory when any pair had
// them. A failure of the reading is logged and ends the reading (raised
// again under `hard_asserts`); a failure to write is raised.
void collect_importance_and_glm(StackedBaseModels& b, const KeyedList<std::string>& preds_path,
                                const logging::LoggerArg& logger);

}  // namespace vennelcore::ensemble
