/*
 * Carries each logging helper call from its items to either a logger's records or console lines.
 * loggergeneral is the centre: it resolves the logger's context into a directory, a possible lock
 * file and possibly a fresh logger, then applies the level rules of whichever destination it has.
 * Records are written under an flock when the settings ask for one, so processes sharing a log
 * take turns. loggerinfo_items puts its own gate in front of that path and skips it for console
 * output. Exception text is built from the exception being handled, so it must be asked for while
 * the catch block is still running.
 */
#include "vennelcore/logging/helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/settings.h"

namespace vennelcore::logging {

LoggerArg::LoggerArg(int discard) {
  if (discard != -1) raise<TypeError>("a logger, None or -1 was expected, not the integer {}", discard);
  discard_ = true;
}

FileLock::FileLock(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) raise<OSError>("[Errno {}] {}: '{}'", errno, std::strerror(errno), path.string());
  // Blocks until the current holder lets go; a signal arriving during the wait only restarts it.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Kept before close, which may change errno. The destructor does not run when a constructor
    // throws, so the descriptor has to be closed here.
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    raise<OSError>("[Errno {}] {}: '{}'", err, std::strerror(err), path.string());
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

LoggerContextInfo get_logger_context(const std::shared_ptr<Logger>& logger) {
  auto settings = logging_settings();
  LoggerContextInfo info;
  info.logger = logger;
  // The directory falls back in steps: experiment_tmp_dir wins over tmp_dir, which wins over
  // data_directory. A null logger or one without a context keeps data_directory and gets no lock
  // file.
  info.lock_experiment_tmp_dir = settings->data_directory;
  if (!logger) return info;
  auto ctx = logger->context();
  if (!ctx) return info;
  // A context field present but empty names no directory; it is taken as absent.
  if (ctx->tmp_dir && !ctx->tmp_dir->empty()) info.lock_experiment_tmp_dir = *ctx->tmp_dir;
  if (ctx->experiment_tmp_dir && !ctx->experiment_tmp_dir->empty())
    info.lock_experiment_tmp_dir = *ctx->experiment_tmp_dir;
  if (settings->generate_fresh_logger_every_log) {
    ExperimentLoggerOptions o;
    o.experiment_id = ctx->experiment_id;
    o.append = true;
    if (ctx->tmp_dir) o.tmp_dir = *ctx->tmp_dir;
    if (ctx->experiment_tmp_dir) o.experiment_tmp_dir = *ctx->experiment_tmp_dir;
    info.logger = make_experiment_logger(o);
    info.new_logger = true;
  }
  // With lock_logs alone, a context that still points at data_directory is not locked;
  // lock_logs_server locks there too.
  if ((settings->lock_logs && info.lock_experiment_tmp_dir.string() != settings->data_directory) ||
      settings->lock_logs_server)
    info.logger_lock_file = info.lock_experiment_tmp_dir / "logger.lock";
  return info;
}

namespace {

// The traceback of an engine error, after those of the errors it was raised
// from, as the host prints a chain.
std::string chained_traceback(const Error& e) {
  std::string s;
  // Recursion puts the deepest cause first: for C raised from B raised from A, the text reads A,
  // B, C with the joining sentence between each pair.
  if (e.cause()) {
    try {
      std::rethrow_exception(e.cause());
    } catch (const Error& cause) {
      s = chained_traceback(cause);
    } catch (const std::exception& cause) {
      s = traceback_line_of(cause);
    } catch (...) {
    }
    if (!s.empty()) s += "\n\nThe above exception was the direct cause of the following exception:\n\n";
  }
  s += "Traceback (most recent call last):\n";
  s += e.stack_text();
  if (s.back() != '\n') s += '\n';
  s += e.traceback_line();
  return s;
}

}  // namespace

std::string current_exception_text() {
  auto ep = std::current_exception();
  if (!ep) return "NoneType: None";
  // Rethrowing is how the stored exception's type is found. Error is tried ahead of std::exception
  // because its branch prints the stack and causes, where the other gives a single line.
  try {
    std::rethrow_exception(ep);
  } catch (const Error& e) {
    return chained_traceback(e);
  } catch (const std::exception& e) {
    return traceback_line_of(e);
  } catch (const ExitRequest& e) {
    return "SystemExit: " + std::to_string(e.code());
  } catch (const Interrupted&) {
    return "KeyboardInterrupt";
  } catch (...) {
    return "Exception: unknown exception";
  }
}

namespace {

enum class Kind { Debug, Info, Data, Warning, Error, Exception, Other };

Kind kind_of(std::string_view t) {
  if (t == "debug") return Kind::Debug;
  if (t == "info") return Kind::Info;
  if (t == "data") return Kind::Data;
  if (t == "warning") return Kind::Warning;
  if (t == "error") return Kind::Error;
  if (t == "exception") return Kind::Exception;
  return Kind::Other;
}

bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as absent, so logging does not throw over
  // an unreadable directory.
  return std::filesystem::exists(p, ec);
}

std::atomic<bool>& console_data_lines() {
  static std::atomic<bool> shown{true};
  return shown;
}

}  // namespace

void set_console_data_lines(bool shown) {
  console_data_lines() = shown;
}

void loggergeneral(std::string_view loggertype, const LoggerArg& logger, const Items& items) {
  if (logger.is_discard()) return;
  LoggerContextInfo info = get_logger_context(logger.logger());
  // Looked up on every call, so creating or removing the marker takes effect without a restart.
  const bool override_debug = path_exists(info.lock_experiment_tmp_dir / "DEBUG");
  const Kind kind = kind_of(loggertype);
  auto settings = logging_settings();

  if (!info.logger) {
    const int lv = settings->log_level;
    auto print = [&](std::string_view desc) {
      print_function([&](const Value& v) { printflush({v}, desc); }, items);
    };
    switch (kind) {
      case Kind::Debug:
        if (lv >= 2 || settings->debug_log || override_debug) print("DEBUG");
        break;
      case Kind::Info:
        if (lv >= 1) print("INFO");
        break;
      case Kind::Data:
        if (lv >= 1 && console_data_lines()) print("DATA");
        break;
      case Kind::Error:
        // Level 0 still prints errors, warnings and exceptions while info and data need 1; a
        // negative level silences these too.
        if (lv >= 0) print("ERROR");
        break;
      case Kind::Warning:
        if (lv >= 0) print("WARNING");
        break;
      case Kind::Exception:
        if (lv >= 0) print("EXCEPTION");
        break;
      case Kind::Other:
        break;
    }
    return;
  }

  int level = log_levels::INFO;
  switch (kind) {
    case Kind::Debug:
      level = log_levels::DEBUG;
      break;
    case Kind::Warning:
      level = log_levels::WARNING;
      break;
    case Kind::Data:
      level = log_levels::DATA;
      break;
    case Kind::Error:
    case Kind::Exception:
      level = log_levels::ERROR;
      break;
    default:
      break;
  }
  Logger& l = *info.logger;
  // The marker lets debug lines through a logger set above DEBUG, so the
  // record is built directly rather than through the level-testing debug().
  if (!(l.is_enabled_for(level) || (level == log_levels::DEBUG && override_debug))) return;
  // Built once, before waiting for the lock, and attached to each record of the call.
  const std::string exc_text = kind == Kind::Exception ? current_exception_text() : std::string();
  // Held until return, so the records of one call stay together among writers that take the same
  // lock.
  std::optional<FileLock> lock;
  if (info.logger_lock_file) lock.emplace(*info.logger_lock_file);
  print_function([&](const Value& v) { l.log_record(level, py_str(v), exc_text); }, items);
}

void loggerinfo_items(const LoggerArg& logger, const Items& items, std::optional<int> config_log_level) {
  // A given level of 0 counts as given: it drops the call even when load_log_level is 1.
  const int gate = config_log_level ? *config_log_level : logging_settings()->load_log_level;
  if (logger.is_discard()) return;
  if (logger.logger() && gate >= 1) {
    // Passing the gate is not enough here: the logger's own level is still tested in
    // loggergeneral.
    loggergeneral("info", logger, items);
  } else if (gate >= 1) {
    printflush(items, "INFO");
  }
}

}  // namespace vennelcore::logging
