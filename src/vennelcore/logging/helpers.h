#pragma once
// The level-gated helpers every module logs through:
//   loggerinfo(logger, "Scored", 3);    loggerdata(logger, "column <<<x>>>");
// A logger given: each item (a list stands for its elements, two levels deep)
// becomes one record of the kind's level when the logger takes that level.
// None given: each item becomes a console line when `log_level` allows the
// kind. The discard value (-1) drops the call untouched.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vennelcore/logging/console.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::logging {

// The logger argument of the helpers: a logger, none, or the discard value -1.
class LoggerArg {
 public:
  LoggerArg() = default;
  LoggerArg(std::nullptr_t) {}
  LoggerArg(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}
  // Only -1 (discard) is an integer logger; any other number is a TypeError.
  LoggerArg(int discard);
  static LoggerArg discard() { return LoggerArg(-1); }

  bool is_discard() const { return discard_; }
  const std::shared_ptr<Logger>& logger() const { return logger_; }

 private:
  std::shared_ptr<Logger> logger_;
  bool discard_ = false;
};

// What the helpers need of a logger (see loggergeneral).
struct LoggerContextInfo {
  std::shared_ptr<Logger> logger;  // the caller's, or one obtained afresh
  std::optional<std::filesystem::path> logger_lock_file;
  bool new_logger = false;
  std::filesystem::path lock_experiment_tmp_dir;
};
LoggerContextInfo get_logger_context(const std::shared_ptr<Logger>& logger);

// The common path; `loggertype` is "debug", "info", "data", "warning",
// "error" or "exception" (any other word logs at INFO and prints nothing).
void loggergeneral(std::string_view loggertype, const LoggerArg& logger, const Items& items);

// `loggerinfo` tests `config_log_level` (default: the level at load) instead
// of the live setting, and prints all its items on one console line.
void loggerinfo_items(const LoggerArg& logger, const Items& items, std::optional<int> config_log_level = {});

template <class... T>
void loggerinfo(const LoggerArg& logger, T&&... items) {
  loggerinfo_items(logger, make_items(std::forward<T>(items)...));
}
template <class... T>
void loggerinfo_at(int config_log_level, const LoggerArg& logger, T&&... items) {
  loggerinfo_items(logger, make_items(std::forward<T>(items)...), config_log_level);
}
template <class... T>
void loggerdebug(const LoggerArg& logger, T&&... items) {
  loggergeneral("debug", logger, make_items(std::forward<T>(items)...));
}
template <class... T>
void loggerwarning(const LoggerArg& logger, T&&... items) {
  loggergeneral("warning", logger, make_items(std::forward<T>(items)...));
}
template <class... T>
void loggererror(const LoggerArg& logger, T&&... items) {
  loggergeneral("error", logger, make_items(std::forward<T>(items)...));
}
// Call inside a catch block: the record carries the exception's traceback.
template <class... T>
void loggerexception(const LoggerArg& logger, T&&... items) {
  loggergeneral("exception", logger, make_items(std::forward<T>(items)...));
}
template <class... T>
void loggerdata(const LoggerArg& logger, T&&... items) {
  loggergeneral("data", logger, make_items(std::forward<T>(items)...));
}

// The traceback text of the exception being handled ("NoneType: None" when
// none is): the stack captured at the throw, then "Kind: message"; an error
// raised from another comes after that one's text and "The above exception
// was the direct cause of the following exception:".
std::string current_exception_text();

// Whether DATA lines logged without a logger reach the console (they do
// unless a program turns them off): a command whose own output already
// shows the data, such as an import's column listing, keeps them off, so
// that a wide file does not print a line a column twice.
void set_console_data_lines(bool shown);

// A wrapper that logs every message at DATA, whatever level is asked, so that
// a reader quoting user files reaches the full log and never the twin.
class AnonymizedLogger {
 public:
  explicit AnonymizedLogger(LoggerArg logger) : logger_(std::move(logger)) {}
  template <class... T>
  void debug(T&&... items) {
    loggerdata(logger_, std::forward<T>(items)...);
  }
  template <class... T>
  void info(T&&... items) {
    loggerdata(logger_, std::forward<T>(items)...);
  }
  template <class... T>
  void warning(T&&... items) {
    loggerdata(logger_, std::forward<T>(items)...);
  }
  template <class... T>
  void warn(T&&... items) {
    loggerdata(logger_, std::forward<T>(items)...);
  }

 private:
  LoggerArg logger_;
};

// An exclusive flock on a file, held for the life of the object.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vennelcore::logging
