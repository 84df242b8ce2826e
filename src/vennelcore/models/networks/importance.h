#pragma once
// The network model's feature importance from the absolute weights of its
// dense layers (those whose name holds "dense"), and the finiteness check
// of its inputs.

#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// One row per fitted feature (fi_depth 0), the largest gain 1. Every gain
// is 1, with a log line, when the network's inputs do not match the names,
// when it has no dense layer, or when a share has nothing to divide by.
RawImportance network_importance(const net::WeightDict& weights, const std::vector<std::string>& names);

// AssertionError "dt X inputted to tf is nan %d" (frame) or "numpy X
// inputted to tf is nan %d" (array), with `which`, when any value is
// missing or infinite.
void check_nan(const framekit::Frame& X, std::int64_t which);
void check_nan(const framekit::NdArray& X, std::int64_t which);

}  // namespace vennelcore::models
