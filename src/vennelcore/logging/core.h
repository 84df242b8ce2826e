#pragma once
// The engine's own small logging facility: named loggers, one per name and
// process-wide, that pass their records up to the root logger's handlers;
// handlers with a level, filters and a formatter; the extra DATA level 9 for
// text that may reveal user data.
//
// A record that reaches a file is one write(2) on a descriptor opened with
// O_APPEND, so several processes that share a log never interleave inside a
// line.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/system/console.h"

namespace vennelcore::logging {

using system::format_log_time;
using system::write_all;

// Numeric levels; DATA sits one below DEBUG.
namespace log_levels {
inline constexpr int NOTSET = 0;
inline constexpr int DATA = 9;
inline constexpr int DEBUG = 10;
inline constexpr int INFO = 20;
inline constexpr int WARNING = 30;
inline constexpr int ERROR = 40;
inline constexpr int CRITICAL = 50;
}  // namespace log_levels
inline constexpr int DATA_LEVEL_NUM = log_levels::DATA;

// "DATA", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "NOTSET", else "Level %d".
std::string level_name(int level);

// What a logger knows about the job it logs for (the experiment context
// record's fields that logging reads).
struct LoggerContext {
  std::string working_dir;
  std::optional<std::string> experiment_id;
  std::optional<std::string> tmp_dir;
  std::optional<std::string> experiment_tmp_dir;
  long pid = 0;
};

struct LogRecord {
  std::string name;
  int levelno = log_levels::INFO;
  std::string message;
  // Seconds since the epoch.
  double created = 0;
  // Traceback text of an exception logged with the record, or empty.
  std::string exc_text;
  // Resource fields stamped by MemoryPIDLogger.
  std::string memory;
  std::string disk;
  std::string cpu;
  std::string gpu;
  long pid = 0;
};

class Filter {
 public:
  virtual ~Filter() = default;
  // May add fields to the record; false drops it.
  virtual bool filter(LogRecord& record) = 0;
};

// Lays a record out by a %-style layout ("%(asctime)-15s C:%(cpu)-1s ...").
// Fields: asctime, name, levelname, levelno, message, cpu, gpu, disk, memory,
// pid, process; each with optional "-" and width and the conversion s or d.
class Formatter {
 public:
  explicit Formatter(std::string layout);
  // The line without its line feed; an exception's traceback follows the
  // message on the next lines. With `mask_exception_text` the traceback goes
  // through anonymize_message (the anonymised twin's formatter).
  std::string format(const LogRecord& record) const;
  void set_mask_exception_text(bool on) { mask_exception_text_ = on; }
  const std::string& layout() const { return layout_; }

 private:
  struct Piece {
    std::string literal;
    std::string field;  // empty for a literal piece
    bool left = false;
    int width = 0;
    char conv = 's';
  };
  std::string layout_;
  std::vector<Piece> pieces_;
  bool mask_exception_text_ = false;
};

class Handler {
 public:
  virtual ~Handler() = default;
  void set_level(int level) { level_.store(level, std::memory_order_relaxed); }
  int level() const { return level_.load(std::memory_order_relaxed); }
  void add_filter(std::shared_ptr<Filter> filter);
  void set_formatter(std::shared_ptr<Formatter> formatter);
  std::shared_ptr<Formatter> formatter() const;
  // Runs the filters in order and, when all keep the record, emits it.
  // A failure to emit is reported on standard error and swallowed: logging
  // never fails the code that logs. Once a write finds its disk full, that
  // failure is reported and the handler drops its later records quietly
  // (every record of a long run would fail the same way).
  void handle(LogRecord& record);
  bool stopped_on_full_disk() const { return disk_full_.load(std::memory_order_relaxed); }

 protected:
  virtual void emit(const LogRecord& record, const std::string& line) = 0;

 private:
  // Read on every record, also while another thread sets it.
  std::atomic<int> level_{log_levels::NOTSET};
  std::atomic<bool> disk_full_{false};
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Filter>> filters_;
  std::shared_ptr<Formatter> formatter_;
};

// Writes each formatted line and its line feed with one write(2).
class FdHandler : public Handler {
 public:
  // Takes ownership of `fd` when `owns` (closed when the handler dies).
  FdHandler(int fd, bool owns);
  ~FdHandler() override;
  FdHandler(const FdHandler&) = delete;
  FdHandler& operator=(const FdHandler&) = delete;
  int fd() const { return fd_; }

 protected:
  void emit(const LogRecord& record, const std::string& line) override;

 private:
  int fd_;
  bool owns_;
};

class Logger {
 public:
  explicit Logger(std::string name, std::shared_ptr<Logger> parent);
  const std::string& name() const { return name_; }
  void set_level(int level);
  int level() const;
  int effective_level() const;
  bool is_enabled_for(int level) const { return !disabled && level >= effective_level(); }
  // Whether records go on to the parent's handlers; may be set while other
  // threads log.
  std::atomic<bool> propagate{true};
  // A disabled logger drops every record until the flag is cleared.
  std::atomic<bool> disabled{false};

  void add_handler(std::shared_ptr<Handler> handler);
  void remove_handler(const std::shared_ptr<Handler>& handler);
  void clear_handlers();
  std::vector<std::shared_ptr<Handler>> handlers() const;
  void add_filter(std::shared_ptr<Filter> filter);
  void clear_filters();

  std::optional<LoggerContext> context() const;
  void set_context(std::optional<LoggerContext> context);

  // The per-level writes. debug/info/warning/error test the logger's level
  // first; `data` does not (the helpers test before calling it).
  void debug(std::string message);
  void info(std::string message);
  void warning(std::string message);
  void error(std::string message);
  // An ERROR record carrying the traceback text of an exception.
  void exception(std::string message, std::string exc_text);
  void data(std::string message);
  // Builds a record and hands it to the filters and handlers (no level test).
  void log_record(int level, std::string message, std::string exc_text = {});

 private:
  void handle(LogRecord& record);
  std::string name_;
  std::shared_ptr<Logger> parent_;
  mutable std::mutex mu_;
  int level_;
  std::vector<std::shared_ptr<Handler>> handlers_;
  std::vector<std::shared_ptr<Filter>> filters_;
  std::optional<LoggerContext> context_;
};

// The process-wide logger of `name`, made on first use; "" is the root
// logger (level WARNING until set), the parent of every named logger.
std::shared_ptr<Logger> get_logger(std::string_view name);
std::shared_ptr<Logger> root_logger();

}  // namespace vennelcore::logging
