#pragma once
// Parameters of a tree model fitted for permutation feature selection: the
// tree count from the stored optimum or the knobs, more depth or leaves at
// high knobs and on large data, no early stopping, at most 4 threads.

#include <cstdint>

#include "vennelcore/core/value.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

// Changes `myp` in place (MainModel::override_gbm_params then adopts it as
// the model's params). A failure leaves the steps before it applied.
void override_gbm_params_map(Value& myp, const utils::DataShape& train_shape, std::int64_t accuracy,
                             std::int64_t time_tolerance, std::int64_t interpretability);

}  // namespace vennelcore::models
