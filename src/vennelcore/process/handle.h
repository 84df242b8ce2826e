#pragma once
// One operating-system process as the process table shows it.
//
// A `Process` is opened by id and remembers the start time it had then: the
// pair (pid, start time) names one process for its whole life. Every later
// operation first checks that the pid still has that start time, so a handle
// never signals a process that took over a reused pid; such a process counts
// as gone (NoSuchProcess), as one that has exited does.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::process {

// The process is gone (exited, reaped, or its pid now names another process).
VZ_DEFINE_ERROR_KIND(NoSuchProcess, Exception);
// The operating system refused (another user's process).
VZ_DEFINE_ERROR_KIND(AccessDenied, Exception);

// Parent id -> ids of its children, from one walk of the process table.
using ChildTable = std::map<long, std::vector<long>>;
ChildTable child_table();

class Process {
 public:
  // NoSuchProcess when no process has this id, AccessDenied when it cannot be
  // read, OSError for anything else.
  explicit Process(long pid);
  static Process self();

  long pid() const { return pid_; }
  std::uint64_t start_ticks() const { return start_ticks_; }
  long uid() const { return uid_; }
  long ppid() const { return ppid_; }                // at opening
  const std::string& name() const { return name_; }  // short name at opening

  // Read now; NoSuchProcess once the process is gone.
  std::vector<std::string> cmdline() const;
  // Signals caught by a handler (bit n-1 for signal n), read now.
  std::uint64_t caught_signals() const;

  // Still the same process and not a zombie.
  bool is_running() const;

  // Sends `sig` through a pidfd checked against the start time, so it can
  // reach this process only. NoSuchProcess when it is gone, AccessDenied when
  // refused.
  void send_signal(int sig) const;
  void terminate() const;
  void kill() const;

  // Descendants as the process table shows them now: children first, then
  // their children, breadth first (`recursive`), or the children alone.
  // NoSuchProcess when this process is gone.
  std::vector<Process> children(bool recursive = true) const;
  // The same from a table taken earlier, so that the descendants of several
  // processes cost one walk.
  std::vector<Process> children(const ChildTable& table, bool recursive = true) const;

  // The exit code a wait recorded: the exit status of a child of this
  // process, minus the signal number when a signal ended it; none for a
  // process that is not our child.
  std::optional<int> returncode{};
  bool waited = false;

  // "Process(pid=123, name='vennel')", as messages show a process.
  std::string repr() const;

 private:
  long pid_ = 0;
  std::uint64_t start_ticks_ = 0;
  long uid_ = -1;
  long ppid_ = 0;
  std::string name_;
};

// Waits until every process has ended or `timeout` seconds have passed; calls
// `on_terminate` once for each process that ends, after setting its
// `returncode`. A child of this process is reaped (its exit status
// collected). Returns (ended, still running), each in input order.
std::pair<std::vector<Process>, std::vector<Process>> wait_procs(
    std::vector<Process> procs, double timeout, const std::function<void(const Process&)>& on_terminate = {});

// Whether `pid` is `ancestor` or one of its descendants, following parent ids.
bool is_descendant_of(long pid, long ancestor);

}  // namespace vennelcore::process
