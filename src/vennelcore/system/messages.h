#pragma once
// Fixed messages of the host-process helpers.

#include <string_view>

namespace vennelcore::system::system_messages {

// Size-bounded clean-up.
inline constexpr std::string_view kRemovingOldFile =
    "Removing old file {} to save space, limited by {} bytes";
inline constexpr std::string_view kCleanUpSkipped =
    "Skipping the clean-up of {}: another process has held its lock for {} seconds (a writer, or another clean-up)";

// Interruption by a signal.
inline constexpr std::string_view kInterruptedBy = "Interrupted by {}";

}  // namespace vennelcore::system::system_messages
