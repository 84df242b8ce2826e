#pragma once
// The settings the logging facility reads. `init` fills them from the
// configuration (and refreshes them when the configuration changes), so this
// layer never reaches into the configuration store itself. Readers take a
// snapshot per call: a setting changed between two calls takes effect with
// the next one.

#include <functional>
#include <memory>
#include <string>

namespace vennelcore::logging {

struct LoggingSettings {
  // Log gate: 0 keeps warnings and errors, 1 adds info and data, 2 adds debug.
  int log_level = 1;
  // The `log_level` of the moment the engine was loaded: the default gate of
  // `loggerinfo`, which later changes of `log_level` do not move.
  int load_log_level = 1;
  bool debug_log = false;
  bool debug_print = false;
  bool debug_print_server = false;
  bool lock_logs = false;
  bool lock_logs_server = false;
  bool generate_fresh_logger_every_log = false;
  bool enable_funnel = true;
  bool quiet_funnel = false;
  // The data directory as it stood at load (`temporary_files_path`): default
  // directory of log files, home of the marker files.
  std::string data_directory = ".";
  // The setting `data_directory` as it stands now: the folder whose file
  // system's free space the "D:" column of log lines shows. Empty: the data
  // directory of load.
  std::string disk_directory;
  double disk_limit_gb = 0;
  std::string server_fork_proctitle = "vennel-server-fork";
  long top_pid = 0;
  // Only a process started as the server starts the server logs afresh.
  bool server_role = false;
  // Machine facts fixed at load; 0 sockets means "detect".
  int cpu_sockets = 0;
  int ngpus_vis = 0;
  // Redis of the master, for the worker-node log publisher.
  std::string redis_ip = "127.0.0.1";
  int redis_port = 6379;
  std::string master_redis_password;
};

// The current settings (never null).
std::shared_ptr<const LoggingSettings> logging_settings();

// Replaces the settings every later call sees.
void set_logging_settings(LoggingSettings settings);

// Installs a function asked for the settings at every read instead of the
// stored value (so a live configuration is seen at once); an empty function
// goes back to the stored value.
void set_logging_settings_source(std::function<LoggingSettings()> source);
// The same with a source that answers with settings it keeps, so that a read
// copies none of them.
using SharedLoggingSettingsSource = std::function<std::shared_ptr<const LoggingSettings>()>;
void set_shared_logging_settings_source(SharedLoggingSettingsSource source);

// Sets the settings for the life of a scope (tests, per-experiment
// overrides), an installed source included, and puts both back at its end.
class ScopedLoggingSettings {
 public:
  explicit ScopedLoggingSettings(LoggingSettings settings);
  ~ScopedLoggingSettings();
  ScopedLoggingSettings(const ScopedLoggingSettings&) = delete;
  ScopedLoggingSettings& operator=(const ScopedLoggingSettings&) = delete;

 private:
  std::shared_ptr<const LoggingSettings> saved_;
  std::shared_ptr<const SharedLoggingSettingsSource> saved_source_;
};

}  // namespace vennelcore::logging
