#pragma once
// Where the configuration sends its messages before (and while) the logging
// facility exists. The configuration is loaded first of all, so it cannot
// depend on the loggers; instead it calls through this seam, which the logging
// module rewires during start-up to its console print functions and loggers.
//
// Levels follow the logging facility's numbers so the sink can map them 1:1.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::config {

inline constexpr int kConfigLogDebug = 10;
inline constexpr int kConfigLogInfo = 20;
inline constexpr int kConfigLogWarning = 30;
inline constexpr int kConfigLogError = 40;

// One message at one level. A caller-given sink stands for "a logger"; when a
// configuration step has no logger it uses the process-wide console sink.
using ConfigLogFn = std::function<void(int level, std::string_view message)>;

// Several messages that `loggerinfo` prints together on one console line
// (as the text form of the list) when no logger is given.
using ConfigLogItemsFn = std::function<void(int level, const std::vector<std::string>& messages)>;

// The console sink: what the start-up forms of `loggerinfo`/`loggererror`
// print to when no logger is given. The default writes one console line
// (printflush) tagged with the level word. Setting a sink also routes the
// one-line lists to it, as one message holding the list's text form, until
// a list sink of its own is set.
void set_config_console_sink(ConfigLogFn sink);
// The console sink of one-line lists; none: through the console sink.
void set_config_console_items_sink(ConfigLogItemsFn sink);
// Restores the default console sinks and the default info gate.
void reset_config_console_sink();

// The gate `loggerinfo` applies when its caller passes none: the start-up
// form's 1 until start-up fixes the `log_level` of that moment.
void set_config_default_info_level(long long level);
long long config_default_info_level();

// Sends to `logger` when given, else to the console sink.
void config_log(const ConfigLogFn* logger, int level, std::string_view message);

// `loggerinfo` as the configuration uses it: silent when `config_log_level`
// is below 1.
void config_loggerinfo(const ConfigLogFn* logger, std::string_view message, long long config_log_level);
// `loggerinfo` with the default gate (config_default_info_level()).
void config_loggerinfo(const ConfigLogFn* logger, std::string_view message);
// `loggerinfo` given a list: one record per message on a logger; without one,
// all of them on one console line (nothing for an empty list).
void config_loggerinfo_list(const ConfigLogFn* logger, const std::vector<std::string>& messages,
                            long long config_log_level);
// `loggerdebug` given a list: one record, or one console line, per message.
void config_logdebug_list(const ConfigLogFn* logger, const std::vector<std::string>& messages);

// A plain line on standard output (the few messages the system prints there
// rather than logs), flushed at once.
void config_print_line(std::string_view line);

}  // namespace vennelcore::config
