#pragma once
// Highly correlated numeric features of one data set, as a warning to the
// user (the pairs themselves go to the log through the report).
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// With the setting `compute_correlation` on and two numeric columns or more:
// sends `message` filled with the pairs as a warning when there are any.
void correlation_warning(const RundriverState& st, const framekit::Frame& data, const std::string& dataname,
                         std::string_view message);

}  // namespace vennelcore::experiment
