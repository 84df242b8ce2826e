#pragma once
// The values the engine fixes once at start-up and keeps for the life of the
// process. `vennelcore::init` takes the snapshot; any layer above the
// configuration reads it here, so that only programs and tests include the
// start-up sequence itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::config {

enum class ProcessRole { Tool, Server, Worker };

// Values fixed once at start-up. A later change of a setting, per-experiment
// overrides included, does not reach them; code that needs the current
// setting reads the configuration instead.
struct LoadTimeSnapshot {
  // The data directory as configured at start-up: root of experiment
  // directories and temporary files.
  std::string temporary_files_path;
  // Default epoch count of the text-network feature transformers.
  std::int64_t tensorflow_max_epochs_nlp = 2;
  // Default level gate of `loggerinfo`.
  std::int64_t log_level = 1;
  // Default `data_type` of `update_precision`.
  std::string data_precision;
  // "float32" or "float64": the element type transformers produce.
  std::string dtype_global;
  // `framekit_verbose_log` at start-up: framekit's core logger is the root
  // logger (and its text reader verbose).
  bool fread_verbose = false;
  // `hard_asserts` at start-up: framekit's warnings are raised as errors.
  bool framekit_warnings_as_errors = false;
  // Pool base: in-process pools when true.
  bool use_dummy_pool = false;
  double small_pool_sleeptouse = 0;
  double large_pool_sleeptouse = 0;
  double pool_default_sleeptouse = 0;
  double onetask_sleeptouse = 0;
  double stalled_time_ref = 0;
  double stall_subprocess_submission_experiment_fork_threshold_pct = 0;
  double cpu_percent_check_period_stalled = 0;
  // Defaults of `get_pids_starts_with_pattern`.
  std::string task_sync_mark;
  std::int64_t task_sync_key_length = 0;
  // Host facts.
  std::optional<int> physical_cores_count;
  int cpu_sockets_value = 1;
  int ngpus_vis = 0;
  std::string arch_type;
  std::int64_t totalmem_gpus = 0;
  std::int64_t usedmem_gpus = 0;
  std::int64_t freemem_gpus = 0;
  // GPU slot tables and their lock, in the data directory.
  std::string gpu_usage_file;
  std::string gpu_past_usage_file;
  std::string lock_file;
  // "auto" when a file written to the data directory reads back, else "write".
  std::string dt_strategy;
  std::vector<std::string> allowed_boosters;
  std::string main_log_file_name;
  std::string main_log_file_name_anonymized;
  ProcessRole role = ProcessRole::Tool;
  // The lock that gives the local scoring server to one test run at a time:
  // "scoring_server.lock" in the data directory of start-up.
  std::string server_lockfile;
  // The experiment driver's defaults for arguments its caller leaves out:
  // the two settings as they were, uninterpreted, and the data directory
  // joined onto the working directory of start-up (not normalised).
  Value make_python_scoring_pipeline;
  Value make_vexo_scoring_pipeline;
  std::string rundriver_tmp_dir_base;
  // The simple API's default of `run_benchmarks`.
  bool enable_benchmark_each_experiment = false;
  // The interpretation's default of `sample_num_rows`, and its backend
  // client's default address ("http://" + `qiro_ip` + ":" + `qiro_port`).
  std::int64_t lumex_sample_size = 0;
  std::string qiro_default_address;
  // The usage tracker's fixed settings: the collection address (empty:
  // nothing is sent), the property of version hits and the document host.
  std::string usage_collect_url;
  std::string usage_version_property_id;
  std::string usage_document_host;
  // A random version-4 UUID drawn at start-up; names the working columns
  // the time-series code adds to a frame (utils/tname.h).
  std::string secret_uuid;
};

inline constexpr int DATA_LEVEL_NUM = 9;
inline constexpr double large_float = 1e36;

// The snapshot of the last start-up; RuntimeError before any.
const LoadTimeSnapshot& load_time();
bool initialized();

// Publishes the snapshot of a start-up that succeeded (called by `init`).
void set_load_time(LoadTimeSnapshot snapshot);

// `a` joined with `name` with exactly one "/" between them.
std::string join_data_path(const std::string& dir, const std::string& name);

}  // namespace vennelcore::config
