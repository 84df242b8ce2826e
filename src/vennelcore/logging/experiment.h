#pragma once
// The loggers of the engine: one per experiment or job id (its log file and
// anonymised twin, and on worker nodes the Redis log publisher), and the
// server logger (the root logger: the server logs and standard output).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::logging {

inline constexpr std::string_view main_log_file_name = "vennel_server.log";
inline constexpr std::string_view main_log_file_name_anonymized = "vennel_server_anonymized.log";

// "vennel_experiment_" + id + ".log" / "_anonymized.log", without a directory.
std::string exp_log(std::string_view experiment_id);
std::string exp_log_anonymized(std::string_view experiment_id);
// The data directory joined with "vennel_experiment_" + id.
std::filesystem::path exp_dir(std::string_view experiment_id);

// Refuses an id that would leave its directory when joined into a path
// (empty path parts, ".", "..", separators, NUL): ValueError naming the id.
void check_experiment_id(std::string_view experiment_id);

struct ExperimentLoggerOptions {
  // None: the server logger.
  std::optional<std::string> experiment_id;
  bool append = true;
  // Directory of the two log files; none: the data directory.
  std::optional<std::filesystem::path> tmp_dir;
  // The job's temporary directory (where a "DEBUG" marker is looked for);
  // none: the settled tmp_dir.
  std::optional<std::filesystem::path> experiment_tmp_dir;
  bool gpu_info = false;
  std::string node_name;
};

// Equips (or returns, when already fully equipped) the logger of the id.
std::shared_ptr<Logger> make_experiment_logger(const ExperimentLoggerOptions& options);
inline std::shared_ptr<Logger> make_experiment_logger(std::string experiment_id) {
  ExperimentLoggerOptions o;
  o.experiment_id = std::move(experiment_id);
  return make_experiment_logger(o);
}

// The server logger. Only a process started as the server (settings
// `server_role`) starts the server logs afresh; every other process appends.
std::shared_ptr<Logger> make_main_logger();

// The worker node's log publisher: a handler that sends each record to the
// job's Redis channel. The worker-node layer installs the factory; it returns
// null when no client can be built (worker mode is then off for that logger).
struct RedisLogTarget {
  std::string redis_ip;
  int redis_port = 0;
  std::string password;
  std::string channel;
  std::string node_name;
};
using RedisLogHandlerFactory = std::function<std::shared_ptr<Handler>(const RedisLogTarget&)>;
void set_redis_log_handler_factory(RedisLogHandlerFactory factory);

// True when VAZ_WORKER is exactly "true", unless the process set its own
// answer: a worker node's request process turns it on for itself alone, so
// the pool workers it starts publish nothing.
bool worker_mode();
void set_worker_mode(std::optional<bool> on);

// The task handle a progress record is sent through. It travels in keyword
// maps as a Value object (the "task" entry of a traced task).
class TaskHandle : public core::ValueObject {
 public:
  virtual ~TaskHandle() = default;
  virtual void sync(const std::string& key, const Value& progress) = 0;
  virtual void flush() = 0;
  // The quick flush after an end trace event; a plain flush unless the
  // handle has a faster one.
  virtual void flush_fast() { flush(); }
  // Whether the server has finished the task (no end event is sent then).
  virtual bool is_done() { return false; }
  // Whether the user aborted the task.
  virtual bool is_aborted() { return false; }
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
};

// Logs "Scored %d/%d models on %d features" and sends it, with the fraction
// done (at most 1.0), as an "update" progress record. A total of 0 raises
// ZeroDivisionError once the line is logged, before anything is sent.
void update_progress(const std::shared_ptr<Logger>& logger, TaskHandle& task,
                     const std::string& experiment_id, long models, long features,
                     long total_models_to_train);

}  // namespace vennelcore::logging
