#pragma once
// Finding processes by a text in their names or by a title prefix.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::health {

// Processes of the host whose short name, program-file base name or first
// command-line word contains `name` (case-sensitive), in pid order.
std::vector<long> find_procs_with_name(const std::string& name);

// Processes of the tree of `ppid` whose name text begins with `pattern`;
// the key is the `key_length` characters after it (shorter when the text
// ends earlier). Root first, then descendants in listing order.
struct TitleMatches {
  std::vector<long> pids;
  std::vector<std::string> keys;
  std::vector<std::string> pid_key_pair;  // "%d_%s"
};
// Defaults: `task_sync_mark` and `task_sync_key_length` as read at first use.
TitleMatches get_pids_starts_with_pattern(std::optional<long> ppid = std::nullopt,
                                          std::optional<std::string> pattern = std::nullopt,
                                          std::optional<std::int64_t> key_length = std::nullopt);

// The items found more than once, each once, in no fixed order.
std::vector<std::string> return_dups(const std::vector<std::string>& items);

// A process named by pid and start time, so a reused pid is not taken for it.
struct ProcessId {
  long pid = 0;
  std::uint64_t start_ticks = 0;
};
// Whether that very process still exists (a zombie counts as gone).
bool process_exists(const ProcessId& id);

// Processes of the host whose short name or name text contains `text`.
std::vector<ProcessId> find_procs_containing(const std::string& text);

// The block device of the file system that holds `tmp_dir` ("sda1" for
// "/dev/sda1"); none when it cannot be found. Logs the `df` output at
// DEBUG and the device at INFO.
std::optional<std::string> get_ping_device(const logging::LoggerArg& logger, const std::string& tmp_dir);

// The same from `df`'s captured output: logs it and the device as above;
// none, with nothing logged, for output that is not UTF-8.
std::optional<std::string> ping_device_from_df(const logging::LoggerArg& logger, const std::string& out);

// The device of `df` output: the first field (up to the first blank) of its
// second line, as printed (empty when that line is); none when there is no
// second line.
std::optional<std::string> df_device(const std::string& df_output);
// "/dev/" removed wherever it occurs.
std::string strip_dev(std::string device);

}  // namespace vennelcore::health
