#pragma once
// Nice level and resource limits of a process.
//
// The experiment driver calls renice and reulimit for its own process at
// set-up, before any worker exists, so every worker inherits them. Limit
// values are signed, -1 meaning unlimited; a reading is (soft, hard).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::process {

using LimitPair = std::pair<long long, long long>;

// One row of the limit table: the resource's constant name and identifier.
struct RlimitRow {
  const char* name;
  int resource;
};
// The 17 rows in table order: "RLIM_INFINITY" (the value for no limit, not a
// resource) then the 16 resources, RLIMIT_AS ... RLIMIT_STACK.
const std::vector<RlimitRow>& rlimit_table();

struct RlimitEntry {
  std::string name{};
  int resource = 0;
  std::optional<LimitPair> limits{};  // none when the reading failed ("None")
};

// Sets the nice level of every thread of `pid` (this process when none).
// Nothing happens without `nice` or outside -20..20. NoSuchProcess when the
// process does not exist; a refusal prints "Could not set desired nice level
// of %d" through print_debug and returns.
void renice(std::optional<long> pid = std::nullopt, std::optional<int> nice = std::nullopt);

// Every limit of the table, in table order. NoSuchProcess / AccessDenied
// reach the caller; another failure of one reading gives none for it (always
// so for "RLIM_INFINITY").
std::vector<RlimitEntry> get_all_rlimit(std::optional<long> pid = std::nullopt);

// With `ulimit_up_to_hard_limit` on: raises each soft limit towards its hard
// limit (open files and processes capped by `limit_nofile` and
// `limit_nproc`), logging each change.
void reulimit(std::optional<long> pid = std::nullopt, const logging::LoggerArg& logger = nullptr);

// (soft, hard) of RLIMIT_NPROC / RLIMIT_NOFILE, an unlimited bound replaced
// by `limit_nproc` / `limit_nofile`. Every failure reaches the caller.
LimitPair get_nproc_limit(std::optional<long> pid = std::nullopt);
LimitPair get_file_limit(std::optional<long> pid = std::nullopt);

}  // namespace vennelcore::process
