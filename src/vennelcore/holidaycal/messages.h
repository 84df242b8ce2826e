#pragma once
// Fixed texts of the holiday calendars.
#include <string_view>

namespace vennelcore::holidaycal::messages {

// %s the identifier asked for.
inline constexpr std::string_view kCountryNotAvailable = "Country %s not available";

}  // namespace vennelcore::holidaycal::messages
