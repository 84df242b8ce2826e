#include "vennelcore/process/usage_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/resources.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/system/command.h"

namespace vennelcore::process {

namespace {

// Lines of an outside program's output; a program that lists processes
// shows their command lines, so protected settings are masked.
Value usage_split_lines(std::string_view text) {
  Value::List lines;
  for (;;) {
    const auto nl = text.find('\n');
    lines.emplace_back(config::mask_protected_settings(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return Value::list(std::move(lines));
}

}  // namespace

void system_to_logger(const std::vector<std::string>& argv, const logging::LoggerArg& logger,
                      double timeout) {
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  const system::CommandResult r = system::run_command(argv, {.timeout = timeout, .capture_stderr = false});
  if (r.timed_out)
    throw CalledProcessError(pyformat(messages::kCommandTimedOutAfter, command, timeout), std::nullopt,
                             r.out);
  if (r.term_signal)
    throw CalledProcessError(pyformat(messages::kCommandDied, command, *r.term_signal), std::nullopt, r.out);
  if (r.exit_status != 0)
    throw CalledProcessError(pyformat(messages::kCommandNonZero, command, r.exit_status.value_or(-1)),
                             r.exit_status, r.out);
  if (!host::is_valid_utf8(r.out)) throw ValueError(pyformat(messages::kCommandNotUtf8, command));
  logging::loggerdata(logger, usage_split_lines(r.out));
}

std::string percent_array_to_bars(const std::vector<double>& usage) {
  return logging::percent_array_to_bars(usage);
}

}  // namespace vennelcore::process
