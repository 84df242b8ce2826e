#pragma once
// System facts for log lines: a command's output at DATA level, and CPU or
// GPU loads as block characters. (Byte counts: system/bytes2human.h.)

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::process {

// A command of system_to_logger that did not end well: its exit status
// (none when a signal or the time limit ended it) and what it printed.
class CalledProcessError : public Exception {
 public:
  static constexpr std::string_view kind_name = "CalledProcessError";
  CalledProcessError(std::string message, std::optional<int> status, std::string output)
      : Exception(std::string(kind_name), std::move(message)), status(status), output(std::move(output)) {}
  std::optional<int> status;
  std::string output;
};

// Runs the fixed internal command `argv` (absolute program path, no shell,
// `timeout` seconds) and writes its standard output to `logger` at DATA
// level, one record per line ("\n" splits; a final "\n" gives a final empty
// line), protected settings masked (config/masking.h). Its standard error is
// this process's. A command that exits with a status other than 0, is ended
// by a signal or runs out of time raises CalledProcessError, output that is
// not UTF-8 a ValueError, a program that cannot be started an OSError; then
// nothing is logged.
void system_to_logger(const std::vector<std::string>& argv, const logging::LoggerArg& logger = nullptr,
                      double timeout = 60);

// One character of " ▁▂▃▄▅▆▇█" per value: index trunc(x / 100 * 8 + 0.5),
// the log lines' own bars (logging/resources.h): 106.25 or more raises.
std::string percent_array_to_bars(const std::vector<double>& usage);

}  // namespace vennelcore::process
