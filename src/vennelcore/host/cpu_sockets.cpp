/*
 * Turns the text of lscpu into one socket count and keeps it for the life of the process. The
 * cached getter runs the detector, which either maps a failed run to an error text or hands the
 * output to the parser. Error and counts travel together in the scan result, so a failure is
 * printed and a number still comes back from whatever was read by then.
 */
#include "vennelcore/host/cpu_sockets.h"

#include <cctype>
#include <charconv>
#include <string>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/console.h"

namespace vennelcore::host {

namespace {

std::string_view sockets_trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The count after the first ":" and before any second one; the error text
// when there is none.
std::optional<int> field_value(std::string_view line, std::string& error) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    error = "list index out of range";
    return std::nullopt;
  }
  std::string_view rest = line.substr(colon + 1);
  rest = sockets_trim(rest.substr(0, rest.find(':')));
  std::string_view digits = rest;
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped by hand
  // first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The number has to fill the whole field: "2 x" stops at the blank, short of the end, and is
  // refused. A value too large for int is refused through ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    error = "invalid literal for int() with base 10: '" + std::string(rest) + "'";
    return std::nullopt;
  }
  return v;
}

}  // namespace

SocketScan parse_lscpu_sockets(std::string_view text) {
  SocketScan scan;
  for (const std::string& line : split_lines_keep(std::string(text))) {
    std::string error;
    // The match is case-sensitive, which keeps a line such as "Core(s) per socket:" from being
    // taken for the socket count.
    if (line.find("Socket") != std::string::npos) {
      const auto v = field_value(line, error);
      if (!v) {
        scan.error = error;
        return scan;
      }
      scan.sockets = *v;
    }
    if (line.find("NUMA node(s)") != std::string::npos) {
      const auto v = field_value(line, error);
      if (!v) {
        scan.error = error;
        return scan;
      }
      scan.numa_nodes = *v;
    }
  }
  return scan;
}

int detect_cpu_sockets() {
  const ProgramRun r = run_program({"lscpu"}, {.timeout = 30, .capture_stderr = true});
  SocketScan scan;
  if (r.not_found) {
    scan.error = "[Errno 2] No such file or directory: 'lscpu'";
  } else if (r.timed_out) {
    scan.error = "Command 'lscpu' timed out after 30 seconds";
  } else if (!r.ok()) {
    scan.error = r.exit_status
                     ? "Command 'lscpu' returned non-zero exit status " + std::to_string(*r.exit_status) + "."
                     : "Command 'lscpu' died with a signal.";
  } else if (!is_valid_utf8(r.out)) {
    scan.error = "'utf-8' codec can't decode the output of lscpu";
  } else {
    scan = parse_lscpu_sockets(r.out);
  }
  if (scan.error) system::write_all(1, core::pyformat(messages::kSocketFallback, *scan.error) + "\n");
  return scan.count();
}

int get_cpu_sockets() {
  // A static local is initialised once even when several threads call at the same time, so lscpu
  // is started once and its fallback message is printed at most once.
  static const int sockets = detect_cpu_sockets();
  return sockets;
}

}  // namespace vennelcore::host
