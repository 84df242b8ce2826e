#pragma once
// The interpretation library's logging front: one process-wide logger
// "lumex", created on first use, with its own handler on standard error
// ("%(asctime)s - %(name)s - %(levelname)s - %(message)s") and no propagation
// to the engine's root logger. Its own level stays unset until set_level, so
// the root logger's threshold (WARNING by default) decides until then.
//
// The logging functions take a printf-style message and its arguments;
// the arguments are applied only when the record passes the threshold.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace lumex::utils::explainlog {

inline constexpr int CRITICAL = 50;
inline constexpr int ERROR = 40;
inline constexpr int WARNING = 30;
inline constexpr int INFO = 20;
inline constexpr int DEBUG = 10;
inline constexpr int NOTSET = 0;

// The library's logger, made once per process.
std::shared_ptr<vennelcore::logging::Logger> get_logger();
// Whether the logger has been made (for tests of the lazy creation).
bool logger_created();

// The logger's own level: 0 until set_level is called with another.
int get_level();
void set_level(int level = NOTSET);

// `msg` at `level`; with arguments, msg % args as Python applies them.
void log(int level, std::string_view msg, const std::vector<vennelcore::core::Value>& args = {});

inline void debug(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(DEBUG, msg, args);
}
inline void info(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(INFO, msg, args);
}
inline void warning(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(WARNING, msg, args);
}
inline void warn(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(WARNING, msg, args);
}
inline void error(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(ERROR, msg, args);
}
// Logs at CRITICAL; the process goes on.
inline void fatal(std::string_view msg, const std::vector<vennelcore::core::Value>& args = {}) {
  log(CRITICAL, msg, args);
}

}  // namespace lumex::utils::explainlog
