#include "vennelcore/logging/config_link.h"

#include <string>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::logging {

namespace {
void send(const LoggerArg& logger, int level, std::string_view message) {
  const Items items{Value(std::string(message))};
  if (level <= config::kConfigLogDebug) loggergeneral("debug", logger, items);
  // The caller has applied the info gate already (config_loggerinfo).
  else if (level <= config::kConfigLogInfo)
    loggerinfo_items(logger, items, 1);
  else if (level <= config::kConfigLogWarning)
    loggergeneral("warning", logger, items);
  else
    loggergeneral("error", logger, items);
}
}  // namespace

void connect_config_logging() {
  config::set_config_console_sink(
      [](int level, std::string_view message) { send(LoggerArg(), level, message); });
  // A list handed to `loggerinfo` without a logger is one console line that
  // shows the list.
  config::set_config_console_items_sink([](int, const std::vector<std::string>& messages) {
    Value::List items;
    for (const auto& m : messages) items.emplace_back(m);
    loggerinfo_items(LoggerArg(), Items{Value::list(std::move(items))}, 1);
  });
}

config::ConfigLogFn config_log_fn_for(LoggerArg logger) {
  return [logger = std::move(logger)](int level, std::string_view message) { send(logger, level, message); };
}

}  // namespace vennelcore::logging
