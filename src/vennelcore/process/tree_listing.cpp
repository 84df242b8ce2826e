#include "vennelcore/process/tree_listing.h"

#include <unistd.h>

#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "vennelcore/config/masking.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/system/command.h"

namespace vennelcore::process {

namespace {

// The second blank-separated field of a ps line (the PID column); none for
// the header or a line that does not start with a user and a number.
std::optional<long> pid_column(std::string_view line) {
  const auto skip = [&](bool blanks) {
    while (!line.empty() && (line.front() == ' ') == blanks) line.remove_prefix(1);
  };
  skip(true);
  skip(false);
  skip(true);
  long pid = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
  if (ec != std::errc() || end == line.data() || (end != line.data() + line.size() && *end != ' '))
    return std::nullopt;
  return pid;
}

}  // namespace

std::vector<std::string> own_process_tree_lines(const std::string& ps_program, double timeout) {
  std::set<long> tree{static_cast<long>(::getpid())};
  for (const Process& p : Process::self().children()) tree.insert(p.pid());
  const system::CommandResult r = system::run_command({ps_program, "-auxwf"}, {.timeout = timeout});
  std::vector<std::string> lines;
  std::string_view rest(r.out);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const auto pid = pid_column(line);
    if (pid && tree.contains(*pid)) lines.push_back(config::mask_protected_settings(line));
  }
  return lines;
}

}  // namespace vennelcore::process
