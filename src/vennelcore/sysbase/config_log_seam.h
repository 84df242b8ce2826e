#pragma once
// Where the configuration sends its messages before (and while) the logging
// facility exists. The configuration is loaded first of all, so it cannot
// depend on the loggers; instead it calls through this seam, which the logging
// module rewires during start-up to its console print functions and loggers.
//
// Levels follow the logging facility's numbers so the sink can map them 1:1.

#include <functional>
#include <string_view>

namespace vennelcore::sysbase {

inline constexpr int kConfigLogDebug = 10;
inline constexpr int kConfigLogInfo = 20;
inline constexpr int kConfigLogWarning = 30;
inline constexpr int kConfigLogError = 40;

// One message at one level. A caller-given sink stands for "a logger"; when a
// configuration step has no logger it uses the process-wide console sink.
using ConfigLogFn = std::function<void(int level, std::string_view message)>;

// The console sink: what the start-up forms of `loggerinfo`/`loggererror`
// print to when no logger is given. The default writes one console line
// (printflush) tagged with the level word.
void set_config_console_sink(ConfigLogFn sink);
// Restores the default console sink.
void reset_config_console_sink();

// Sends to `logger` when given, else to the console sink.
void config_log(const ConfigLogFn* logger, int level, std::string_view message);

// `loggerinfo` as the configuration uses it: silent when `config_log_level`
// is below 1.
void config_loggerinfo(const ConfigLogFn* logger, std::string_view message, long long config_log_level = 1);

// A plain line on standard output (the few messages the system prints there
// rather than logs), flushed at once.
void config_print_line(std::string_view line);

}  // namespace vennelcore::sysbase
