#pragma once
// Dataset visualisation: log lines and progress texts of the aggregation.
#include <string_view>

namespace vennelcore::visual::msg {

inline constexpr std::string_view kStarting = "Starting dataset aggregation";
inline constexpr std::string_view kFinished = "Dataset aggregation finished";
inline constexpr std::string_view kCreatingNd = "Creating N-D aggregation";
inline constexpr std::string_view kCreatedNd = "N-D aggregation created";
inline constexpr std::string_view kCreated1d = "Created 1D aggregation for column %s";
inline constexpr std::string_view kCreated2d = "Created 2D aggregation for columns %s and %s";
inline constexpr std::string_view kFailed1d = "1D aggregation failed for column: ";
inline constexpr std::string_view kFailed2d = "2D aggregation failed for combination: ";

}  // namespace vennelcore::visual::msg
