#pragma once
// Usage statistics: log texts, pages and titles of the usage events.
#include <string_view>

namespace vennelcore::usage::msg {

inline constexpr std::string_view kLinePrefix = "[usage] ";
inline constexpr std::string_view kExceptionPrefix = "[usage] [exception] ";
inline constexpr std::string_view kPageMissing = "track_pageview: page must be specified";
inline constexpr std::string_view kReinit = "Event reinit_in_subprocess called";
inline constexpr std::string_view kNewQueue = "Event creating new queue";
inline constexpr std::string_view kInitialized = "Event initialized";
inline constexpr std::string_view kNoExceptionInfo = "no exception is being reported";
inline constexpr std::string_view kNoScorerName = "a score needs the scorer's name";
inline constexpr std::string_view kUnknownFailure = "a failure that is not an engine error";
inline constexpr std::string_view kNoEventName = "a usage event needs a subsystem name and an event name";

// The report's pieces.
inline constexpr std::string_view kOneLine = " @@@ ";
inline constexpr std::string_view kCutMarker = "......";

}  // namespace vennelcore::usage::msg
