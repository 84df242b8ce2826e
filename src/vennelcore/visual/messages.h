/*
 * Holds the texts that the aggregation and the graphic client log, report or raise. Those with %s
 * are templates filled through pyformat; the rest are used as they stand or have names appended.
 */
#pragma once
// Dataset visualisation: log lines and progress texts of the aggregation.
#include <string_view>

namespace vennelcore::visual::msg {

inline constexpr std::string_view kStarting = "Starting dataset aggregation";
inline constexpr std::string_view kFinished = "Dataset aggregation finished";
inline constexpr std::string_view kCreatingNd = "Creating N-D aggregation";
inline constexpr std::string_view kCreatedNd = "N-D aggregation created";
// Takes one column name, while the 2D text takes two; the number of values passed must match the
// placeholders.
inline constexpr std::string_view kCreated1d = "Created 1D aggregation for column %s";
inline constexpr std::string_view kCreated2d = "Created 2D aggregation for columns %s and %s";
// Ends in a space because the column name is appended directly, without formatting.
inline constexpr std::string_view kFailed1d = "1D aggregation failed for column: ";
inline constexpr std::string_view kFailed2d = "2D aggregation failed for combination: ";

// The visualisation data server's client.
inline constexpr std::string_view kVisFailed = "Visualization for %s has failed";
inline constexpr std::string_view kNoAddress = "the visualisation data server has no address";
inline constexpr std::string_view kNoFrameName = "frame_name must be a text, not None";
inline constexpr std::string_view kNotText = "%s must be a text or None, not %s";
inline constexpr std::string_view kNotNumber = "%s must be a number, not %s";
inline constexpr std::string_view kNotList = "%s must be a list or None, not %s";
// The first value is the address with its credentials removed, the second the HTTP library's own
// error text.
inline constexpr std::string_view kUnreachable = "the visualisation data server at %s did not answer: %s";
inline constexpr std::string_view kBadErrorMember =
    "the visualisation data server's error report is not a text, an object or a list without \"message\": %s";
// Usually filled with the whole reply's repr; the plotwise graphic passes just the name of the
// member that is no map.
inline constexpr std::string_view kBadReply = "the visualisation data server's reply is not an object: %s";

}  // namespace vennelcore::visual::msg
