#pragma once
// The two archives an experiment leaves in its directory when it ends:
// the summary archive "vennel_experiment_summary_<id>.zip" (summary,
// preview, importance, leaderboard and ensemble texts and the JSON files at
// the top of the directory) and the logs archive
// "vennel_experiment_logs_<id>.zip" (the experiment's logs, the summary
// archive, stack dumps, captured output and timings, and with
// `collect_server_logs_in_experiment_logs` the server's and the host's logs
// and a journal extract).
//
// Members are stored uncompressed under their base names (the logs
// archive's second list under "details/"); a listed file that is gone when
// its turn comes is skipped with a DEBUG line.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/host/command.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

inline constexpr std::string_view kSummaryArchiveFormat = "vennel_experiment_summary_{}.zip";
inline constexpr std::string_view kLogsArchiveFormat = "vennel_experiment_logs_{}.zip";
inline constexpr std::string_view kJournalExtractName = "vaz_forexperiment.log";

// Writes the summary archive of the experiment directory `tmp_dir`; its
// path, or none when no file matched (nothing is written then).
std::optional<std::string> collect_summary(const std::filesystem::path& tmp_dir,
                                           const logging::LoggerArg& logger,
                                           const std::string& experiment_id);

// What the logs archive reads of the task handle: the server's working
// directory, when the handle carries one.
struct LogsTaskInfo {
  std::optional<std::filesystem::path> server_cwd;
};

// The two ordered member lists of the logs archive.
struct LogsArchiveMembers {
  std::vector<std::string> toplevel;
  std::vector<std::string> details;
};

// Gathers the members (and, with the server-logs setting, writes the journal
// extract into `tmp_dir`).
LogsArchiveMembers logs_archive_members(const std::filesystem::path& tmp_dir,
                                        const logging::LoggerArg& logger, const std::string& experiment_id,
                                        bool testing_attack, const LogsTaskInfo& task,
                                        std::chrono::system_clock::time_point datetime_start);

// Gathers the members and writes the logs archive; its path, or none when
// both lists are empty (nothing is written then).
std::optional<std::string> collect_logs(const std::filesystem::path& tmp_dir,
                                        const logging::LoggerArg& logger, const std::string& experiment_id,
                                        bool testing_attack, const LogsTaskInfo& task,
                                        std::chrono::system_clock::time_point datetime_start);

// How the journal reader is run: no time limit, its standard error
// captured apart.
host::RunOptions journal_reader_options();

// The journal's "-S" form of a local time: "YYYY-MM-DD HH:MM:SS", with
// ".ffffff" when the microseconds are not zero.
std::string journal_since_text(std::chrono::system_clock::time_point t);

}  // namespace vennelcore::experiment
