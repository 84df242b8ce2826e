#pragma once
// The sampling interval of a datetime column and the lags its spread
// suggests: the unit ("second" .. "year") whose length best matches the
// chunk medians of the gaps between consecutive timestamps of one series
// (rows with equal group values), and the spans from the latest timestamp
// back to fixed percentiles of all timestamps, in whole units.
//
// Group keys are tuples of the group columns' values, so values that join
// to the same text never merge two series. The caller's frame is only read.
// Without a logger, the lag lines go to the server logger.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {

struct IntervalAndLags {
  std::string time_interval;
  std::vector<std::int64_t> lags;
};

IntervalAndLags get_time_interval_and_lags(const framekit::Frame& X, const std::string& datetimecol,
                                           const std::optional<std::vector<std::string>>& groups = std::nullopt,
                                           const std::shared_ptr<logging::Logger>& logger = nullptr,
                                           const std::optional<std::string>& datetime_format = std::nullopt);

}  // namespace vennelcore::experiment
