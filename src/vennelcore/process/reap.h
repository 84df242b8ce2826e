#pragma once
// Finding processes by title, ending process trees and reaping them.
//
//   terminate_or_kill_pids({{worker_pid}}, {.kill = true, .kill_parent = true});
//   reap_children();                          // every descendant of this process
//   reap_by_name(experiment_id);              // the experiment's processes elsewhere
//
// Only the engine's own processes are signalled (see ownership.h): a listed
// id that is not one is refused as access denied, descendants of another user
// are passed over, and the name scan looks at processes of this user whose
// title holds the name as a whole token, never at a bare substring.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/process/handle.h"

namespace vennelcore::process {

struct TerminateOptions {
  bool kill_children = true;
  bool terminate = true;
  bool kill = false;
  bool quiet = false;
  bool kill_parent = false;
};

// For each id (none: this process alone): with `kill_children`, SIGTERM (and
// with `kill` SIGKILL right after) to each descendant; with `kill_parent`,
// the same to the process itself. Never waits. A gone process is skipped
// silently; any other failure of one id is printed as "Terminate or kill
// exception: %d %d %s" (unless `quiet`) and the next id follows.
void terminate_or_kill_pids(const std::optional<std::vector<long>>& pids = std::nullopt,
                            const TerminateOptions& options = {});

// `name` occurs in `title` as a whole token: the characters next to it, when
// there are any, are not letters or digits.
bool contains_token(std::string_view title, std::string_view name);

// Processes of this user whose short name or title (getprocname) holds
// `name` as a token, in pid order. ValueError for an empty name.
std::vector<Process> find_procs_by_name(std::string_view name);
std::vector<long> find_pids_by_name(std::string_view name);

// Ends and reaps the engine processes that find_procs_by_name gives, sparing
// this process when `not_self`.
void reap_by_name(std::string_view name, bool not_self = true, double timeout = 1);

// reap_children1 three times in a row.
void reap_children(std::optional<long> parent_pid = std::nullopt, double timeout = 1);
// SIGTERM and SIGKILL to every descendant of this process, then reap_procs of
// the descendants of `parent_pid` (this process when none). A gone parent
// ends the call silently.
void reap_children1(std::optional<long> parent_pid = std::nullopt, double timeout = 1);

// SIGTERM to each process not in `pids_to_skip`, a wait of at most `timeout`
// seconds, SIGKILL to the survivors and a second wait; exits, survivors and
// give-ups are printed through print_debug. Gone processes are passed over;
// another user's process is refused (AccessDenied reaches the caller).
void reap_procs(const std::vector<Process>& procs_orig, const std::vector<long>& pids_to_skip = {},
                double timeout = 1);

// The process's command line joined by blanks, or its short name when that
// is strictly longer.
std::string getprocname(const Process& p);

}  // namespace vennelcore::process
