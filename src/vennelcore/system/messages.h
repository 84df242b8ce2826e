/*
 * Holds message templates only; filling them in is left to the callers. Two placeholder styles are
 * mixed, {} and %s or %d, so the formatter has to match the template, and the arguments must come
 * in the order of the placeholders.
 */
#pragma once
// Fixed messages of the host-process helpers.

#include <string_view>

namespace vennelcore::system::system_messages {

// Size-bounded clean-up.
inline constexpr std::string_view kRemovingOldFile =
    "Removing old file {} to save space, limited by {} bytes";
inline constexpr std::string_view kCleanUpSkipped =
    "Skipping the clean-up of {}: another process has held its lock for {} seconds (a writer, or another clean-up)";

// Commands.
inline constexpr std::string_view kCommandNotAbsolute = "a command is run by absolute path, not '%s'";
inline constexpr std::string_view kCommandEmpty = "a command needs at least its program";
inline constexpr std::string_view kCommandSpawnFailed = "could not start %s: %s";
inline constexpr std::string_view kCommandTimedOut = "%s did not end in time and was killed";
// Exit status and signal have separate texts because a process ends in one way or the other, and
// the number means something different in each.
inline constexpr std::string_view kCommandStatus = "%s exited with status %d";
inline constexpr std::string_view kCommandSignal = "%s ended by signal %d";

// Interruption by a signal.
inline constexpr std::string_view kInterruptedBy = "Interrupted by {}";

// Template folders.
inline constexpr std::string_view kTemplateNotOwned =
    "refusing the template folder {}: {} belongs to user {}, not to the user running this program ({}) or root";
// `{:o}` prints the mode in octal: 509 shows as 775.
inline constexpr std::string_view kTemplateWritable =
    "refusing the template folder {}: others can write to {} (mode {:o})";
inline constexpr std::string_view kTemplateNotAbsolute = "The {} ({}) must be an absolute path, not {}";

}  // namespace vennelcore::system::system_messages
