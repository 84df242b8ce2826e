#pragma once
// The tasks the pools themselves run or offer to the layers below them.

#include <span>

#include "vennelcore/pools/task_registry.h"

namespace vennelcore::pools {

// Accepts any arguments and returns 0.
Value dummy_function(const TaskCall& call);

std::span<const TaskEntry> builtin_tasks();

}  // namespace vennelcore::pools
