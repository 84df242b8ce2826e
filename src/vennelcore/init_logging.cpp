#include "vennelcore/init_logging.h"

#include <memory>
#include <mutex>

#include "vennelcore/logging/config_link.h"

namespace vennelcore {

logging::LoggingSettings logging_settings_from(const config::Config& config,
                                               const LoadTimeSnapshot& snapshot) {
  logging::LoggingSettings s;
  s.log_level = static_cast<int>(config.get_int("log_level"));
  s.load_log_level = static_cast<int>(snapshot.log_level);
  s.debug_log = config.get_bool("debug_log");
  s.debug_print = config.get_bool("debug_print");
  s.debug_print_server = config.get_bool("debug_print_server");
  s.lock_logs = config.get_bool("lock_logs");
  s.lock_logs_server = config.get_bool("lock_logs_server");
  s.generate_fresh_logger_every_log = config.get_bool("generate_fresh_logger_every_log");
  s.enable_funnel = config.get_bool("enable_funnel");
  s.quiet_funnel = config.get_bool("quiet_funnel");
  s.data_directory = snapshot.temporary_files_path;
  s.disk_directory = config.get_string("data_directory");
  s.disk_limit_gb = config.get_double("disk_limit_gb");
  s.server_fork_proctitle = config.get_string("server_fork_proctitle");
  s.top_pid = static_cast<long>(config.get_int("top_pid"));
  s.server_role = snapshot.role == ProcessRole::Server;
  s.cpu_sockets = snapshot.cpu_sockets_value;
  s.ngpus_vis = snapshot.ngpus_vis;
  s.redis_ip = config.get_string("redis_ip");
  s.redis_port = static_cast<int>(config.get_int("redis_port"));
  s.master_redis_password = config.get_string("master_redis_password");
  return s;
}

void connect_logging(const LoadTimeSnapshot& snapshot) {
  // The snapshot is copied: a later init replaces it, and the source must
  // not refer to a snapshot that is gone.
  // The settings of one configuration are read from it once: a change of
  // the configuration publishes another one, read when it is first asked.
  struct Read {
    std::mutex mu;
    std::shared_ptr<const config::Config> config;
    std::shared_ptr<const logging::LoggingSettings> settings;
  };
  logging::set_shared_logging_settings_source([snap = snapshot, read = std::make_shared<Read>()]() {
    std::shared_ptr<const config::Config> now = config::config().snapshot();
    const std::lock_guard lock(read->mu);
    if (read->config != now) {
      read->settings = std::make_shared<const logging::LoggingSettings>(logging_settings_from(*now, snap));
      read->config = std::move(now);
    }
    return read->settings;
  });
  logging::connect_config_logging();
  // The configuration's `loggerinfo` calls without a gate of their own test
  // the level of this moment, as every other `loggerinfo` call does.
  config::set_config_default_info_level(snapshot.log_level);
}

}  // namespace vennelcore
