#pragma once
// The convergence rule of the feature evolution: stop when, over the last
// window of iterations, the best score varies less than the deviation the
// score itself carries (scaled by the accuracy knob).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

using ScoreHistory = std::vector<std::optional<double>>;

// Returns (stop, the ratio of each judged window, half window first; [0.0, 0.0]
// when none was judged). ValueError for an accuracy outside 0..10 once a window
// would be judged, and for a judged window whose deviations are all absent.
std::pair<bool, std::vector<double>> should_stop_early(
    const logging::LoggerArg& logger, std::int64_t accuracy, std::int64_t early_stopping_rounds_actual,
    std::int64_t iter_num, std::int64_t iter_num_before_evolution, const ScoreHistory& best_scores,
    const ScoreHistory& best_score_sds);

}  // namespace vennelcore::experiment
