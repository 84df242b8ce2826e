#include "vennelcore/logging/experiment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "framekit/base/temp_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/header.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/messages.h"
#include "vennelcore/logging/resources.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/console_fd.h"

namespace vennelcore::logging {

namespace fs = std::filesystem;

std::string exp_log(std::string_view id) {
  return fmt::format("vennel_experiment_{}.log", id);
}
std::string exp_log_anonymized(std::string_view id) {
  return fmt::format("vennel_experiment_{}_anonymized.log", id);
}

void check_experiment_id(std::string_view id) {
  bool bad = id == "." || id == ".." || id.find('/') != std::string_view::npos ||
             id.find('\\') != std::string_view::npos || std::any_of(id.begin(), id.end(), [](char c) {
               // Control characters (NUL included) would reach folder names and log lines.
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
             });
  if (bad) raise<ValueError>(std::string(messages::invalid_experiment_id(id)));
}

fs::path exp_dir(std::string_view id) {
  check_experiment_id(id);
  return fs::path(logging_settings()->data_directory) / fmt::format("vennel_experiment_{}", id);
}

namespace {

std::mutex factory_mu;
RedisLogHandlerFactory& redis_factory() {
  static RedisLogHandlerFactory f;
  return f;
}

// Builds are serialised: two threads equipping the same logger would
// otherwise both rebuild its handlers.
std::mutex build_mu;

// Creates `dir` with its parents; "./" when refused for lack of permission.
fs::path settle_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) return dir;
  fs::create_directories(dir, ec);
  if (!ec) return dir;
  if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system) return "./";
  throw OSError(fmt::format("[Errno {}] {}: '{}'", ec.value(), ec.message(), dir.string()));
}

// Opens a log file for appending ("a" when continued, else started afresh
// with its header written as its first text).
int open_log(const fs::path& path, bool append, bool server, bool anonymized) {
  std::error_code ec;
  const bool cont = append && fs::exists(path, ec);
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (cont ? 0 : O_TRUNC);
  // Records at the DATA level hold rows of the user's data: the owner's only.
  // The folder may hold, under the log's name, what another user put there
  // (a link, a FIFO they read) or a disk: taken as every writer of a named
  // file takes it, never truncated or written through on trust.
  int fd = framekit::open_target_in_place(path, flags, 0600);
  if (fd < 0) {
    int err = errno;
    throw OSError(fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path.string()));
  }
  if (!cont) {
    try {
      write_all(fd, logger_header(server, anonymized));
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  return fd;
}

// The file a descriptor or a path stands for.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id_of(int fd) {
  struct stat sb {};
  if (::fstat(fd, &sb) != 0) return std::nullopt;
  return FileId{sb.st_dev, sb.st_ino};
}
std::optional<FileId> file_id_of(const fs::path& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return std::nullopt;
  return FileId{sb.st_dev, sb.st_ino};
}

// What a job logger was last equipped from. Equipping it again from the same
// options and settings, in the same process, with its two log files still
// in place and the debug marker as it was, would make the same handlers: the
// logger comes back as it is, without reopening its files or reading the
// host's resources again. Anything else (a changed setting, a log file moved
// away or removed, a marker added, a forked child, handlers changed by
// someone else) equips it afresh.
struct EquippedLogger {
  std::optional<fs::path> tmp_dir_option;
  std::optional<fs::path> experiment_tmp_dir_option;
  bool gpu_info = false;
  std::string data_directory;
  bool debug_log = false;
  int log_level = 0;
  long pid = 0;
  fs::path tmp_dir;
  fs::path experiment_tmp_dir;
  bool override_debug = false;
  fs::path log_path, anon_path;
  std::optional<FileId> log_id, anon_id;
  std::weak_ptr<Handler> log_handler, anon_handler;
};
// By experiment id; guarded by build_mu.
std::map<std::string, EquippedLogger, std::less<>>& equipped_loggers() {
  static std::map<std::string, EquippedLogger, std::less<>> m;
  return m;
}

bool same_inputs(const EquippedLogger& e, const ExperimentLoggerOptions& o, const LoggingSettings& s) {
  return e.tmp_dir_option == o.tmp_dir && e.experiment_tmp_dir_option == o.experiment_tmp_dir &&
         e.gpu_info == o.gpu_info && e.data_directory == s.data_directory && e.debug_log == s.debug_log &&
         e.log_level == s.log_level && e.pid == static_cast<long>(::getpid());
}

// Whether `logger` still holds the handlers `e` made and everything they
// were made from still stands.
bool still_equipped(const EquippedLogger& e, const Logger& logger) {
  const auto handlers = logger.handlers();
  if (handlers.size() != 2 || handlers[0] != e.log_handler.lock() || handlers[1] != e.anon_handler.lock())
    return false;
  if (::access(e.tmp_dir.c_str(), W_OK) != 0) return false;
  std::error_code ec;
  if (e.experiment_tmp_dir != e.tmp_dir && !fs::exists(e.experiment_tmp_dir, ec)) return false;
  if (fs::exists(e.experiment_tmp_dir / "DEBUG", ec) != e.override_debug) return false;
  return e.log_id && file_id_of(e.log_path) == e.log_id && e.anon_id && file_id_of(e.anon_path) == e.anon_id;
}

}  // namespace

void set_redis_log_handler_factory(RedisLogHandlerFactory factory) {
  std::lock_guard lock(factory_mu);
  redis_factory() = std::move(factory);
}

namespace {
std::atomic<int> worker_mode_override{-1};
}  // namespace

void set_worker_mode(std::optional<bool> on) {
  worker_mode_override.store(on ? (*on ? 1 : 0) : -1);
}

bool worker_mode() {
  if (const int o = worker_mode_override.load(); o >= 0) return o == 1;
  const char* v = std::getenv("VAZ_WORKER");
  return v && std::string_view(v) == "true";
}

std::shared_ptr<Logger> make_experiment_logger(const ExperimentLoggerOptions& options) {
  if (options.experiment_id) check_experiment_id(*options.experiment_id);
  std::lock_guard build_lock(build_mu);
  auto settings = logging_settings();
  const bool server = !options.experiment_id;
  auto logger = get_logger(server ? std::string_view() : std::string_view(*options.experiment_id));
  logger->set_level(DATA_LEVEL_NUM);
  logger->clear_filters();
  // A logger with three handlers (server logger on an ordinary host, job
  // logger on a worker node) is fully equipped and comes back unchanged.
  if (logger->handlers().size() == 3) return logger;
  // Only a continued job log on an ordinary host is kept equipped: a log
  // started afresh is started afresh, and a worker node's publisher is
  // retried at each call.
  const bool keep = !server && options.append && !worker_mode();
  auto& equipped = equipped_loggers();
  if (keep) {
    const auto it = equipped.find(*options.experiment_id);
    if (it != equipped.end() && same_inputs(it->second, options, *settings) &&
        still_equipped(it->second, *logger))
      return logger;
  }
  if (!server) equipped.erase(*options.experiment_id);
  logger->clear_handlers();

  auto memory_pid_logger_filter = std::make_shared<MemoryPIDLogger>(options.gpu_info);
  auto omit_debug_filter = std::make_shared<OmitLevelFilter>(log_levels::DEBUG);
  auto omit_info_filter = std::make_shared<OmitLevelFilter>(log_levels::INFO);
  auto omit_data_filter = std::make_shared<OmitLevelFilter>(log_levels::DATA);

  fs::path tmp_dir = settle_dir(options.tmp_dir ? *options.tmp_dir : fs::path(settings->data_directory));
  if (::access(tmp_dir.c_str(), W_OK) != 0) {
    tmp_dir = "./";
    VZ_ASSERT(::access(tmp_dir.c_str(), W_OK) == 0, messages::cannot_write_local_path);
  }
  fs::path experiment_tmp_dir =
      options.experiment_tmp_dir ? settle_dir(*options.experiment_tmp_dir) : tmp_dir;
  std::error_code ec;
  const bool override_debug = fs::exists(experiment_tmp_dir / "DEBUG", ec);

  const bool omit_debug = !settings->debug_log && settings->log_level <= 1 && !override_debug;
  const bool omit_info_data = settings->log_level < 1;
  auto add_level_rules = [&](Handler& h) {
    if (omit_debug) h.add_filter(omit_debug_filter);
    if (omit_info_data) {
      h.add_filter(omit_info_filter);
      h.add_filter(omit_data_filter);
    }
  };
  const std::string layout = log_format_string(options.gpu_info);

  if (worker_mode()) {
    RedisLogHandlerFactory factory;
    {
      std::lock_guard lock(factory_mu);
      factory = redis_factory();
    }
    std::shared_ptr<Handler> publisher;
    if (factory) {
      RedisLogTarget target{settings->redis_ip, settings->redis_port, settings->master_redis_password,
                            fmt::format("intercom:{}-log", options.experiment_id.value_or("")),
                            options.node_name};
      try {
        publisher = factory(target);
      } catch (const std::exception&) {
        publisher = nullptr;  // no client: worker mode is off for this logger
      }
    }
    if (publisher) {
      publisher->set_level(DATA_LEVEL_NUM);
      publisher->add_filter(memory_pid_logger_filter);
      add_level_rules(*publisher);
      publisher->set_formatter(std::make_shared<Formatter>(layout));
      logger->add_handler(publisher);
    }
  }

  if (server) {
    auto console = std::make_shared<FdHandler>(system::console_fd(), false);
    console->set_level(DATA_LEVEL_NUM);
    console->add_filter(memory_pid_logger_filter);
    add_level_rules(*console);
    console->set_formatter(std::make_shared<Formatter>(layout));
    logger->add_handler(console);
  }

  const std::string log_name = server ? std::string(main_log_file_name) : exp_log(*options.experiment_id);
  const std::string anon_name =
      server ? std::string(main_log_file_name_anonymized) : exp_log_anonymized(*options.experiment_id);

  LoggerContext ctx;
  ctx.working_dir = experiment_tmp_dir.string();
  ctx.experiment_id = options.experiment_id;
  ctx.tmp_dir = tmp_dir.string();
  ctx.experiment_tmp_dir = experiment_tmp_dir.string();
  ctx.pid = static_cast<long>(::getpid());
  logger->set_context(ctx);

  auto file_handler =
      std::make_shared<FdHandler>(open_log(tmp_dir / log_name, options.append, server, false), true);
  file_handler->set_level(DATA_LEVEL_NUM);
  add_level_rules(*file_handler);
  file_handler->add_filter(memory_pid_logger_filter);
  file_handler->set_formatter(std::make_shared<Formatter>(layout));
  logger->add_handler(file_handler);

  auto anon_handler =
      std::make_shared<FdHandler>(open_log(tmp_dir / anon_name, options.append, server, true), true);
  // The twin starts at DEBUG, so a DATA record never reaches it.
  anon_handler->set_level(log_levels::DEBUG);
  add_level_rules(*anon_handler);
  anon_handler->add_filter(memory_pid_logger_filter);
  auto anon_formatter = std::make_shared<Formatter>(layout);
  anon_formatter->set_mask_exception_text(true);
  anon_handler->set_formatter(anon_formatter);
  logger->add_handler(anon_handler);
  if (keep && tmp_dir == (options.tmp_dir ? *options.tmp_dir : fs::path(settings->data_directory)) &&
      experiment_tmp_dir == (options.experiment_tmp_dir ? *options.experiment_tmp_dir : tmp_dir)) {
    EquippedLogger e;
    e.tmp_dir_option = options.tmp_dir;
    e.experiment_tmp_dir_option = options.experiment_tmp_dir;
    e.gpu_info = options.gpu_info;
    e.data_directory = settings->data_directory;
    e.debug_log = settings->debug_log;
    e.log_level = settings->log_level;
    e.pid = ctx.pid;
    e.tmp_dir = tmp_dir;
    e.experiment_tmp_dir = experiment_tmp_dir;
    e.override_debug = override_debug;
    e.log_path = tmp_dir / log_name;
    e.anon_path = tmp_dir / anon_name;
    e.log_id = file_id_of(file_handler->fd());
    e.anon_id = file_id_of(anon_handler->fd());
    e.log_handler = file_handler;
    e.anon_handler = anon_handler;
    equipped.insert_or_assign(*options.experiment_id, std::move(e));
  }
  return logger;
}

std::shared_ptr<Logger> make_main_logger() {
  ExperimentLoggerOptions o;
  o.append = !logging_settings()->server_role;
  o.gpu_info = false;
  return make_experiment_logger(o);
}

void update_progress(const std::shared_ptr<Logger>& logger, TaskHandle& task,
                     const std::string& experiment_id, long models, long features,
                     long total_models_to_train) {
  std::string msg =
      fmt::format("Scored {}/{} models on {} features", models, total_models_to_train, features);
  if (logger) loggerinfo(logger, msg);
  // A zero total fails here, after the line is logged and before anything
  // is sent.
  if (total_models_to_train == 0) throw ZeroDivisionError("division by zero");
  const double q = static_cast<double>(models) / static_cast<double>(total_models_to_train);
  const double progress = q < 1.0 ? q : 1.0;
  Value record = Value::dict({{"type", "update"}, {"message", msg}, {"progress", progress}});
  task.sync(experiment_id, record);
  task.flush();
}

}  // namespace vennelcore::logging
