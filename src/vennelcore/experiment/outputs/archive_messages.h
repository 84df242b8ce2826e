#pragma once
// Fixed texts of the experiment archives.
#include <string_view>

namespace vennelcore::experiment {

inline constexpr std::string_view kArchivingSummary = "Archiving experiment summary to %s";
inline constexpr std::string_view kArchivingLogs = "Archiving logs to %s";
inline constexpr std::string_view kFileMissingDuringZip = "file %s did not exist during zip";
inline constexpr std::string_view kNoJournalExtract =
    "No systemctl journalctl vaz.log.  Expected unless systemctl install: %s";
inline constexpr std::string_view kJournalNotFound = "[Errno 2] No such file or directory: 'journalctl'";
inline constexpr std::string_view kJournalFailed = "Command '%s' returned non-zero exit status %d.";
inline constexpr std::string_view kJournalNotUtf8 = "'utf-8' codec can't decode the journal output";

}  // namespace vennelcore::experiment
