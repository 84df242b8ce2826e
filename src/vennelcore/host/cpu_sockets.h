#pragma once
// The CPU socket count the engine sizes its large pools and the CPU field of
// its log lines by: the smaller of the socket and NUMA node counts that
// `lscpu` lists, read once per process.

#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::host {

struct SocketScan {
  int sockets = 1;
  int numa_nodes = 1;
  // Why the scan stopped early; the counts are those read before.
  std::optional<std::string> error{};
  int count() const { return sockets < numa_nodes ? sockets : numa_nodes; }
};

// `lscpu` output, line by line: a line holding "Socket" sets the socket
// count, then one holding "NUMA node(s)" the node count, each from the
// integer after the first ":"; a later line overrides an earlier one. A
// matching line without ":" or without an integer there ends the scan.
SocketScan parse_lscpu_sockets(std::string_view lscpu_output);

// Runs `lscpu` (30 s at most). When it is missing or fails, or its output
// does not parse, prints "Falling back to 1 CPU socket due to error during
// detection:" and the error on standard output and keeps the counts read
// before (1 without the program).
int detect_cpu_sockets();

// detect_cpu_sockets, run on the first call only.
int get_cpu_sockets();

}  // namespace vennelcore::host
