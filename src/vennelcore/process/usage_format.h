#pragma once
// System facts for log lines: a command's output at DATA level, and CPU or
// GPU loads as block characters. (Byte counts: system/bytes2human.h.)

#include <string>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::process {

// Runs the fixed internal command `argv` (absolute program path, no shell,
// `timeout` seconds) and writes its standard output to `logger` at DATA
// level, one record per line ("\n" splits; a final "\n" gives a final empty
// line), protected settings masked (config/masking.h). A command that fails,
// is missing or times out never raises: its status and whatever it printed
// are logged at DATA instead.
void system_to_logger(const std::vector<std::string>& argv, const logging::LoggerArg& logger = nullptr,
                      double timeout = 60);

// One character of " ▁▂▃▄▅▆▇█" per value: index trunc(x / 100 * 8 + 0.5),
// held to 0..8 so values beyond 0-100 show as empty or full.
std::string percent_array_to_bars(const std::vector<double>& usage);

}  // namespace vennelcore::process
