#pragma once
// The logging layer reads its settings through a plain struct; this is where
// start-up fills that struct from the configuration.
#include "vennelcore/config/config.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/settings.h"

namespace vennelcore {

// The logging settings that `config` and the load-time `snapshot` give.
logging::LoggingSettings logging_settings_from(const config::Config& config,
                                               const LoadTimeSnapshot& snapshot);

// Points the logging layer at the live process-wide configuration (so a
// later change of `log_level` is seen at once) and routes the
// configuration's own messages through the console helpers.
void connect_logging(const LoadTimeSnapshot& snapshot);

}  // namespace vennelcore
