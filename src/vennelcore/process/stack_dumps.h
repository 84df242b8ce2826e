#pragma once
// Stack dumps of process trees, for stalled work.
//
//   dump_stacks({.worker_pids = pool_worker_pids, .with_children = true, .logger = logger});
//   dump_gdbs({.pid = server_pid});
//
// Both do nothing unless `hard_asserts` is on. The selection is the pool's
// worker table when given, else `pid`, else `pids`, else this process.
// dump_stacks sends SIGUSR1 to each selected process (descendants first)
// and pauses after each: the process writes its threads' stacks to its own
// standard error. Only this user's processes with the stack-dump handler
// armed are signalled; to any other process SIGUSR1 would be fatal.
// dump_gdbs runs gdb, found on the search path, twice per process ("info
// threads", then "bt") and writes its output to the log, one INFO record
// per line. Each run is bounded by `gdb_timeout` so a hung attach cannot
// block the pool's kill.
// Failures are reported per process and never reach the caller.

#include <chrono>
#include <optional>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::process {

// The debugger: a program name looked up on the search path, or a path.
inline constexpr const char* kGdbProgram = "gdb";

struct DumpRequest {
  std::optional<long> pid{};
  std::optional<std::vector<long>> pids{};
  // The live workers of a pool, when the pool has a worker table.
  std::optional<std::vector<long>> worker_pids{};
  bool with_children = false;
  bool include_parent = true;
  logging::LoggerArg logger = nullptr;
  // Pause after each delivered SIGUSR1, for the target to write.
  std::chrono::milliseconds pause{1000};
  // Limit of one debugger run.
  double gdb_timeout = 120;
  // The debugger program (tests point it at a stand-in).
  const char* gdb = kGdbProgram;
};

// The ids a request selects.
std::vector<long> dump_selection(const DumpRequest& request);

void dump_stacks(const DumpRequest& request = {});
void dump_gdbs(const DumpRequest& request = {});

}  // namespace vennelcore::process
