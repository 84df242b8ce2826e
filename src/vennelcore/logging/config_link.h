#pragma once
// Wires the configuration's message seam to this logging layer. `init` calls
// connect_config_logging() right after the logging settings are filled from
// the configuration, before the server logger is built.

#include <memory>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::logging {

// The configuration's console sink becomes the console helpers (tagged lines
// with the logging gates: debug needs `log_level` 2 or `debug_log`, warnings
// and errors always).
void connect_config_logging();

// A sink that stands for `logger` where a configuration step is handed one
// (a discarding logger discards, none prints to the console).
config::ConfigLogFn config_log_fn_for(LoggerArg logger);

}  // namespace vennelcore::logging
