#pragma once
// The pools of the scoring stages: the in-process pool when the stage's
// setting asks for it, else the engine's job pool of the stage's kind.

#include <memory>
#include <string_view>

#include "vennelcore/pools/job_pools.h"

namespace vennelcore::evolution {

std::unique_ptr<pools::mppool> make_stage_pool(std::string_view dummy_setting, bool large,
                                               pools::JobPoolArgs args);

// The stall reference of a stage's pool: cells of the training data over the
// reference cell count, times the reference stall time.
double scaled_stall_time(const std::vector<std::int64_t>& train_shape);

// Seconds between two looks at a stage's running tasks while its pool
// finishes: a task's result is taken within this time of its end.
inline constexpr double kStageCollectPoll = 0.005;

}  // namespace vennelcore::evolution
