#include "vennelcore/process/usage_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/pyformat.h"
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
  const std::string program = argv.empty() ? std::string() : argv[0];
  try {
    const system::CommandResult r = system::run_command(argv, {.timeout = timeout, .capture_stderr = true});
    if (!r.ok()) {
      logging::loggerdata(logger, pyformat(messages::kSystemToLoggerFailed, r.failure_text(program)));
      if (!r.err.empty()) logging::loggerdata(logger, usage_split_lines(r.err));
    }
    logging::loggerdata(logger, usage_split_lines(r.out));
  } catch (const std::exception& e) {
    logging::loggerdata(logger, pyformat(messages::kSystemToLoggerFailed, e.what()));
  }
}

std::string percent_array_to_bars(const std::vector<double>& usage) {
  static constexpr std::array<std::string_view, 9> kBar = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                                           "\u2585", "\u2586", "\u2587", "\u2588"};
  std::string out;
  for (double x : usage) {
    const double raw = x / 100 * 8 + 0.5;
    long index = std::isnan(raw) ? 0 : static_cast<long>(std::clamp(std::trunc(raw), 0.0, 8.0));
    out += kBar[static_cast<std::size_t>(index)];
  }
  return out;
}

}  // namespace vennelcore::process
